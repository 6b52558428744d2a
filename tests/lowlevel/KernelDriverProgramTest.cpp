// SPDX-License-Identifier: MIT
// The kernel-driver path end to end: the zerdix program on a simulated PC whose flash chip driver
// reaches a drive's parallel flash, with a package that asks for this path.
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

constexpr char kVendor[] = "ZX";
constexpr char kProduct[] = "DVD-RW ZX-100";

data::package::PackageContents KernelDriverPackage(std::vector<std::uint8_t> image) {
  data::package::PackageContents contents = testing::ZxPackage(0);
  contents.images[0].bytes = std::move(image);
  contents.images[0].slots = {{"1.00", "1.04", kVendor, kProduct, ""}};
  testing::SetOption(contents, "useKernelDriverPath", 1);
  testing::CarryStandInDriverFiles(contents);
  return contents;
}

// A PC with the drive as slave on the primary channel (slot 1), its chip row `row` holding firmware
// 1.02; `chipExtra` and `faults` add to the chip and the driver.
std::string KernelDriverPc(int row, const std::string& chipExtra = "",
                           const std::string& faults = "[]") {
  return R"({"name": "kernel-driver PC", "system": {"os": "xp", "administrator": true},
    "kernelDriver": {"family": "nt", "faults": )" + faults + R"(, "drives": [
      {"slot": 1, "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.02",
       "chip": {"row": )" + std::to_string(row) + R"(, "seed": 5)" + chipExtra + "}}]}}";
}

std::string FileSha(const nlohmann::json& state, const std::string& path) {
  for (const auto& file : state["files"]) {
    if (file["path"] == path) return file["sha256"];
  }
  return {};
}

TEST(KernelDriverProgram, EachChipKindIsUpdatedAfterItsBackupAndTheRunEndsWithZero) {
  struct Case {
    const char* kind;
    int row;
    std::size_t chipBytes;
  };
  for (const Case& c : {Case{"sector erase", 0, 0x100000}, Case{"page write", 16, 0x80000}}) {
    SCOPED_TRACE(c.kind);
    const std::vector<std::uint8_t> before =
        sim::MakeParallelFirmware(c.chipBytes, kVendor, kProduct, "1.02", 5);
    const std::vector<std::uint8_t> image =
        sim::MakeParallelFirmware(c.chipBytes, kVendor, kProduct, "1.05", 77);
    const auto run = RunProgramOn(KernelDriverPc(c.row), KernelDriverPackage(image), {"/S", "/LOG"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_FALSE(run.state.is_discarded());
    ASSERT_EQ(run.state["flashChips"].size(), 1u);
    // The package's scrambled image reached the chip as the plain firmware, which the drive now
    // runs.
    EXPECT_EQ(run.state["flashChips"][0]["sha256"], services::Sha256Hex(image));
    EXPECT_EQ(run.state["flashChips"][0]["revision"], "1.05");
    // The chip was saved beside the run log before it was erased.
    EXPECT_EQ(FileSha(run.state, "backup-slot1.bin"), services::Sha256Hex(before));
    const std::string log = RunLogOf(run.state);
    EXPECT_NE(log.find("KD:BK=1,backup-slot1.bin,SHA256=" + services::Sha256Hex(before)),
              std::string::npos)
        << log;
    // The CD-ROM devices were stopped for the run and run again after it.
    ASSERT_EQ(run.state["cdromDevices"].size(), 1u);
    EXPECT_EQ(run.state["cdromDevices"][0]["present"], true);
    EXPECT_EQ(run.state["cdromDevices"][0]["stopped"], false);
  }
}

TEST(KernelDriverProgram, OnA9xSystemTheVxdDriverFlashesTheDrive) {
  const std::vector<std::uint8_t> image =
      sim::MakeParallelFirmware(0x100000, kVendor, kProduct, "1.05", 78);
  std::string pc = KernelDriverPc(0);
  pc.replace(pc.find(R"("os": "xp")"), 10, R"("os": "win98")");
  pc.replace(pc.find(R"("family": "nt")"), 14, R"("family": "9x")");
  const auto run = RunProgramOn(pc, KernelDriverPackage(image), {"/S", "/LOG"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.state["flashChips"][0]["sha256"], services::Sha256Hex(image));
  EXPECT_NE(RunLogOf(run.state).find("Is NOT NT"), std::string::npos);
}

TEST(KernelDriverProgram, AFaultEndsInTheEnginesCodeAndAFailedRunNeverInSuccess) {
  struct Case {
    const char* name;
    std::string chipExtra;
    std::string faults;
    int result;
  };
  const Case cases[] = {
      {"the chip fails to erase", R"(, "eraseFails": true)", "[]", 10},
      {"power lost while programming", R"(, "powerLossAfterBytes": 200000)", "[]", 9},
      {"the driver never identifies the chip", "",
       R"([{"request": "IOCTL_MTK_IDENTIFY_FLASHMEM", "never": true}])", 13},
  };
  const std::vector<std::uint8_t> image =
      sim::MakeParallelFirmware(0x100000, kVendor, kProduct, "1.05", 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run =
        RunProgramOn(KernelDriverPc(0, c.chipExtra, c.faults), KernelDriverPackage(image),
                     {"/S", "/LOG"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string log = RunLogOf(run.state);
    EXPECT_NE(log.find("TD:E=1,RESULT=" + std::to_string(c.result)), std::string::npos) << log;
    EXPECT_NE(log.find("TD:E=2"), std::string::npos) << log;
    EXPECT_NE(run.state["flashChips"][0]["sha256"], services::Sha256Hex(image));
  }
}

// The driver file the program installs is the one its package carries, byte for byte; the
// simulated PC supplies none. A package without it ends in the device failure with the reason.
TEST(KernelDriverProgram, TheDriverFileWrittenIsTheOneThePackageCarries) {
  std::vector<std::uint8_t> ntDriver(17536);
  for (std::size_t i = 0; i < ntDriver.size(); ++i) ntDriver[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> vxdDriver(5000, 0x9C);
  struct Case {
    const char* name;
    bool nt;
    bool carried;
    const char* tempCopy;  // the copy that stays after the run
    const std::vector<std::uint8_t>* bytes;
  };
  const Case cases[] = {
      {"NT family", true, true, "C:\\TEMP\\MTK.SYS", &ntDriver},
      {"9x", false, true, "C:\\WINDOWS\\TEMP\\MTKVXD.VXD", &vxdDriver},
      {"NT family, not carried", true, false, "C:\\TEMP\\MTK.SYS", nullptr},
  };
  const std::vector<std::uint8_t> image =
      sim::MakeParallelFirmware(0x100000, kVendor, kProduct, "1.05", 79);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pc = KernelDriverPc(0);
    if (!c.nt) {
      pc.replace(pc.find(R"("os": "xp")"), 10, R"("os": "win98")");
      pc.replace(pc.find(R"("family": "nt")"), 14, R"("family": "9x")");
    }
    data::package::PackageContents contents = KernelDriverPackage(image);
    contents.carriedFiles = {};
    if (c.carried) {
      contents.carriedFiles[c.nt ? data::package::kCarriedFlashDriverNt
                                 : data::package::kCarriedFlashDriver9x] = *c.bytes;
    }
    const auto run = RunProgramOn(pc, contents, {"/S", "/LOG"});
    ASSERT_FALSE(run.state.is_discarded());
    if (c.carried) {
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_EQ(FileSha(run.state, c.tempCopy), services::Sha256Hex(*c.bytes));
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(FileSha(run.state, c.tempCopy), "");
      EXPECT_NE(RunLogOf(run.state).find("MTK.SYS is not carried by this package"),
                std::string::npos)
          << RunLogOf(run.state);
      EXPECT_NE(run.state["flashChips"][0]["sha256"], services::Sha256Hex(image));
    }
  }
}

TEST(KernelDriverProgram, APcWithoutTheDriverEndsInTheDeviceFailure) {
  // The simulated PC has drives only on the command path: no flash chip driver to open.
  const std::string pc = R"({"name": "no driver", "system": {"os": "xp"}, "drives": []})";
  const auto run = RunProgramOn(pc, KernelDriverPackage(std::vector<std::uint8_t>(0x80000, 1)),
                                {"/LOG"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Device object initialize failed !"), std::string::npos) << run.out;
  const std::string log = RunLogOf(run.state);
  EXPECT_NE(log.find("KD:OPEN=0,"), std::string::npos) << log;
  EXPECT_NE(log.find("DEV=0"), std::string::npos) << log;
}

}  // namespace
}  // namespace zerdix
