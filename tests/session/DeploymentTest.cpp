// SPDX-License-Identifier: MIT
// Unattended runs as a deployment tool sees them: each way a run ends, run through start-up, the
// message loop and destruction. The exit code returned, the run log's END line, "setup.log", the
// result file and the drive's firmware afterwards must tell the same story, and a run that was to
// update a drive but updated nothing never reports a successful update.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "../app/AppTestSupport.h"
#include "app/RunEnd.h"
#include "data/SyntheticImage.h"
#include "frontends/console/ConsoleProgram.h"

namespace zerdix::app {
namespace {

using sim::DriveDefinition;
using testing::Pc;
using testing::SetOption;
using testing::SimulatedRun;
using testing::ZxDrive;
using testing::ZxPackage;

constexpr char kNewRevision[] = "1.05";
constexpr int kResultFileEdition = 16;

std::vector<std::uint8_t> W1Image() {
  data::image::SyntheticImageSpec imageSpec;
  imageSpec.kind = data::image::SyntheticKind::kW1;
  imageSpec.sizeBytes = 0x40000;
  imageSpec.revision = kNewRevision;
  imageSpec.seed = 3;
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_TRUE(data::image::MakeSyntheticImage(imageSpec, image, error)) << error;
  return image;
}

// A drive that takes the package's download and restarts with the new firmware.
DriveDefinition Drive(std::string revision) {
  DriveDefinition drive = ZxDrive("D:\\", std::move(revision));
  drive.config.extended.present = true;
  drive.config.extended.chipId = {0xBF, 0xD6, 0x00, 0x01};
  drive.config.readiness.restartsAfterDownload = true;
  drive.config.medium.discPresent = false;
  return drive;
}

struct Case {
  const char* situation;
  int edition;
  std::vector<std::string> arguments;
  std::string driveRevision;
  std::function<void(sim::MachineScenario&, data::package::PackageContents&)> before;
  std::function<void(SimulatedRun&)> during;
  int exitCode;
  bool wasToUpdate;  // a silent run, or an interactive one the user started
  bool updated;
  bool logOpened;
};

void NoAdministrator(sim::MachineScenario& pc, data::package::PackageContents&) {
  pc.administrator = false;
}
void LowBattery(sim::MachineScenario& pc, data::package::PackageContents& contents) {
  SetOption(contents, "checkBattery", 1);
  pc.power = platform::PowerStatus{platform::PowerStatus::kAcOffline,
                                   platform::PowerStatus::kBatteryLow};
}
void LowLevelPath(sim::MachineScenario&, data::package::PackageContents& contents) {
  SetOption(contents, "useKernelDriverPath", 1);
}
void NoDrive(sim::MachineScenario& pc, data::package::PackageContents&) {
  pc.drives.drives.clear();
}
void RefusedFile(SimulatedRun& run) {
  run.pc.files.Put("C:\\short.bin", "not a firmware");
}
void CloseWindow(SimulatedRun& run) {
  run.ui.ClickClose();
}

const std::vector<std::string> kSilent = {"/LOG", "/S"};
const std::vector<std::string> kRefusedFileSilent = {"/LOG", "/S", "C:\\short.bin"};

TEST(Deployment, EveryEndAgreesOnTheExitCode) {
  // clang-format off
  const Case cases[] = {
      {"silent update",        0,  kSilent, "1.02", nullptr, nullptr, 0, true, true, true},
      {"silent update",        16, kSilent, "1.02", nullptr, nullptr, 0, true, true, true},
      {"help, silent",         10, {"/LOG", "/?", "/S"}, "1.02", nullptr, nullptr, 259, false, false, true},
      {"refused file, silent", 0,  kRefusedFileSilent, "1.02", nullptr, RefusedFile, 1, true, false, true},
      {"refused file, silent", 10, kRefusedFileSilent, "1.02", nullptr, RefusedFile, 259, true, false, true},
      {"refused file, silent", 16, kRefusedFileSilent, "1.02", nullptr, RefusedFile, 1, true, false, true},
      {"low battery, silent",  0,  kSilent, "1.02", LowBattery, nullptr, 1, true, false, false},
      {"low battery, silent",  8,  kSilent, "1.02", LowBattery, nullptr, 259, true, false, false},
      {"low battery, silent",  16, kSilent, "1.02", LowBattery, nullptr, 1, true, false, false},
      {"no administrator",     0,  kSilent, "1.02", NoAdministrator, nullptr, 1, true, false, true},
      {"no administrator",     10, kSilent, "1.02", NoAdministrator, nullptr, 259, true, false, true},
      {"no administrator",     16, kSilent, "1.02", NoAdministrator, nullptr, 1, true, false, true},
      {"path cannot start",    0,  kSilent, "1.02", LowLevelPath, nullptr, 1, true, false, true},
      {"path cannot start",    16, kSilent, "1.02", LowLevelPath, nullptr, 1, true, false, true},
      {"no drive",             0,  kSilent, "1.02", NoDrive, nullptr, 1, true, false, true},
      {"no drive",             16, kSilent, "1.02", NoDrive, nullptr, 1, true, false, true},
      {"newer drive, silent",  0,  kSilent, "1.30", nullptr, nullptr, 1638, true, false, true},
      {"newer drive, silent",  10, kSilent, "1.30", nullptr, nullptr, 259, true, false, true},
      {"newer drive, silent",  16, kSilent, "1.30", nullptr, nullptr, 2, true, false, true},
      {"closed, interactive",  0,  {"/LOG"}, "1.02", nullptr, CloseWindow, 0, false, false, true},
      {"closed, interactive",  10, {"/LOG"}, "1.02", nullptr, CloseWindow, 259, false, false, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.situation) + ", edition " + std::to_string(c.edition));
    auto contents = ZxPackage(c.edition);
    contents.images[0].bytes = W1Image();
    contents.images[0].newRevision = kNewRevision;
    // Drives from 1.00 to 1.30 are listed and allowed, so that a newer drive is one to refuse.
    contents.images[0].slots = {{"1.00", "1.30", "ZX", "DVD-RW ZX-100", ""}};
    auto pc = Pc({Drive(c.driveRevision)});
    if (c.before) c.before(pc, contents);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("/RESULT=C:\\Zerdix\\result.json");
    SimulatedRun run(pc, contents, arguments);
    if (c.during) c.during(run);

    const int exitCode = run.Run();
    EXPECT_EQ(exitCode, c.exitCode);
    const std::string end = ">>> INFO END [ERRLEVEL=" + std::to_string(exitCode) + "]<<< \n";
    if (c.logOpened) {
      const std::string log = run.Log();
      ASSERT_GE(log.size(), end.size()) << log;
      EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    } else {
      EXPECT_EQ(run.Log(), "");
    }
    const auto result = run.pc.files.Text("C:\\Zerdix\\setup.log");
    if (c.edition == kResultFileEdition) {
      EXPECT_EQ(result.value_or(""),
                "[ResponseResult]\nResultCode =" + std::to_string(exitCode) + "\n");
    } else {
      EXPECT_FALSE(result.has_value());
    }

    // The result file is written however the run ended, even before the command line was read.
    const std::string document = run.pc.files.Text("C:\\Zerdix\\result.json").value_or("");
    EXPECT_NE(document.find("\"exitCode\": " + std::to_string(exitCode) + ",\n"),
              std::string::npos)
        << document;

    if (run.pc.passThrough.DriveCount() > 0) {
      const std::string revision = run.pc.passThrough.Drive(0).config().identity.revision;
      EXPECT_EQ(revision, c.updated ? kNewRevision : c.driveRevision);
    }
    // The rule a deployment tool relies on.
    if (c.updated) {
      EXPECT_TRUE(IsSuccessCode(exitCode));
    } else if (c.wasToUpdate) {
      EXPECT_FALSE(IsSuccessCode(exitCode));
    }
  }
}

// A platform that cuts statuses to 8 bits gets one status per code, and the full code in the last
// line; elsewhere the code passes as it is and nothing is written.
TEST(Deployment, ProcessStatusKeepsCodesApart) {
  std::vector<int> statuses;
  for (const auto& row : ExitCodeTable()) {
    std::ostringstream out;
    const int status = frontends::ProcessStatus(row.code, true, out);
    EXPECT_GE(status, 0);
    EXPECT_LE(status, 255);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), status), 0) << row.code;
    statuses.push_back(status);
    if (row.code > 255) {
      EXPECT_EQ(out.str(), "zerdix: exit code " + std::to_string(row.code) +
                               " (process status " + std::to_string(status) + ")\n");
    } else {
      EXPECT_EQ(status, row.code);
      EXPECT_EQ(out.str(), "");
    }
    std::ostringstream unchanged;
    EXPECT_EQ(frontends::ProcessStatus(row.code, false, unchanged), row.code);
    EXPECT_EQ(unchanged.str(), "");
  }
  // The codes the 8-bit cut used to fold together stay apart.
  EXPECT_NE(EightBitStatus(259), EightBitStatus(3));
  EXPECT_NE(EightBitStatus(3010), EightBitStatus(1638));
}

}  // namespace
}  // namespace zerdix::app
