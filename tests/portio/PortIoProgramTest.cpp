// SPDX-License-Identifier: MIT
// The port-I/O path end to end: the zerdix program on a simulated PC whose drive's SPI flash chip
// sits behind its IDE registers, with a package that asks for this path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/Sha256.h"
#include "sim/KernelDriverScenario.h"
#include "tests/support/LowLevelProgramRun.h"

namespace zerdix {
namespace {

using test_support::RunLogOf;
using test_support::RunProgramOn;

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 9));
  return bytes;
}

// A package for "ZX" "DVD-RW ZX-100" 1.00-1.04 with one image, asking for the port-I/O path.
data::package::PackageContents PortIoPackage(std::vector<std::uint8_t> image) {
  data::package::PackageContents contents = testing::ZxPackage(0);
  contents.images[0].bytes = std::move(image);
  contents.images[0].slots = {{"1.00", "1.04", "ZX", "DVD-RW ZX-100", ""}};
  testing::SetOption(contents, "usePortIoPath", 1);
  testing::CarryStandInDriverFiles(contents);
  return contents;
}

std::string FileSha(const nlohmann::json& state, const std::string& path) {
  for (const auto& file : state["files"]) {
    if (file["path"] == path) return file["sha256"];
  }
  return {};
}

// A PC with the drive as slave on the secondary channel; `chip` and `bridge` describe its parts.
std::string PortIoPc(const std::string& chip, const std::string& bridge = "{}") {
  return R"({"name": "port-I/O PC", "system": {"os": "xp", "administrator": true},
    "portio": {"channels": [{"base": "0x170", "slave": {
      "drive": {"vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.02"},
      "bridge": )" + bridge + R"(, "chip": )" + chip + "}}]}}";
}

TEST(PortIoProgram, EachChipFamilyIsUpdatedToTheImageAndTheRunEndsWithZero) {
  struct Case {
    const char* family;
    int row;
    std::size_t chipBytes;
  };
  const Case cases[] = {{"PMC", 0, 0x20000},     {"SST", 1, 0x20000},
                        {"Macronix", 8, 0x40000}, {"Winbond", 9, 0x40000},
                        {"other makers", 20, 0x80000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    // The firmware carries its INQUIRY record: the drive reports 1.05 once it runs it.
    const std::vector<std::uint8_t> image =
        sim::MakeParallelFirmware(c.chipBytes, "ZX", "DVD-RW ZX-100", "1.05",
                                  static_cast<std::uint32_t>(c.row));
    // The chip starts all zeros: only an erase lets the image's one bits in.
    const auto run =
        RunProgramOn(PortIoPc(R"({"row": )" + std::to_string(c.row) + R"(, "fill": "0x00"})"),
                     PortIoPackage(image), {"/S", "/LOG"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_FALSE(run.state.is_discarded());
    ASSERT_EQ(run.state["flashChips"].size(), 1u);
    EXPECT_EQ(run.state["flashChips"][0]["sha256"], services::Sha256Hex(image));
    EXPECT_EQ(run.state["flashChips"][0]["revision"], "1.05");
    const std::string log = RunLogOf(run.state);
    // The chip's old contents were saved before the erase, with their digest.
    EXPECT_NE(log.find("PIO:BACKUP="), std::string::npos) << log;
    EXPECT_NE(log.find("SHA-256=" + services::Sha256Hex(std::vector<std::uint8_t>(c.chipBytes, 0))),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("TD=1"), std::string::npos) << log;
    EXPECT_EQ(log.find("TD:E=2"), std::string::npos) << log;
    // The drive was taken from the system's CD-ROM driver for the run and given back after it.
    EXPECT_GE(run.state["deviceRemovals"], 1);
    ASSERT_EQ(run.state["cdromDevices"].size(), 1u);
    EXPECT_EQ(run.state["cdromDevices"][0]["present"], true);
  }
}

TEST(PortIoProgram, AFaultEndsInTheEnginesCodeAndAFailedRunNeverInSuccess) {
  struct Case {
    const char* name;
    std::string chip;
    std::string bridge;
    int result;
  };
  const Case cases[] = {
      {"an Atmel chip cannot be erased", R"({"row": 4})", "{}", 5},
      {"no chip answers on the bus", R"({"row": 0, "faults": {"absent": true}})", "{}", 4},
      {"the drive refuses flash mode", R"({"row": 0})", R"({"refuseEntry": true})", 3},
      {"power lost during the erase", R"({"row": 0, "faults": {"powerLossDuringErase": true}})",
       "{}", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = RunProgramOn(PortIoPc(c.chip, c.bridge),
                                  PortIoPackage(Pattern(0x20000, 9)), {"/S", "/LOG"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string log = RunLogOf(run.state);
    EXPECT_NE(log.find("TD:E=1,RESULT=" + std::to_string(c.result)), std::string::npos) << log;
    EXPECT_NE(log.find("TD:E=2"), std::string::npos) << log;
  }
}

TEST(PortIoProgram, TheDriveListShowsPortAndPositionAndTheUpdatedRevision) {
  const std::vector<std::uint8_t> image =
      sim::MakeParallelFirmware(0x20000, "ZX", "DVD-RW ZX-100", "1.05", 3);
  const auto run = RunProgramOn(PortIoPc(R"({"row": 0})"), PortIoPackage(image), {}, "u\nc\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(" > 1. [0170/B0] ZX      DVD-RW ZX-100   1.02\n"
                         "It will be updated from 1.02 To 1.05\n"),
            std::string::npos)
      << run.out;
  // The step texts and the percent reach the window; after the run the list is read again.
  EXPECT_NE(run.out.find("Entering flash mode ..."), std::string::npos);
  EXPECT_NE(run.out.find("Updating ... [##########          ] 50 %"), std::string::npos);
  EXPECT_NE(run.out.find(" > 1. [0170/B0] ZX      DVD-RW ZX-100   1.05\n"), std::string::npos);
}

TEST(PortIoProgram, ADriveWhoseInquiryTimesOutIsListedAsAbnormalAndOffered) {
  // Every command takes 3 s: the probe's INQUIRY (2 s limit) times out after the reset answered.
  const std::string pc = R"({"name": "slow drive", "system": {"os": "xp"},
    "portio": {"channels": [{"base": "0x1F0", "master": {
      "drive": {"vendor": "QQ", "product": "OTHER MODEL", "revision": "9.99"},
      "timing": {"commandNs": 3000000000}, "chip": {"row": 0}}}]}})";
  const auto run = RunProgramOn(pc, PortIoPackage(Pattern(0x20000, 2)), {}, "c\n");
  EXPECT_NE(run.out.find(" > 1. [01F0/A0] ABNORMAL DEVICE\n"
                         "It will be updated from  To 1.05\n[Update]  [Close]\n"),
            std::string::npos)
      << run.out;
}

TEST(PortIoProgram, ASilentRunLeavesANewerOrSameVersionDriveAlone) {
  struct Case {
    const char* name;
    const char* revision;
    bool refuseSameVersion;
  };
  for (const Case& c : {Case{"newer, no downgrade allowed", "1.09", false},
                        Case{"the package's own revision, refused", "1.05", true}}) {
    SCOPED_TRACE(c.name);
    data::package::PackageContents contents = PortIoPackage(Pattern(0x20000, 4));
    contents.images[0].slots = {{"1.00", "1.09", "ZX", "DVD-RW ZX-100", ""}};
    testing::SetOption(contents, "refuseSameVersion", c.refuseSameVersion ? 1 : 0);
    std::string pc = PortIoPc(R"({"row": 0, "fill": "0x00"})");
    pc.replace(pc.find("1.02"), 4, c.revision);
    const auto run = RunProgramOn(pc, contents, {"/S", "/LOG", "/RESULT=result.json"});
    EXPECT_EQ(run.exitCode, 1638);
    // The result file calls the drive refused, as on the command path.
    std::string resultText;
    for (const auto& file : run.state["files"]) {
      if (file.value("path", std::string()) == "result.json") {
        resultText = file.value("text", std::string());
      }
    }
    const nlohmann::json result = nlohmann::json::parse(resultText, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << resultText;
    ASSERT_EQ(result["drives"].size(), 1u) << resultText;
    EXPECT_EQ(result["drives"][0].value("outcome", ""), "refused");
    EXPECT_EQ(run.state["flashChips"][0]["sha256"],
              services::Sha256Hex(std::vector<std::uint8_t>(0x20000, 0)));
    EXPECT_EQ(RunLogOf(run.state).find("PP=1"), std::string::npos);
  }
}

// The port library and its driver are installed from the package, byte for byte; the simulated
// PC supplies neither. A package without them ends in the device failure before any drive is
// touched.
TEST(PortIoProgram, ThePortLibraryInstalledIsTheOneThePackageCarries) {
  constexpr char kLibrary[] = "C:\\WINDOWS\\system32\\ntport.dll";
  constexpr char kDriver[] = "C:\\WINDOWS\\system32\\drivers\\zntport.sys";
  std::vector<std::uint8_t> library(65536);
  for (std::size_t i = 0; i < library.size(); ++i) library[i] = static_cast<std::uint8_t>(i * 13);
  const std::vector<std::uint8_t> driver(6080, 0x5A);
  struct Case {
    const char* name;
    bool carried;
  };
  const std::vector<std::uint8_t> image = Pattern(0x20000, 12);
  for (const Case& c : {Case{"carried", true}, Case{"not carried", false}}) {
    SCOPED_TRACE(c.name);
    data::package::PackageContents contents = PortIoPackage(image);
    contents.carriedFiles = {};
    if (c.carried) {
      contents.carriedFiles[data::package::kCarriedPortLibrary] = library;
      contents.carriedFiles[data::package::kCarriedPortDriver] = driver;
    }
    const auto run = RunProgramOn(PortIoPc(R"({"row": 0})"), contents, {"/S", "/LOG"});
    ASSERT_FALSE(run.state.is_discarded());
    if (c.carried) {
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_EQ(FileSha(run.state, kLibrary), services::Sha256Hex(library));
      EXPECT_EQ(FileSha(run.state, kDriver), services::Sha256Hex(driver));
      EXPECT_EQ(run.state["flashChips"][0]["sha256"], services::Sha256Hex(image));
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(FileSha(run.state, kLibrary), "");
      const std::string log = RunLogOf(run.state);
      EXPECT_NE(log.find("ntport.dll is missing or has the wrong size, and this package does not "
                         "carry it"),
                std::string::npos)
          << log;
      EXPECT_NE(run.state["flashChips"][0]["sha256"], services::Sha256Hex(image));
    }
  }
}

TEST(PortIoProgram, WithoutThePortLibraryStartUpEndsInTheDeviceFailure) {
  const std::string pc = R"({"name": "no library", "system": {"os": "xp"},
    "portio": {"libraryMissing": true, "channels": [{"base": "0x1F0", "master": {"chip": {"row": 0}}}]}})";
  const auto run = RunProgramOn(pc, PortIoPackage(Pattern(0x20000, 1)), {"/LOG"});
  EXPECT_EQ(run.exitCode, 1);
  // The short window was up while the path tried to start.
  EXPECT_NE(run.out.find("-- Please wait... --\nCreating service and scanning port, please wait"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Device object initialize failed !"), std::string::npos) << run.out;
  const std::string log = RunLogOf(run.state);
  EXPECT_NE(log.find("PIO:OPEN=0,"), std::string::npos) << log;
  EXPECT_NE(log.find("DEV=0"), std::string::npos) << log;
}

}  // namespace
}  // namespace zerdix
