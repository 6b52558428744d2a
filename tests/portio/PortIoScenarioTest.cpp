// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "PortIoTestSupport.h"

namespace zerdix::portio_test {
namespace {

// Reads a scenario file from the folder the build names in ZERDIX_PORTIO_SCENARIO_DIR; a file that
// cannot be opened yields an empty string.
std::string ReadText(const std::string& name) {
  std::ifstream in(std::string(ZERDIX_PORTIO_SCENARIO_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file's hardware is checked first, then flashed: the second detected device is the drive
// under test, its chip at base 0x170, position 1, holds 0x40000 bytes that start as zeros, and
// after the run the engine reports the bridge kind and chip family it found.
TEST(PortIoScenario, AScenarioFileDescribesTheHardwareThatIsThenFlashed) {
  Rig rig(ReadText("portio-pc.json"));
  ASSERT_TRUE(rig.Start());
  ASSERT_EQ(rig.driver->DeviceCount(), 2);
  EXPECT_EQ(rig.driver->DeviceEntry(1)->product, "SPI WRITER      ");
  ASSERT_TRUE(rig.driver->SelectDevice(1));
  SpiFlashChip* chip = rig.machine->Chip(0x170, 1);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->contents.size(), 0x40000u);
  EXPECT_EQ(chip->contents[0x1234], 0x00);
  const std::vector<std::uint8_t> image = Pattern(0x40000, 11);
  rig.driver->SetImage(image);
  // The chip must end up byte for byte equal to the image, not merely report success.
  ASSERT_TRUE(rig.driver->RunFlash(true));
  EXPECT_EQ(rig.driver->BridgeKind(), 1);
  EXPECT_EQ(rig.driver->Family(), SpiFamily::kMacronix);
  EXPECT_TRUE(chip->contents == image);
}

TEST(PortIoScenario, MistakesAreReportedWithTheirPlace) {
  struct Case {
    const char* json;
    const char* where;
  };
  // Each case holds one mistake and the part of the message that must name it: the path to a bad
  // value, the misspelt key, or the missing required "base".
  const Case cases[] = {
      {R"({"channels": [{"base": "0x1F0", "master": {"chip": {"row": 40}}}]})", "channels[0].master.chip.row"},
      {R"({"channels": [{"base": "0x1F0", "master": {"brdge": {}}}]})", "unknown key \"brdge\""},
      {R"({"channels": [{"base": "0x1F0", "master": {"chip": {"row": 1, "faults": {"stuck": true}}}}]})", "unknown key \"stuck\""},
      {R"({"channels": [{"base": "0x1F0", "master": {"drive": {"vendr": "X"}}}]})", "vendr"},
      {R"({"channels": [{"master": {}}]})", "needs \"base\""},
  };
  for (const Case& c : cases) {
    // A fresh scenario for each case, so nothing parsed by an earlier case carries over.
    PortIoScenario scenario;
    std::string error;
    EXPECT_FALSE(ParsePortIoScenario(c.json, scenario, error)) << c.json;
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zerdix::portio_test
