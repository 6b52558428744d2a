// SPDX-License-Identifier: MIT
// Drives written as scenario text take the protocols they describe: a platform drive (O1 and R1),
// an F2 drive whose chip cannot be identified, and drives that misbehave on purpose (wrong bytes
// stored with GOOD status, power lost in the middle of a commit). The flash worker runs on them
// as on any drive.
#include <gtest/gtest.h>

#include <string>

#include "sim/DriveScenario.h"
#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {
namespace {

sim::DriveDefinition DriveFrom(const std::string& text) {
  sim::DriveScenario scenario;
  std::string error;
  EXPECT_TRUE(sim::ParseDriveScenario(text, scenario, error)) << error;
  EXPECT_EQ(scenario.drives.size(), 1u);
  return scenario.drives.empty() ? sim::DriveDefinition{} : scenario.drives.front();
}

constexpr const char* kPlatformDrive = R"({"drives": [{
  "revision": "1.00",
  "vendorFirmware": {"requireUnlock": true},
  "flash": {"size": 2097152},
  "download": {"platformCode": "ZPFC", "r1Code": "ZRM1", "o1RestartsAfterBoot": true)";

constexpr const char* kF2Drive = R"({"drives": [{
  "revision": "1.00",
  "vendorFirmware": {"requireUnlock": true},
  "chipId": "00000000")";

struct ScenarioCase {
  const char* name;
  std::string text;
  img::SyntheticKind kind;
  bool bootCode;
  int result;
  // Where the flash must hold which part of the image after a success.
  std::size_t flashAddress;
  std::size_t imageOffset;
  std::size_t length;
};

TEST(ScenarioProtocols, EveryProtocolRunsOnADriveWrittenAsAScenario) {
  const std::vector<ScenarioCase> cases = {
      {"O1 on a platform drive", std::string(kPlatformDrive) + "}}]}",
       img::SyntheticKind::kO1Full, true, kFlashSucceeded, img::kMainPartAddress,
       img::kO1FullMainOffset, img::kMainPartSize},
      {"R1 on a platform drive", std::string(kPlatformDrive) + "}}]}",
       img::SyntheticKind::kR1Main, false, kFlashSucceeded, img::kMainPartAddress, 0,
       img::kMainPartSize},
      {"F2 on a drive whose chip cannot be identified", std::string(kF2Drive) + "}]}",
       img::SyntheticKind::kTwoBank, false, kFlashSucceeded, 0, 0, img::kTwoBankSize},
      {"R1 on a platform drive whose replies run past the allocation length",
       std::string(kPlatformDrive) + R"(}, "longReplies": 1024}]})",
       img::SyntheticKind::kR1Main, false, kFlashSucceeded, img::kMainPartAddress, 0,
       img::kMainPartSize},
      {"a platform drive that stores wrong bytes",
       std::string(kPlatformDrive) + R"(, "storesWrongBytes": true}}]})",
       img::SyntheticKind::kO1Full, true, kVerifyMismatch, 0, 0, 0},
      {"an F2 drive that takes one chunk wrong: the chunk goes again",
       std::string(kF2Drive) +
           R"(, "faults": [{"opcode": "0xF2", "subcode": 3, "occurrence": 3, "wrongBytes": true}]}]})",
       img::SyntheticKind::kTwoBank, false, kFlashSucceeded, 0, 0, img::kTwoBankSize},
  };
  for (const ScenarioCase& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::DriveDefinition drive = DriveFrom(c.text);
    WorkerBench bench;
    WorkerDrive& d = bench.Add(drive.config, MakeImage(c.kind), drive.faults);
    d.record.updateBootFirmware = c.bootCode;
    EXPECT_EQ(bench.Run(), c.result);
    EXPECT_GT(bench.passThrough.Faults(0).Applied() + (drive.faults.empty() ? 1 : 0), 0);
    if (c.result == kFlashSucceeded) {
      EXPECT_TRUE(bench.FlashHolds(
          0, c.flashAddress,
          std::span<const std::uint8_t>(d.original).subspan(c.imageOffset, c.length)));
      EXPECT_EQ(bench.RevisionNow(), kNewRevision);
    }
  }
}

// Power lost while the drive commits O1's boot part: the run fails, and the drive that comes back
// finds its boot block half new and half erased (and runs whatever that holds, not the update).
TEST(ScenarioProtocols, PowerLostInACommitLeavesTheFlashHalfWrittenForTheNextStart) {
  const sim::DriveDefinition drive = DriveFrom(
      std::string(kPlatformDrive) +
      R"(}, "faults": [{"opcode": "0xCB", "subcode": 2, "powerLoss": true}]}]})");
  WorkerBench bench;
  WorkerDrive& d = bench.Add(drive.config, MakeImage(img::SyntheticKind::kO1Full), drive.faults);
  d.record.updateBootFirmware = true;
  EXPECT_EQ(bench.Run(), kFlashFailed);
  ASSERT_EQ(bench.passThrough.Faults(0).Applied(), 1);
  const auto& flash = d.drive->flash;
  const std::size_t half = img::kBootPartSize / 2;
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + half, d.original.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + half, flash.begin() + img::kBootPartSize,
                          [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_NE(bench.RevisionNow(), kNewRevision);
}

}  // namespace
}  // namespace zerdix::app::testing
