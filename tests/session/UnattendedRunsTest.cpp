// SPDX-License-Identifier: MIT
// Runs nobody watches, from start-up to the end of the process: a silent run opens no window that
// waits for an answer and takes, at each place that would ask, the answer documented in
// docs/EXIT-CODES.md; runs whose update starts by itself choose their drives the automatic way and
// end by themselves; the boot-time continuation shuts the machine down only for a flash that is
// really set for the next boot. Every case checks that the exit code, the run log's END line,
// "setup.log" and the result file tell the same story.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../app/AppTestSupport.h"
#include "app/ExitCodes.h"
#include "app/RunEnd.h"
#include "app/RunResult.h"
#include "data/ProductData.h"
#include "data/SyntheticImage.h"

namespace zerdix::app {
namespace {

using platform::ExitKind;
using sim::DriveDefinition;
using testing::Pc;
using testing::SetFlag;
using testing::SetOption;
using testing::SimulatedRun;
using testing::ZxDrive;
using testing::ZxPackage;

constexpr char kNewRevision[] = "1.05";
constexpr char kResultPath[] = "C:\\Zerdix\\result.json";
constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

std::vector<std::uint8_t> W1Image(std::string product = "DVD-RW ZX-100") {
  data::image::SyntheticImageSpec imageSpec;
  imageSpec.kind = data::image::SyntheticKind::kW1;
  imageSpec.product = std::move(product);
  imageSpec.sizeBytes = 0x40000;
  imageSpec.revision = kNewRevision;
  imageSpec.seed = 5;
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_TRUE(data::image::MakeSyntheticImage(imageSpec, image, error)) << error;
  return image;
}

// A drive that takes the package's download and restarts with the new firmware.
DriveDefinition Drive(std::string revision, std::string product = "DVD-RW ZX-100") {
  DriveDefinition drive = ZxDrive("D:\\", std::move(revision), 0, std::move(product));
  drive.config.extended.present = true;
  drive.config.extended.chipId = {0xBF, 0xD6, 0x00, 0x01};
  drive.config.readiness.restartsAfterDownload = true;
  drive.config.medium.discPresent = false;
  return drive;
}

// The package installing 1.05 on ZX drives `product` from `lowest` to 1.30.
data::package::PackageContents Package(int edition, std::string lowest = "1.00",
                                       std::string product = "DVD-RW ZX-100") {
  auto contents = ZxPackage(edition);
  contents.images[0].bytes = W1Image(product);
  contents.images[0].newRevision = kNewRevision;
  contents.images[0].slots = {{std::move(lowest), "1.30", "ZX", std::move(product), ""}};
  return contents;
}

std::vector<std::string> Arguments(std::vector<std::string> switches) {
  switches.insert(switches.begin(), "/LOG");
  switches.push_back(std::string("/RESULT=") + kResultPath);
  return switches;
}

// The exit code returned, the log's END line, setup.log and the result file agree; returns the
// result file's document.
nlohmann::json ExpectEndsAgree(SimulatedRun& run, int exitCode, int edition) {
  const std::string end = ">>> INFO END [ERRLEVEL=" + std::to_string(exitCode) + "]<<< \n";
  const std::string log = run.Log();
  EXPECT_TRUE(log.size() >= end.size() && log.substr(log.size() - end.size()) == end) << log;
  const auto setupLog = run.pc.files.Text("C:\\Zerdix\\setup.log");
  if (EditionRuleFor(edition).resultFile) {
    EXPECT_EQ(setupLog.value_or(""), "[ResponseResult]\nResultCode =" + std::to_string(exitCode) + "\n");
  } else {
    EXPECT_FALSE(setupLog.has_value());
  }
  const auto text = run.pc.files.Text(kResultPath);
  EXPECT_TRUE(text.has_value()) << "no result file";
  const nlohmann::json result = nlohmann::json::parse(text.value_or("{}"), nullptr, false);
  EXPECT_FALSE(result.is_discarded()) << text.value_or("");
  if (result.is_discarded()) return {};
  EXPECT_EQ(result.value("exitCode", -1), exitCode);
  EXPECT_EQ(result.value("exitCodeMeaning", ""), ExitCodeMeaning(exitCode));
  return result;
}

// --- Silent runs open nothing that waits for an answer ------------------------------------------

struct SilentCase {
  const char* place;
  int edition;
  std::string driveRevision;
  std::string product;
  std::function<void(data::package::PackageContents&)> package;
  int exitCode;
  bool updated;
  std::vector<ExitKind> systemExit;  // the restart or shutdown the run asked for
};

void RestartAfterUpdate(data::package::PackageContents& contents) {
  SetOption(contents, "restartAfterUpdate", 1);
}

TEST(UnattendedRuns, SilentRunsTakeTheImpliedAnswerEverywhere) {
  const std::string oldBoot(data::product::kOldBootPrefix);
  // clang-format off
  const SilentCase cases[] = {
      // The restart-class drive: the power-off confirmation counts as given, the power-off notice
      // is not shown, and the machine is switched off.
      {"power-off confirmation and notice", 0, oldBoot, "DVD-RW ZX-501", nullptr, 0, true,
       {ExitKind::kShutdown}},
      // The reboot dialog of the editions with the restart code: "Later"; the caller restarts.
      {"reboot dialog", 8, "1.02", "DVD-RW ZX-100", RestartAfterUpdate, 3010, true, {}},
      {"reboot dialog", 10, "1.02", "DVD-RW ZX-100", RestartAfterUpdate, 3010, true, {}},
      // ... and where a self-closing dialog would restart, the silent run restarts as well.
      {"reboot dialog, self-closing messages", 10, "1.02", "DVD-RW ZX-100",
       [](auto& c) { RestartAfterUpdate(c); SetOption(c, "unattendedMessages", 1); }, 3010, true,
       {ExitKind::kRestart}},
      {"reboot dialog, self-closing messages", 8, "1.02", "DVD-RW ZX-100",
       [](auto& c) { RestartAfterUpdate(c); SetOption(c, "unattendedMessages", 1); }, 3010, true, {}},
      // The OEM reboot dialog has only its restart button: the run restarts.
      {"OEM reboot dialog", 1, "1.02", "DVD-RW ZX-100", RestartAfterUpdate, 0, true,
       {ExitKind::kRestart}},
      {"OEM reboot dialog", 9, "1.02", "DVD-RW ZX-100", RestartAfterUpdate, 0, true,
       {ExitKind::kRestart}},
      {"restart dialog", 3, "1.02", "DVD-RW ZX-100",
       [](auto& c) { RestartAfterUpdate(c); SetOption(c, "showRebootDialog", 1); }, 0, true,
       {ExitKind::kRestart}},
      // The OEM notice windows of the wrong-model edition.
      {"OEM notice, drive refused", 15, "1.30", "DVD-RW ZX-100", nullptr, 2, false, {}},
      {"OEM notice, no drive of the model", 15, "1.02", "DVD-RW ZX-999", nullptr, 3, false, {}},
      {"success message", 15, "1.02", "DVD-RW ZX-100",
       [](auto& c) { SetOption(c, "showSuccessMessage", 1); }, 0, true, {}},
  };
  // clang-format on
  for (const SilentCase& c : cases) {
    SCOPED_TRACE(std::string(c.place) + ", edition " + std::to_string(c.edition));
    const bool restartClass = c.product == "DVD-RW ZX-501";
    auto contents = Package(c.edition, restartClass ? c.driveRevision : "1.00",
                            restartClass ? c.product : "DVD-RW ZX-100");
    if (c.package) c.package(contents);
    SimulatedRun run(Pc({Drive(c.driveRevision, c.product)}), contents, Arguments({"/S"}));
    const int exitCode = run.Run();

    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_TRUE(run.ui.Messages().empty()) << run.ui.Messages().front().request.text;
    EXPECT_TRUE(run.ui.Dialogs().empty()) << run.ui.Dialogs().front().request.caption;
    EXPECT_TRUE(run.ui.QuitRequested()) << "the run does not end by itself";
    EXPECT_EQ(run.pc.system.exitRequests, c.systemExit);
    const std::string revision = run.pc.passThrough.Drive(0).config().identity.revision;
    EXPECT_EQ(revision, c.updated ? kNewRevision : c.driveRevision);
    EXPECT_EQ(IsSuccessCode(exitCode), c.updated);
    const nlohmann::json result = ExpectEndsAgree(run, exitCode, c.edition);
    if (!result.empty() && restartClass == false && c.product == "DVD-RW ZX-100") {
      ASSERT_EQ(result["drives"].size(), 1u);
      EXPECT_EQ(result["drives"][0].value("outcome", ""), c.updated ? "updated" : "refused");
    }
  }
}

// The battery is checked before the command line is read; a silent run still shows no warning.
TEST(UnattendedRuns, LowBatteryWarningIsNotShownInSilentRuns) {
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "interactive");
    auto contents = Package(0);
    SetOption(contents, "checkBattery", 1);
    auto pc = Pc({Drive("1.02")});
    pc.power = platform::PowerStatus{platform::PowerStatus::kAcOffline,
                                     platform::PowerStatus::kBatteryLow};
    SimulatedRun run(pc, contents, silent ? Arguments({"/s"}) : Arguments({}));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.ui.Messages().size(), silent ? 0u : 1u);
    EXPECT_TRUE(run.ui.QuitRequested());
    EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision, "1.02");
    EXPECT_EQ(nlohmann::json::parse(run.pc.files.Text(kResultPath).value_or("{}"))
                  .value("exitCode", -1),
              1);
  }
}

// --- Runs whose update starts by itself ---------------------------------------------------------

// Edition 15, and packages that show messages in silent runs, start the update at the end of
// start-up without "/S": the automatic choice with its refusals, and the run ends by itself even
// where the package does not ask to close when done.
TEST(UnattendedRuns, UpdatesStartedByStartUpChooseAutomaticallyAndEnd) {
  struct Case {
    const char* situation;
    int edition;
    bool messagesInSilent;
    std::string driveRevision;
    int exitCode;
    bool updated;
    bool noticeShown;  // edition 15's OEM notices, which these runs do show
  };
  // clang-format off
  const Case cases[] = {
      {"same revision refused", 15, false, kNewRevision, 2, false, true},
      {"update", 15, false, "1.02", 0, true, true},
      {"same revision refused", 0, true, kNewRevision, 1638, false, false},
      {"newer drive refused", 0, true, "1.30", 1638, false, false},
      {"update", 0, true, "1.02", 0, true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.situation) + ", edition " + std::to_string(c.edition));
    auto contents = Package(c.edition);
    SetOption(contents, "refuseSameVersion", 1);
    SetOption(contents, "showSuccessMessage", 1);
    SetOption(contents, "closeWhenDone", 0);
    if (c.messagesInSilent) SetOption(contents, "messagesInSilent", 1);
    SimulatedRun run(Pc({Drive(c.driveRevision)}), contents, Arguments({}));
    const int exitCode = run.Run();

    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_TRUE(run.ui.QuitRequested()) << "the hidden window never closes";
    EXPECT_FALSE(run.ui.View().visible);
    EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision,
              c.updated ? kNewRevision : c.driveRevision);
    const std::string log = run.Log();
    if (c.driveRevision == kNewRevision) {
      EXPECT_NE(log.find("UP:NA=1"), std::string::npos) << log;
    }
    bool notice = false;
    for (const auto& dialog : run.ui.Dialogs()) {
      notice = notice || dialog.request.kind == platform::DialogKind::kOemNotice;
    }
    EXPECT_EQ(notice, c.noticeShown);
    ExpectEndsAgree(run, exitCode, c.edition);
  }
}

// --- The result file -----------------------------------------------------------------------------

TEST(UnattendedRuns, ResultFileDescribesEveryDrive) {
  auto contents = Package(0);
  SetOption(contents, "refuseSameVersion", 1);
  DriveDefinition old = Drive("1.02");
  DriveDefinition current = Drive(kNewRevision);
  current.setup.root = "E:\\";
  current.setup.address = {1, 0, 1, 0};
  DriveDefinition other = ZxDrive("F:\\", "3.02", 0, "BD-RE ZX-900");
  other.setup.address = {2, 0, 0, 0};
  SimulatedRun run(Pc({old, current, other}), contents, Arguments({"/S"}));
  const int exitCode = run.Run();
  // One drive updated, one refused as up to date: the run updated a drive, so it ends with the
  // success code; the result file tells the drives apart.
  EXPECT_EQ(exitCode, 0);
  const nlohmann::json result = ExpectEndsAgree(run, exitCode, 0);
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.value("program", ""), "zerdix");
  EXPECT_EQ(result.value("programVersion", ""), ProgramVersion());
  EXPECT_EQ(result["package"].value("edition", -1), 0);
  EXPECT_EQ(result["package"].value("displayName", ""), run.package.DisplayName());
  ASSERT_EQ(result["drives"].size(), 3u);
  struct Expected {
    const char* address;
    const char* root;
    const char* product;
    const char* before;
    const char* after;
    const char* outcome;
    nlohmann::json resultCode;
    nlohmann::json verified;
  };
  const Expected expected[] = {
      // Updated with the package's verify off: nothing read the flash back.
      {"1-0-0-0", "D:\\", "DVD-RW ZX-100", "1.02", kNewRevision, "updated", 0, false},
      {"1-0-1-0", "E:\\", "DVD-RW ZX-100", kNewRevision, kNewRevision, "refused", nullptr, nullptr},
      {"2-0-0-0", "F:\\", "BD-RE ZX-900", "3.02", "3.02", "not supported", nullptr, nullptr},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& drive = result["drives"][i];
    EXPECT_EQ(drive.value("address", ""), expected[i].address);
    EXPECT_EQ(drive.value("root", ""), expected[i].root);
    EXPECT_EQ(drive.value("vendor", ""), "ZX");
    EXPECT_EQ(drive.value("product", ""), expected[i].product);
    EXPECT_EQ(drive.value("revisionBefore", ""), expected[i].before);
    EXPECT_EQ(drive.value("revisionAfter", ""), expected[i].after);
    EXPECT_EQ(drive.value("outcome", ""), expected[i].outcome);
    EXPECT_EQ(drive["resultCode"], expected[i].resultCode);
    EXPECT_EQ(drive["verified"], expected[i].verified);
  }
}

// A drive opens exclusively (on Linux a second open of /dev/srN is refused with EBUSY). The
// window holds the drive it shows; the update's own drive object must still reach it, and a drive
// that another program holds is reported as such, with nothing sent to it.
TEST(UnattendedRuns, TheUpdateReachesADriveOpenedExclusivelyAndNamesOneHeldElsewhere) {
  {
    SCOPED_TRACE("the window's own hold");
    SimulatedRun run(Pc({Drive("1.02")}), Package(0), Arguments({"/S"}));
    EXPECT_EQ(run.Run(), 0) << run.Log();
    EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision, kNewRevision);
    EXPECT_EQ(run.pc.passThrough.BusyRefusals(0), 0);
    EXPECT_EQ(run.pc.passThrough.OpenHandles(0), 0);
    const nlohmann::json result = ExpectEndsAgree(run, 0, 0);
    ASSERT_EQ(result["drives"].size(), 1u);
    EXPECT_EQ(result["drives"][0].value("outcome", ""), "updated");
    EXPECT_EQ(result["drives"][0]["reason"], nullptr);
  }
  {
    SCOPED_TRACE("another program's hold");
    SimulatedRun run(Pc({Drive("1.02")}), Package(0), Arguments({}));
    TZerdixMain& window = run.Start();
    // Between start-up and the click another program opens the drive and keeps it.
    run.pc.passThrough.SetHeldElsewhere(0, true);
    run.pc.passThrough.Drive(0).ClearHistory();
    run.ui.ClickUpdate();
    run.ui.Run(window);
    window.Destroy();
    const int exitCode = window.exitCode();
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(run.pc.passThrough.Drive(0).history().empty());
    EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision, "1.02");
    const std::string log = run.Log();
    EXPECT_NE(log.find("OPEN=0,ERR=170"), std::string::npos) << log;
    const nlohmann::json result = ExpectEndsAgree(run, exitCode, 0);
    ASSERT_EQ(result["drives"].size(), 1u);
    EXPECT_EQ(result["drives"][0].value("outcome", ""), "failed");
    EXPECT_NE(result["drives"][0].value("reason", "").find("in use by another program"),
              std::string::npos);
  }
}

// A vendor opcode (C0h-FFh) means what its maker says: the unlock or a memory read of one maker
// may be a write or an erase on another's drive. Drives the package is not for are sent standard
// commands only, at start-up, in the choice and in the update; the package's drive still gets the
// unlock it needs (it refuses vendor commands without it) and is updated.
TEST(UnattendedRuns, DrivesOfAnotherMakerAreSentNoVendorCommand) {
  const auto vendorOpcodes = [](const sim::EmulatedDrive& drive) {
    std::string seen;
    for (const auto& command : drive.history()) {
      if (command.cdb[0] >= 0xC0) seen += std::to_string(command.cdb[0]) + "/" + std::to_string(command.cdb[1]) + " ";
    }
    return seen;
  };
  struct Case {
    const char* run;
    std::vector<std::string> switches;
    std::vector<int> rowsChosen;  // interactive runs: the rows the user picks before Update
    int exitCode;
    bool updated;
    // The package compares long revisions: the package's drive matches by its extended revision
    // only (its plain one is out of range), which it gives only once unlocked.
    bool longRevisions = false;
  };
  // clang-format off
  const Case cases[] = {
      {"silent", {"/S"}, {}, 0, true},
      {"interactive, the other drive picked first", {}, {0, 1}, 0, true},
      {"interactive, the other drive picked last", {}, {1, 0}, 1, false},
      {"inventory", {"/S", "/CHECK"}, {}, 10, false},
      {"inventory, long revisions", {"/S", "/CHECK"}, {}, 10, false, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    // The other maker's drive sits first in address order, the package's drive second.
    DriveDefinition other = ZxDrive("D:\\", "3.10", 0, "BD-ROM QR-9");
    other.config.identity.vendor = "QR";
    DriveDefinition ours = Drive("1.02");
    ours.setup.root = "E:\\";
    ours.setup.address.target = 1;
    ours.config.vendor.requireUnlock = true;
    auto contents = Package(0);
    if (c.longRevisions) {
      contents.images[0].slots = {{"1.00.00", "1.30.00", "ZX", "DVD-RW ZX-100", ""}};
      other.config.identity.extendedVersion = "3.10.00";
      ours.config.identity.revision = "9.99";
      ours.config.identity.extendedVersion = "1.02.00";
    }
    SimulatedRun run(Pc({other, ours}), contents, Arguments(c.switches));
    if (c.switches.empty()) {
      for (int row : c.rowsChosen) run.ui.ChooseRow(row);
      run.ui.ClickUpdate();
    }
    EXPECT_EQ(run.Run(), c.exitCode) << run.Log();
    ASSERT_GE(run.ui.View().driveRows.size(), 2u);
    EXPECT_NE(run.ui.View().driveRows[0].find("BD-ROM QR-9"), std::string::npos);
    EXPECT_FALSE(run.pc.passThrough.Drive(0).history().empty());
    EXPECT_EQ(vendorOpcodes(run.pc.passThrough.Drive(0)), "") << run.Log();
    EXPECT_EQ(run.pc.passThrough.Drive(1).config().identity.revision,
              c.updated ? kNewRevision : (c.longRevisions ? "9.99" : "1.02"));
    if (c.updated) {
      EXPECT_NE(vendorOpcodes(run.pc.passThrough.Drive(1)), "");
    }
  }
}

// A drive another program holds open at start-up (EBUSY on Linux) cannot be identified. It is not
// "a drive of another model": the run says the drive is in use, names it, sends it nothing, and
// does not end with the no-model code; a free drive of the package's model is still updated.
TEST(UnattendedRuns, ADriveHeldByAnotherProgramAtStartIsReportedAsInUse) {
  struct Case {
    const char* run;
    std::vector<std::string> switches;
    bool withFreeDrive;  // a drive of the package's model next to the held one
    int exitCode;
    std::string freeOutcome;
  };
  // clang-format off
  const Case cases[] = {
      {"silent, the held drive alone", {"/S"}, false, 1, ""},
      {"interactive, the held drive alone", {}, false, 1, ""},
      {"silent, a free drive of the model too", {"/S"}, true, 0, "updated"},
      {"inventory, the held drive alone", {"/S", "/CHECK"}, false, 13, ""},
      {"inventory, a free drive of the model too", {"/S", "/CHECK"}, true, 10, "not chosen"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    std::vector<DriveDefinition> drives = {Drive("1.02")};
    if (c.withFreeDrive) {
      drives.push_back(Drive("1.02"));
      drives.back().setup.root = "E:\\";
      drives.back().setup.address.target = 1;
    }
    SimulatedRun run(Pc(drives), Package(0), Arguments(c.switches));
    run.pc.passThrough.SetHeldElsewhere(0, true);
    EXPECT_EQ(run.Run(), c.exitCode) << run.Log();
    EXPECT_TRUE(run.pc.passThrough.Drive(0).history().empty());
    EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision, "1.02");
    const std::string log = run.Log();
    if (!c.withFreeDrive && c.exitCode == 1) {
      EXPECT_NE(log.find("INUSE=D:\\"), std::string::npos) << log;
      EXPECT_EQ(run.Shown("The drive D:\\ is in use by another program"), c.switches.empty());
    }
    const nlohmann::json result = ExpectEndsAgree(run, c.exitCode, 0);
    ASSERT_EQ(result["drives"].size(), c.withFreeDrive ? 2u : 1u);
    EXPECT_EQ(result["drives"][0].value("outcome", ""), "in use");
    EXPECT_NE(result["drives"][0].value("reason", "").find("in use by another program"),
              std::string::npos);
    if (c.withFreeDrive) {
      EXPECT_EQ(result["drives"][1].value("outcome", ""), c.freeOutcome);
    }
  }
}

// A drive that stops answering a command holds each try of it for the command's time limit
// (AtapiDevice::kCommandTimeoutSeconds) and no longer; the run then ends by itself within the bound
// docs/DECISIONS.md gives for a drive that hangs. It ends with a failure, unless the drive still
// took the whole download and runs the new revision. Time is the simulated PC's: nothing waits.
TEST(UnattendedRuns, ACommandThatNeverAnswersEndsTheRunInBoundedTime) {
  struct Case {
    const char* command;
    std::uint8_t opcode;
    std::optional<std::uint8_t> subcode;
    bool requireUnlock;
    bool updated;
  };
  // clang-format off
  const Case cases[] = {
      {"every WRITE BUFFER of the download", 0x3B, std::nullopt, false, false},
      {"every READ BUFFER (the revision probe at start, the verify)", 0x3C, std::nullopt, false, false},
      {"every vendor unlock, to a drive that needs it", 0xF3, 0x00, true, true},
      // The ready waits give up on the drive and go on; it takes the download all the same.
      {"every TEST UNIT READY", 0x00, std::nullopt, false, true},
  };
  // clang-format on
  constexpr std::int64_t kHungDriveBoundSeconds = 2 * 3600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    DriveDefinition drive = Drive("1.02");
    drive.config.vendor.requireUnlock = c.requireUnlock;
    sim::FaultRule hang;
    hang.opcode = c.opcode;
    hang.subcode = c.subcode;
    hang.always = true;
    hang.action = sim::FaultRule::Action::kTimeout;  // after the request's own time limit
    drive.faults.push_back(hang);
    SimulatedRun run(Pc({drive}), Package(0), Arguments({"/S"}));
    const int exitCode = run.Run();
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(run.pc.clock.Now()).count();
    const sim::FaultRule& fired = run.pc.passThrough.Faults(0).rules()[0];
    EXPECT_GT(fired.injected, 0);
    EXPECT_LE(seconds, kHungDriveBoundSeconds) << fired.injected << " commands timed out";
    EXPECT_EQ(IsSuccessCode(exitCode), c.updated) << run.Log();
    EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision,
              c.updated ? kNewRevision : "1.02");
    const nlohmann::json result = ExpectEndsAgree(run, exitCode, 0);
    ASSERT_EQ(result["drives"].size(), 1u);
    EXPECT_EQ(result["drives"][0].value("outcome", ""), c.updated ? "updated" : "failed");
  }
}

TEST(UnattendedRuns, ResultFileStringsAreEscaped) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a \"quoted\" C:\\path\\", R"("a \"quoted\" C:\\path\\")"},
      {"line\nfeed\ttab\rcr", R"("line\nfeed\ttab\rcr")"},
      {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
      {"del\x7F", R"("del\u007f")"},
      // Code-page text (Big5, Shift-JIS) or stray bytes from a drive: one \u00XX per byte.
      {"\xA4\xA4\xFF", R"("\u00a4\u00a4\u00ff")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(JsonString(c.text), c.literal);
    // A JSON reader gets the text back (a byte above 0x7F as the code point of the same value).
    const nlohmann::json parsed = nlohmann::json::parse(c.literal, nullptr, false);
    ASSERT_TRUE(parsed.is_string());
    std::string back;
    for (const unsigned char byte : c.text) {
      if (byte < 0x80) {
        back += static_cast<char>(byte);
      } else {
        back += static_cast<char>(0xC0 | (byte >> 6));
        back += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
    EXPECT_EQ(parsed.get<std::string>(), back);
  }
  // A whole document with such texts in every string field stays valid JSON.
  RunResult result;
  result.packageTitle = "Flash \"Program\"\n";
  result.packageDisplayName = "\xB0\xAA";
  result.drives.push_back({"1-0-0-0", "D:\\", "Z\"X", "\x01", "1.0\\", "", DriveOutcome::kFailed, 208,
                           std::nullopt, "", ""});
  result.exitCode = 1;
  const nlohmann::json parsed = nlohmann::json::parse(RunResultJson(result), nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << RunResultJson(result);
  EXPECT_EQ(parsed["drives"][0].value("vendor", ""), "Z\"X");
  EXPECT_EQ(parsed["drives"][0].value("resultCode", 0), 208);
  EXPECT_EQ(parsed["package"].value("title", ""), "Flash \"Program\"\n");
}

// --- The boot-time continuation ------------------------------------------------------------------

TEST(UnattendedRuns, BootContinuationOnlyWhereABootProgramIsThere) {
  struct Case {
    const char* system;
    platform::OsVersion version;
    platform::Processor processor;
    bool wow64;
    bool withCopyTools;
    bool testProgram;  // "testprog.exe" lies beside the program
    int bootSlot;      // the storage slot expected to be installed; -1: nothing arranged
    int copyTool;      // the copy tool expected in SysWOW64; -1: none
  };
  using platform::OsVersion;
  using platform::Processor;
  const OsVersion xp{5, 1, 2600, OsVersion::kPlatformNt, "Service Pack 3", true, 3, 0x100, 1};
  const OsVersion win7{6, 1, 7601, OsVersion::kPlatformNt, "Service Pack 1", true, 1, 0, 1};
  const OsVersion server2008{6, 0, 6001, OsVersion::kPlatformNt, "Service Pack 1", true, 1, 0, 3};
  const OsVersion win10{10, 0, 19045, OsVersion::kPlatformNt, "", true, 0, 0, 1};
  // Storage slots: 0 XP x86, 1 XP x64, ... 8 Windows 7 x86, 9 Windows 7 x64; copy tools 0 Windows
  // 7, 1 Server 2008.
  // clang-format off
  const Case cases[] = {
      {"XP, 32-bit",                  xp,         Processor::kX86, false, true,  true,  0, -1},
      {"Windows 7, 32-bit program",   win7,       Processor::kX64, true,  true,  false, 9, 0},
      {"Windows 7, 64-bit program",   win7,       Processor::kX64, false, true,  true,  9, 0},
      {"Windows 7 32-bit",            win7,       Processor::kX86, false, true,  false, 8, -1},
      {"Server 2008, 64-bit",         server2008, Processor::kX64, true,  true,  false, 7, 1},
      {"Windows 7 64-bit, no copy tool", win7,    Processor::kX64, true,  false, false, -1, -1},
      {"a later system",              win10,      Processor::kX64, false, true,  true, -1, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const int edition : {0, 10}) {
      SCOPED_TRACE(std::string(c.system) + ", edition " + std::to_string(edition));
      auto contents = Package(edition);
      SetFlag(contents, "bootContinuation");
      for (std::size_t slot = 0; slot < contents.bootPrograms.size(); ++slot) {
        // XP x64 carries no program: an empty slot.
        if (slot != 1) contents.bootPrograms[slot].assign(64 + slot, static_cast<std::uint8_t>(slot));
      }
      if (c.withCopyTools) {
        contents.copyTools[0].assign(32, 0xC7);
        contents.copyTools[1].assign(48, 0xC8);
      }
      auto pc = Pc({});
      pc.version = c.version;
      pc.processor = c.processor;
      pc.wow64 = c.wow64;
      pc.registry.push_back({platform::RegistryHive::kLocalMachine, kSessionManager, "", ""});
      if (c.testProgram) pc.files.push_back({"C:\\Zerdix\\testprog.exe", {'M', 'Z'}});
      SimulatedRun run(pc, contents, Arguments({"/S"}));
      const int exitCode = run.Run();

      const bool arranged = c.bootSlot >= 0;
      // Deferred to the next boot keeps the edition's code; not arranged is a refusal.
      EXPECT_EQ(exitCode, arranged ? EditionRuleFor(edition).initialExitCode
                                   : (edition == 10 ? 259 : 1));
      EXPECT_TRUE(run.ui.Messages().empty());
      EXPECT_EQ(run.pc.system.exitRequests,
                arranged ? std::vector<ExitKind>{ExitKind::kShutdown} : std::vector<ExitKind>{});
      const auto bootExecute =
          run.pc.system.registry[{platform::RegistryHive::kLocalMachine, kSessionManager}]
              ["BootExecute"].multiText;
      const auto program = run.pc.files.ReadAll("C:\\WINDOWS\\system32\\NTMFLASH.exe", 1 << 20);
      const auto image = run.pc.files.ReadAll("C:\\WINDOWS\\system32\\FW.bin", 1 << 20);
      if (arranged) {
        EXPECT_EQ(bootExecute, (std::vector<std::string>{"autocheck autochk *", "NTMFLASH FW.bin"}));
        EXPECT_EQ(program, contents.bootPrograms[static_cast<std::size_t>(c.bootSlot)]);
        EXPECT_EQ(image, contents.images[0].bytes);
      } else {
        EXPECT_TRUE(bootExecute.empty());
        EXPECT_FALSE(program.has_value());
        EXPECT_FALSE(image.has_value());
      }
      // Programs are started by their full names: the test program from the program's folder, the
      // copy tool through the system's command interpreter with its path quoted.
      std::vector<std::string> started;
      for (const auto& request : run.pc.system.shellRequests) {
        EXPECT_TRUE(request.hidden);
        started.push_back(request.file + " " + request.parameters);
      }
      std::vector<std::string> expectedStarts;
      if (arranged && c.testProgram) expectedStarts.push_back("C:\\Zerdix\\testprog.exe ");
      const std::string tool = "C:\\WINDOWS\\SysWOW64\\CopyFile.exe";
      if (c.copyTool >= 0) {
        expectedStarts.push_back("C:\\WINDOWS\\system32\\cmd.exe /c \"" + tool + "\"");
        EXPECT_EQ(run.pc.files.ReadAll(tool, 1 << 20),
                  contents.copyTools[static_cast<std::size_t>(c.copyTool)]);
      } else {
        EXPECT_FALSE(run.pc.files.Exists(tool));
      }
      EXPECT_EQ(started, expectedStarts);
      const std::string log = run.Log();
      EXPECT_NE(log.find(arranged ? "BOOT=1" : "BOOT=0"), std::string::npos) << log;
      ExpectEndsAgree(run, exitCode, edition);
    }
  }
}

// --- The scan's log lines -------------------------------------------------------------------------

// The drive object the interactive choice makes scans the drives as it is made: its scan lines
// come between "SP=1" and "SP=2".
TEST(UnattendedRuns, InteractiveChoiceLogsTheScanBetweenItsSteps) {
  SimulatedRun run(Pc({Drive("1.02")}), Package(0), {"/LOG"});
  run.ui.ClickUpdate();
  EXPECT_EQ(run.Run(), 0);
  const std::string log = run.Log();
  const auto sp1 = log.find("SP=1,EDRV=1");
  const auto scan = log.find("SELP=", sp1);
  const auto device = log.find("SDEV=", sp1);
  const auto sp2 = log.find("SP=2");
  const auto sp3 = log.find("SP=3");
  ASSERT_NE(sp1, std::string::npos) << log;
  ASSERT_NE(scan, std::string::npos) << log;
  ASSERT_NE(device, std::string::npos) << log;
  EXPECT_LT(sp1, scan) << log;
  EXPECT_LT(device, sp2) << log;
  EXPECT_LT(sp2, sp3) << log;
}

}  // namespace
}  // namespace zerdix::app
