// SPDX-License-Identifier: MIT
// Start-up scenarios: a packed package, a simulated PC and a scripted user; what the user sees,
// the exit code and the run log.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/UninstallEntry.h"
#include "data/InquiryRecord.h"

namespace zerdix::app {
namespace {

using platform::DialogKind;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::TimerId;
using sim::DriveDefinition;
using testing::Pc;
using testing::SetFlag;
using testing::SetOption;
using testing::SimulatedRun;
using testing::ZxDrive;
using testing::ZxPackage;

// The texts below are matched as substrings of message boxes, so each must stay identical to what
// the program shows; the no-match test also expects kNoMatch at the very start of its box.
constexpr char kNotice[] = "This flash utility only supports ZX DVD-RW ZX-100 drive.";
constexpr char kPreparation[] = "Before updating the firmware, please make sure to:";
constexpr char kNoMatch[] = "No matched drive detected !";
constexpr char kAccessDenied[] =
    "Access denied ! You must have administrator privilege to flash drives.";

// One drive of the package's model at revision "1.02", which the package offers to raise (the
// first test shows 1.05 as the new revision); the same-version tests use "1.05" instead.
std::vector<DriveDefinition> OneUpdatableDrive() {
  return {ZxDrive("D:\\", "1.02")};
}

// The same root and revision but another product string, so no drive matches the package; the
// no-match and silent tests use it to reach the no-match path.
std::vector<DriveDefinition> OtherModelOnly() {
  return {ZxDrive("D:\\", "1.02", 0, "BD-RE ZX-900")};
}

// Two updatable drives under /log with noticeLevel 2. The notice gets no scripted answer, and the
// window is still shown afterwards, so that unscripted answer lets start-up go on.
TEST(Startup, InteractiveRunListsTheDriveAndOffersTheUpdate) {
  auto contents = ZxPackage(0);
  SetOption(contents, "noticeLevel", 2);
  SimulatedRun run(Pc({ZxDrive("D:\\", "1.02"), ZxDrive("E:\\", "1.01", 1)}), contents, {"/log"});
  // Scripted actions are queued before Run, and the Close click gives the window's loop its end so
  // Run can return the exit code; the other interactive tests keep the same order.
  run.ui.ClickClose();
  EXPECT_EQ(run.Run(), 0);

  const auto& view = run.ui.View();
  EXPECT_EQ(view.caption, "Flash Program for ZX DVD-RW ZX-100(v1.2.3)");
  ASSERT_EQ(view.driveRows.size(), 2u);
  EXPECT_EQ(view.driveRows[0], " 1-0-0-0 D:ZX      DVD-RW ZX-100    1.02");
  // Row 1 is E: at 1.01, and lblOldFW shows 1.01, so the old revision comes from the selected row,
  // not from the first listed drive.
  EXPECT_EQ(view.selectedRow, 1);  // the last allowed row
  EXPECT_EQ(view.lblUpdateMsg.text, "It will be updated from");
  EXPECT_EQ(view.lblOldFW.text, "1.01");
  EXPECT_EQ(view.lblNewFW.text, "1.05");
  EXPECT_TRUE(view.cmdUpdate.enabled);
  EXPECT_EQ(view.cmdUpdate.caption, "Update");
  // Start-up removes the window's close command yet still shows the form; both are checked.
  EXPECT_TRUE(view.closeCommandRemoved);
  EXPECT_TRUE(run.ui.FormShown());

  ASSERT_EQ(run.ui.Messages().size(), 1u);
  const auto& notice = run.ui.Messages()[0].request;
  EXPECT_EQ(notice.caption, "Warning");
  EXPECT_EQ(notice.buttons, MessageButtons::kYesNo);
  EXPECT_NE(notice.text.find(kNotice), std::string::npos);
  EXPECT_NE(notice.text.find("3> Don't remove the adapter"), std::string::npos);
  // The log is compared whole: the start line, two administrator-check lines, CHG:E=1 for the
  // selected row, XF=1, then the end line carrying exit code 0 as ERRLEVEL. Every line ends with a
  // space before its newline.
  EXPECT_EQ(run.Log(),
            ">>> INFO START [2026-12-12 09:30:00] <<< \n"
            "os.IsNT() >> bNAdmin=0 \nos.IsNT() >> os.IsUserAdmin==TRUE  \n"
            "CHG:E=1 \nXF=1 \n>>> INFO END [ERRLEVEL=0]<<< \n");
}

// The update button's caption depends on the edition as well as the language: the English rows
// show "Start" with edition 3 but "Update" with edition 0. Only language 2 switches to the
// Japanese font, and language 7 gets the English texts.
TEST(Startup, CaptionsAndVersionLineByLanguage) {
  struct Case {
    int language;
    int edition;
    const char* label1;
    const char* update;
    const char* versionLine;
    bool japaneseFont;
  };
  const Case cases[] = {
      {0, 3, "Please select target drive", "Start", "It will be updated from", false},
      {1, 3, "請選擇您要更新的光碟機", "更新", "光碟機韌體將被更新 , 從", false},
      {2, 0, "対象ドライブを選択して下さい。", "アップデート",
       "ファームウェアをアップデートします。", true},
      {7, 0, "Please select target drive", "Update", "It will be updated from", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    auto contents = ZxPackage(c.edition);
    SetOption(contents, "language", c.language);
    SimulatedRun run(Pc(OneUpdatableDrive()), contents);
    // Start runs start-up only, with no close queued, so the view can be read as start-up left it.
    run.Start();
    const auto& view = run.ui.View();
    EXPECT_EQ(view.label1.text, c.label1);
    EXPECT_EQ(view.cmdUpdate.caption, c.update);
    EXPECT_EQ(view.lblUpdateMsg.text, c.versionLine);
    EXPECT_EQ(view.japaneseFont, c.japaneseFont);
  }
}

// Row 1 is another model. The log must show CHG:E=1 and XF=1 from start-up, then CHG:E=0 when the
// other model is chosen, and CHG:E=1 when row 0 is chosen again.
TEST(Startup, ChoosingARowRechecksTheDrive) {
  SimulatedRun run(Pc({ZxDrive("D:\\", "1.02"), ZxDrive("E:\\", "1.01", 1, "BD-RE ZX-900")}),
                   ZxPackage(0), {"/LOG"});
  run.ui.ChooseRow(1);
  run.ui.ChooseRow(0);
  run.ui.ClickClose();
  EXPECT_EQ(run.Run(), 0);
  // Start-up selects row 0 (the only allowed one), then the user picks the other model and back.
  EXPECT_NE(run.Log().find("CHG:E=1 \nXF=1 \nCHG:E=0 \nCHG:E=1 \n"), std::string::npos)
      << run.Log();
  // After returning to row 0 the old-revision label shows D:'s 1.02 again, so each recheck
  // refreshes the labels.
  EXPECT_EQ(run.ui.View().lblOldFW.text, "1.02");
}

// Edition rules seen by the user: initial exit codes, notices and their buttons.
struct NoticeCase {
  int edition;
  int noticeLevel;
  const char* text;  // nullptr: no notice
  MessageButtons buttons;
  // Checked only for rows that have a notice text; for the rows with nullptr it goes unchecked.
  int exitCodeOnRefusal;
};

// Every shown notice is refused. noticeLevel 0 in edition 0 shows nothing, and editions 14 and 16
// show nothing even at level 2. Edition 1 shows the preparation text with OK/Cancel, and the other
// editions show the model notice with Yes/No. A refusal returns 0, or 259 for editions 8 and 10.
TEST(Startup, EditionNoticesAndTheirRefusal) {
  const NoticeCase cases[] = {
      {0, 1, kNotice, MessageButtons::kYesNo, 0},
      {0, 0, nullptr, MessageButtons::kOk, 0},
      {1, 1, kPreparation, MessageButtons::kOkCancel, 0},
      {3, 2, kNotice, MessageButtons::kYesNo, 0},
      {8, 1, kNotice, MessageButtons::kYesNo, 259},
      {10, 2, kNotice, MessageButtons::kYesNo, 259},
      {14, 2, nullptr, MessageButtons::kOk, 3},
      {16, 2, nullptr, MessageButtons::kOk, 0},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE("edition " + std::to_string(c.edition) + " level " +
                 std::to_string(c.noticeLevel));
    auto contents = ZxPackage(c.edition);
    SetOption(contents, "noticeLevel", c.noticeLevel);
    SimulatedRun run(Pc(OneUpdatableDrive()), contents);
    // The refusal matches the button set: kCancel for OK/Cancel, kNo for Yes/No.
    run.ui.Answer(c.buttons == MessageButtons::kOkCancel ? MessageAnswer::kCancel
                                                         : MessageAnswer::kNo);
    run.ui.ClickClose();
    const int exitCode = run.Run();
    // Without a notice the queued answer stays unused and the window is shown as usual.
    if (c.text == nullptr) {
      EXPECT_TRUE(run.ui.Messages().empty());
      EXPECT_TRUE(run.ui.FormShown());
      continue;
    }
    ASSERT_EQ(run.ui.Messages().size(), 1u);
    EXPECT_NE(run.ui.Messages()[0].request.text.find(c.text), std::string::npos);
    EXPECT_EQ(run.ui.Messages()[0].request.buttons, c.buttons);
    EXPECT_TRUE(run.ui.Messages()[0].request.topmost);
    // Refusing the notice ends the run before the window is shown, with the initial exit code.
    EXPECT_FALSE(run.ui.FormShown());
    EXPECT_EQ(exitCode, c.exitCodeOnRefusal);
  }
}

// With unattended messages, edition 8 shows its notice with OK only and starts a three-second
// close timer. WaitForClose makes the script leave the box open until that timer closes it.
TEST(Startup, UnattendedNoticeHasOnlyOkAndClosesItself) {
  auto contents = ZxPackage(8);
  SetOption(contents, "noticeLevel", 1);
  SetOption(contents, "unattendedMessages", 1);
  SetOption(contents, "autoCloseSeconds", 3);
  SimulatedRun run(Pc(OneUpdatableDrive()), contents);
  run.ui.WaitForClose();
  run.Start();
  ASSERT_EQ(run.ui.Messages().size(), 1u);
  const auto& shown = run.ui.Messages()[0];
  EXPECT_EQ(shown.request.buttons, MessageButtons::kOk);
  EXPECT_TRUE(shown.closedByTimer);
  // The timer ran for its three seconds while the box was open and was stopped after it.
  const auto& events = run.ui.TimerEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].started);
  EXPECT_EQ(events[0].interval, std::chrono::milliseconds(3000));
  EXPECT_FALSE(events[1].started);
  // Event times are in nanoseconds: 3 s between the start and stop events is 3'000'000'000.
  EXPECT_EQ(events[1].atNs - events[0].atNs, 3'000'000'000);
  EXPECT_FALSE(run.ui.TimerRunning(TimerId::kTmrCloseMsg));
  // A box closed by its timer does not ask the program to quit, so start-up carries on.
  EXPECT_FALSE(run.ui.QuitRequested());
  // Edition 8 writes its uninstall entry at start-up.
  EXPECT_EQ(run.pc.system.RegistryReadString(platform::RegistryHive::kLocalMachine,
                                             std::string(kUninstallKey), "DisplayName", 80),
            "Quorlet");
}

// autoCloseSeconds is left unset here, so the unattended box gets interval zero, no close ever
// comes, and the record marks it stuck.
TEST(Startup, SelfClosingMessagesWithIntervalZeroNeverClose) {
  auto contents = ZxPackage(0);
  SetOption(contents, "noticeLevel", 1);
  SetOption(contents, "unattendedMessages", 1);
  SimulatedRun run(Pc(OneUpdatableDrive()), contents);
  run.ui.WaitForClose();
  run.Start();
  ASSERT_EQ(run.ui.Messages().size(), 1u);
  EXPECT_TRUE(run.ui.Messages()[0].stuck);
}

// The drive already runs 1.05, the package's revision. Editions 3 and 5 disable the button, show
// the maroon text and hide the old revision without logging CHG:EQ=1, and the run still exits 0
// after Close.
TEST(Startup, EditionsThreeAndFiveRefuseTheSameVersionWithoutAToken) {
  for (int edition : {3, 5}) {
    SCOPED_TRACE(edition);
    SimulatedRun run(Pc({ZxDrive("D:\\", "1.05")}), ZxPackage(edition), {"/LOG"});
    run.ui.ClickClose();
    EXPECT_EQ(run.Run(), 0);
    const auto& view = run.ui.View();
    EXPECT_EQ(view.cmdUpdate.caption, "Start");
    EXPECT_FALSE(view.cmdUpdate.enabled);
    EXPECT_EQ(view.lblUpdateMsg.text,
              "This drive already has the latest firmware and does not need to be updated.");
    EXPECT_EQ(view.lblUpdateMsg.colour, platform::TextColour::kMaroon);
    EXPECT_FALSE(view.lblOldFW.visible);
    EXPECT_EQ(run.Log().find("CHG:EQ=1"), std::string::npos);
  }
}

// Edition 16 refuses the same version only with refuseSameVersion set. The exit code is then 2
// before any user action, and CHG:EQ=1 is logged between CHG:E=1 and XF=1.
TEST(Startup, RefusedSameVersionInEditionSixteen) {
  auto contents = ZxPackage(16);
  SetOption(contents, "refuseSameVersion", 1);
  SimulatedRun run(Pc({ZxDrive("D:\\", "1.05")}), contents, {"/LOG"});
  // The stale result file is placed before Start so the test can see start-up remove it.
  run.pc.files.Put("C:\\Zerdix\\setup.log", "left by an earlier run");
  run.Start();
  // The result file of an earlier run is gone as soon as start-up has read the edition.
  EXPECT_FALSE(run.pc.files.Exists("C:\\Zerdix\\setup.log"));
  EXPECT_EQ(run.window->exitCode(), 2);
  EXPECT_NE(run.Log().find("CHG:E=1 \nCHG:EQ=1 \nXF=1 \n"), std::string::npos) << run.Log();
  // Here the run is driven by hand: the queued Close, the window's loop, then Destroy. The result
  // file holding ResultCode =2 is read only after Destroy.
  run.ui.ClickClose();
  run.ui.Run(*run.window);
  run.window->Destroy();
  EXPECT_EQ(run.pc.files.Text("C:\\Zerdix\\setup.log"), "[ResponseResult]\nResultCode =2\n");
  EXPECT_NE(run.Log().find(">>> INFO END [ERRLEVEL=2]<<< \n"), std::string::npos);
}

// No drive may be updated: what each edition shows and the exit code with and without drives.
struct NoMatchCase {
  int edition;
  bool driveFound;
  const char* text;  // the message box text, nullptr: none
  // Whether the no-proper-drive dialog is expected; at most one of this and oemNotice is set in
  // any row.
  bool noProperDriveDialog;
  bool oemNotice;
  int exitCode;
};

// Each row has either only the other model (driveFound) or no drive at all. The exit code is 3
// with a drive and 1 without one, in every edition listed. The editions differ only in what they
// show: a box for 0, 3, 8 and 10; the no-proper-drive dialog for 1; the OEM notice for 15; and
// nothing for 14 and 16.
TEST(Startup, NoMatchingDriveByEdition) {
  const NoMatchCase cases[] = {
      {0, true, kNoMatch, false, false, 3}, {0, false, kNoMatch, false, false, 1},
      {1, true, nullptr, true, false, 3},   {3, true, kNoMatch, false, false, 3},
      {8, true, kNoMatch, false, false, 3}, {10, false, kNoMatch, false, false, 1},
      {14, true, nullptr, false, false, 3}, {14, false, nullptr, false, false, 1},
      {15, true, nullptr, false, true, 3},  {16, true, nullptr, false, false, 3},
  };
  for (const NoMatchCase& c : cases) {
    SCOPED_TRACE("edition " + std::to_string(c.edition) + (c.driveFound ? " drive" : " none"));
    SimulatedRun run(Pc(c.driveFound ? OtherModelOnly() : std::vector<DriveDefinition>{}),
                     ZxPackage(c.edition), {"/LOG"});
    EXPECT_EQ(run.Run(), c.exitCode);
    EXPECT_NE(run.Log().find("NM=1 \n"), std::string::npos);
    EXPECT_NE(run.Log().find("[ERRLEVEL=" + std::to_string(c.exitCode) + "]"), std::string::npos);
    EXPECT_FALSE(run.ui.FormShown());
    // In every row the window is never shown and is left minimised.
    EXPECT_TRUE(run.ui.View().minimised);
    if (c.text != nullptr) {
      ASSERT_EQ(run.ui.Messages().size(), 1u);
      const auto& box = run.ui.Messages()[0].request;
      EXPECT_EQ(box.caption, "Error");
      // Position 0 means the box text begins with kNoMatch.
      EXPECT_EQ(box.text.find(kNoMatch), 0u);
      EXPECT_NE(box.text.find("This utility is only for ZX DVD-RW ZX-100 drive.\n\n"),
                std::string::npos);
      // The detected drives follow only when there are some.
      EXPECT_EQ(box.text.find("Detected drives :\n 1-0-0-0 D:ZX      BD-RE ZX-900     1.02\n") !=
                    std::string::npos,
                c.driveFound);
    } else {
      EXPECT_TRUE(run.ui.Messages().empty());
    }
    const auto& dialogs = run.ui.Dialogs();
    // At most one dialog per row, so the checks below read index 0.
    EXPECT_EQ(dialogs.size(), (c.noProperDriveDialog || c.oemNotice) ? 1u : 0u);
    if (c.noProperDriveDialog) {
      EXPECT_EQ(dialogs[0].request.kind, DialogKind::kNoProperDrive);
      EXPECT_EQ(dialogs[0].request.lines.front(), "No supported drive detected.");
    }
    if (c.oemNotice) {
      EXPECT_EQ(dialogs[0].request.kind, DialogKind::kOemNotice);
      EXPECT_EQ(dialogs[0].request.lines.back(), "FW can NOT be updated due to wrong model");
    }
  }
}

// Edition 1 with noticeLevel 1 under /s /log. A matching drive gives exit 1 and a non-matching one
// gives 3. The window stays hidden when the drive matches and remains visible, though never shown,
// when it does not.
TEST(Startup, SilentRunWithoutMessagesShowsNothing) {
  for (const bool match : {true, false}) {
    SCOPED_TRACE(match);
    auto contents = ZxPackage(1);
    SetOption(contents, "noticeLevel", 1);
    SimulatedRun run(Pc(match ? OneUpdatableDrive() : OtherModelOnly()), contents, {"/s", "/log"});
    // The matched test drive has no download support: the silent update runs and fails quietly.
    EXPECT_EQ(run.Run(), match ? 1 : 3);
    EXPECT_TRUE(run.ui.Dialogs().empty());
    // The window is never shown: hidden for the update action, or the run quits before its loop.
    EXPECT_EQ(run.ui.View().visible, !match);
    EXPECT_TRUE(run.ui.QuitRequested());
    EXPECT_FALSE(run.ui.FormShown());
    EXPECT_NE(run.Log().find("SILENT=1 \n"), std::string::npos);
    // Not even the package's notice: nobody is there to answer it.
    EXPECT_TRUE(run.ui.Messages().empty());
  }
}

// A non-administrator user in every row. Editions 0, 8 and 14 show a box, with the Chinese texts
// for language 1; editions 10 and 1 show the invalid-user dialog; quietAccessDenied shows neither.
// The exit codes are 1, 259 or 3 depending on the edition.
TEST(Startup, AccessDeniedByEdition) {
  struct Case {
    int edition;
    int language;
    bool quiet;
    bool box;
    bool dialog;
    int exitCode;  // a refusal: never the code of a successful update
  };
  const Case cases[] = {
      {0, 0, false, true, false, 1},    {8, 1, false, true, false, 259},
      {10, 2, false, false, true, 259}, {1, 0, false, false, true, 1},
      {0, 0, true, false, false, 1},    {14, 0, false, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("edition " + std::to_string(c.edition) + " language " +
                 std::to_string(c.language));
    auto contents = ZxPackage(c.edition);
    SetOption(contents, "language", c.language);
    if (c.quiet) SetFlag(contents, "quietAccessDenied");
    auto scenario = Pc(OneUpdatableDrive());
    scenario.administrator = false;
    SimulatedRun run(scenario, contents, {"/LOG"});
    EXPECT_EQ(run.Run(), c.exitCode);
    // The failed check is logged, followed by ADMIN=0.
    EXPECT_NE(run.Log().find("os.IsUserAdmin==FALSE  \nADMIN=0 \n"), std::string::npos);
    EXPECT_EQ(run.ui.Messages().size(), c.box ? 1u : 0u);
    if (c.box) {
      const auto& box = run.ui.Messages()[0].request;
      // Only languages 0 and 1 reach a box here; language 2 is in edition 10, which shows the
      // dialog instead.
      EXPECT_EQ(box.caption, c.language == 1 ? "錯誤 ..." : "Error ...");
      EXPECT_EQ(box.text, c.language == 1 ? "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體"
                                          : kAccessDenied);
    }
    ASSERT_EQ(run.ui.Dialogs().size(), c.dialog ? 1u : 0u);
    if (c.dialog) {
      EXPECT_EQ(run.ui.Dialogs()[0].request.kind, DialogKind::kInvalidUser);
    }
    // The drives were scanned but none was listed or matched.
    EXPECT_TRUE(run.ui.View().driveRows.empty());
  }
}

// With skipAdminCheck set, the log shows bNAdmin=1 followed directly by CHG:E=1, without the
// os.IsUserAdmin line seen in the first test.
TEST(Startup, SkippedAdministratorCheckGoesOn) {
  auto contents = ZxPackage(0);
  SetOption(contents, "skipAdminCheck", 1);
  auto scenario = Pc(OneUpdatableDrive());
  scenario.administrator = false;
  SimulatedRun run(scenario, contents, {"/LOG"});
  run.ui.ClickClose();
  EXPECT_EQ(run.Run(), 0);
  EXPECT_NE(run.Log().find("os.IsNT() >> bNAdmin=1 \nCHG:E=1 \nXF=1 \n"), std::string::npos)
      << run.Log();
}

// Edition 10 with its images cleared exits 259. The log holds only BIN=0 between its start and end
// lines, and no command reaches a drive.
TEST(Startup, NoImageInThePackage) {
  auto contents = ZxPackage(10);
  contents.images.clear();
  SimulatedRun run(Pc(OneUpdatableDrive()), contents, {"/LOG"});
  EXPECT_EQ(run.Run(), 259);
  ASSERT_EQ(run.ui.Messages().size(), 1u);
  EXPECT_EQ(run.ui.Messages()[0].request.text, "No F/W in executable !");
  EXPECT_EQ(run.ui.Messages()[0].request.caption, "Error");
  EXPECT_EQ(run.Log(),
            ">>> INFO START [2026-12-12 09:30:00] <<< \nBIN=0 \n>>> INFO END [ERRLEVEL=259]<<< \n");
  EXPECT_EQ(run.CommandsReceived(), 0u);
}

TEST(Startup, UnreadableOptionDigitEndsStartup) {
  SimulatedRun run(Pc(OneUpdatableDrive()), ZxPackage(0), {"/LOG"});
  // noticeLevel (digit 9) must be a decimal digit; the packer never writes another.
  run.block[data::package::kOptionDigits.offset + 9 - 1] = 'x';
  EXPECT_EQ(run.Run(), 1);
  ASSERT_EQ(run.ui.Messages().size(), 1u);
  EXPECT_EQ(run.ui.Messages()[0].request.caption, "Error");
  EXPECT_NE(run.ui.Messages()[0].request.text.find("Option digit 9"), std::string::npos);
  EXPECT_EQ(run.CommandsReceived(), 0u);
  // The command line cannot be read without the options, but the "/LOG" it holds is kept.
  EXPECT_NE(run.Log().find("PKG=0,Option digit 9"), std::string::npos) << run.Log();
}

// Interactive runs; a silent run ends the same way without the box (tests/session,
// UnattendedRuns).
TEST(Startup, LowBatteryOnBatteryPowerWarns) {
  // Edition 8 with checkBattery. Only AC offline together with a low or critical battery warns. AC
  // online, or battery value 1, gives no warning.
  struct Case {
    std::uint8_t ac;
    std::uint8_t battery;
    bool warned;
  };
  const Case cases[] = {
      {platform::PowerStatus::kAcOffline, platform::PowerStatus::kBatteryLow, true},
      {platform::PowerStatus::kAcOffline, platform::PowerStatus::kBatteryCritical, true},
      {platform::PowerStatus::kAcOnline, platform::PowerStatus::kBatteryLow, false},
      {platform::PowerStatus::kAcOffline, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ac) + "/" + std::to_string(c.battery));
    auto contents = ZxPackage(8);
    SetOption(contents, "checkBattery", 1);
    auto scenario = Pc(OneUpdatableDrive());
    scenario.power = platform::PowerStatus{c.ac, c.battery};
    SimulatedRun run(scenario, contents);
    const int exitCode = run.Run();
    const bool warned =
        run.Shown("The electric consumption of the battery is insufficient, please use AC power !");
    EXPECT_EQ(warned, c.warned);
    if (c.warned) {
      // When warned, the run ends with 259 before any drive command.
      EXPECT_EQ(exitCode, 259);
      EXPECT_EQ(run.CommandsReceived(), 0u);
    }
  }
}

// /? in editions 10, 0 and 8: only edition 10 shows the help text and requests quit.
TEST(Startup, HelpSwitchOnlyInEditionTen) {
  for (int edition : {10, 0, 8}) {
    SCOPED_TRACE(edition);
    SimulatedRun run(Pc(OneUpdatableDrive()), ZxPackage(edition), {"/?"});
    run.Start();
    EXPECT_EQ(
        run.Shown("/f : force flash\n\nERROR LEVEL \n  0.     Success, no reboot required.\n"),
        edition == 10);
    EXPECT_EQ(run.ui.QuitRequested(), edition == 10);
    // Start-up runs to its end either way (the drive list is filled); the help's quit stands.
    EXPECT_EQ(run.ui.View().driveRows.size(), 1u);
  }
}

TEST(Startup, FirmwareFileOnTheCommandLineReplacesThePackage) {
  // 128 KiB of zeros (131072 bytes) with a form-A record written at offset 0x1000.
  std::vector<std::uint8_t> image(128 * 1024, 0x00);
  data::inquiry::PutFormARecord(image, 0x1000, "ZX", "ANY MODEL", "7.77");
  SimulatedRun run(Pc(OneUpdatableDrive()), ZxPackage(0), {"C:\\fw.bin"});
  // The file is written after the run is built but before Start, so start-up finds it when it
  // reads the command line.
  ASSERT_TRUE(run.pc.files.WriteAll("C:\\fw.bin", image));
  run.Start();
  EXPECT_TRUE(run.window->Options().imageFromFile);
  // The file's image accepts every drive and installs its own revision.
  EXPECT_EQ(run.ui.View().lblNewFW.text, "7.77");
  EXPECT_FALSE(run.ui.QuitRequested());

  // A short text file named on the command line is refused, and start-up requests quit.
  SimulatedRun refused(Pc(OneUpdatableDrive()), ZxPackage(0), {"C:\\short.bin"});
  refused.pc.files.Put("C:\\short.bin", "not a firmware");
  refused.Start();
  EXPECT_TRUE(refused.ui.QuitRequested());
}

// Setting either option to 1 ends with exit 1, the "Device object initialize failed !" box, DEV=0
// in the log and no drive command.
TEST(Startup, PackageAskingForTheLowLevelPathsReportsDeviceFailure) {
  for (const char* path : {"useKernelDriverPath", "usePortIoPath"}) {
    SCOPED_TRACE(path);
    auto contents = ZxPackage(0);
    SetOption(contents, path, 1);
    SimulatedRun run(Pc(OneUpdatableDrive()), contents, {"/LOG"});
    EXPECT_EQ(run.Run(), 1);  // nothing could be updated: not the code of a success
    ASSERT_EQ(run.ui.Messages().size(), 1u);
    EXPECT_EQ(run.ui.Messages()[0].request.text, "Device object initialize failed !");
    EXPECT_EQ(run.ui.Messages()[0].request.caption, "Error ...");
    EXPECT_NE(run.Log().find("DEV=0 \n"), std::string::npos);
    EXPECT_EQ(run.CommandsReceived(), 0u);
  }
}

// A failing device manager only logs DEVMGR=0; start-up still reaches XF=1, and Close returns 0.
TEST(Startup, DeviceManagerFailureIsLoggedAndStartupGoesOn) {
  auto scenario = Pc(OneUpdatableDrive());
  scenario.deviceManagerFails = true;
  SimulatedRun run(scenario, ZxPackage(0), {"/LOG"});
  run.ui.ClickClose();
  EXPECT_EQ(run.Run(), 0);
  EXPECT_NE(run.Log().find("DEVMGR=0 \n"), std::string::npos);
  EXPECT_NE(run.Log().find("XF=1 \n"), std::string::npos);
}

// Edition 15 hides the window and leaves one worker running when Start returns, while the exit
// code still reads 3.
TEST(Startup, EditionFifteenRunsTheUpdateActionAtTheEnd) {
  SimulatedRun run(Pc(OneUpdatableDrive()), ZxPackage(15));
  run.Start();
  EXPECT_FALSE(run.ui.View().visible);
  EXPECT_EQ(run.window->RunningWorkers(), 1);  // the update action started the session
  EXPECT_EQ(run.window->exitCode(), 3);
}

TEST(Startup, BootContinuationWhenNoDriveAtAll) {
  auto contents = ZxPackage(0);
  SetFlag(contents, "bootContinuation");
  contents.bootPrograms[0] = std::vector<std::uint8_t>{'M', 'Z', 'x', 'p'};  // XP, 32-bit
  // No drives, so the boot-continuation path is taken.
  auto pc = Pc({});
  // The key the boot entry goes into, as every such system has it.
  pc.registry.push_back({platform::RegistryHive::kLocalMachine,
                         "SYSTEM\\CurrentControlSet\\Control\\Session Manager", "", ""});
  SimulatedRun run(pc, contents);
  // This copy is taken before Start. After Start, ImageBytes(1) returns what FW.bin holds, and
  // that differs from this copy, so start-up changes the bytes the package view returns.
  const auto stored = run.package.ImageBytes(1);
  const std::vector<std::uint8_t> enciphered(stored.begin(), stored.end());
  run.Start();
  EXPECT_TRUE(run.Shown("1.Unable to detect any drive, flash will be continued at next boot\n"));
  EXPECT_EQ(run.pc.system.exitRequests,
            std::vector<platform::ExitKind>{platform::ExitKind::kShutdown});
  // Image 1, deciphered, in the system folder; the boot program and its boot entry.
  const auto written = run.pc.files.ReadAll("C:\\WINDOWS\\system32\\FW.bin", 1 << 20);
  ASSERT_TRUE(written);
  const auto image = run.package.ImageBytes(1);
  EXPECT_EQ(*written, std::vector<std::uint8_t>(image.begin(), image.end()));
  // The file's size equals contents.images[0], so image 1 of the package is the first entry of
  // images.
  EXPECT_EQ(written->size(), contents.images[0].bytes.size());
  EXPECT_NE(*written, enciphered);
  // The boot program's four bytes come back verbatim.
  EXPECT_EQ(run.pc.files.Text("C:\\WINDOWS\\system32\\NTMFLASH.exe"), "MZxp");
  EXPECT_TRUE(run.ui.QuitRequested());
}

// The first run holds the instance lock and waits for its user. The second is built from the first
// and so runs on the same simulated PC.
TEST(Startup, SecondInstanceTouchesNoDrive) {
  auto contents = ZxPackage(0);
  SimulatedRun first(Pc(OneUpdatableDrive()), contents);
  first.Start();
  ASSERT_TRUE(first.window->HoldsInstanceLock());
  // Counts taken after the first Start, so any command or open by the second would show as an
  // increase.
  const std::size_t commandsOfTheFirst = first.CommandsReceived();
  const int opensOfTheFirst = first.pc.passThrough.OpenCount(0);

  // A silent second instance on the same PC while the first waits for its user.
  SimulatedRun second(first, contents, {"/S", "/LOG"});
  EXPECT_EQ(second.Run(), 0);
  EXPECT_EQ(first.CommandsReceived(), commandsOfTheFirst);
  EXPECT_EQ(first.pc.passThrough.OpenCount(0), opensOfTheFirst);
  // The second instance only activates the existing window, by the name recorded here, and logs
  // nothing but SILENT=1.
  EXPECT_EQ(second.ui.Activations(), std::vector<std::string>{"Zerdix"});
  EXPECT_FALSE(second.ui.View().visible);
  EXPECT_EQ(
      second.Log(),
      ">>> INFO START [2026-12-12 09:30:00] <<< \nSILENT=1 \n>>> INFO END [ERRLEVEL=0]<<< \n");

  // Once the first has ended, the next start runs normally.
  first.window->Destroy();
  // Destroy and reset release the first instance, so the third can take the lock.
  first.window.reset();
  SimulatedRun third(first, contents);
  third.Start();
  EXPECT_TRUE(third.window->HoldsInstanceLock());
  // The counter belongs to the shared PC, so the third run's commands show up on first's count.
  EXPECT_GT(first.CommandsReceived(), commandsOfTheFirst);
}

// A run built from another reuses its PC, so its log file gets appended to. Both runs write
// identical text, so the file holds first + first exactly. Without /LOG no log.txt appears.
TEST(RunLogFile, TwoRunsAppendAndNoSwitchNoFile) {
  SimulatedRun run(Pc(OneUpdatableDrive()), ZxPackage(0), {"/LOG"});
  run.ui.ClickClose();
  run.Run();
  const std::string first = run.Log();
  EXPECT_EQ(first.find(">>> INFO START"), 0u);
  SimulatedRun again(run, ZxPackage(0), {"/LOG"});
  again.ui.ClickClose();
  again.Run();
  EXPECT_EQ(again.Log(), first + first);

  SimulatedRun quiet(Pc(OneUpdatableDrive()), ZxPackage(0));
  quiet.ui.ClickClose();
  quiet.Run();
  EXPECT_FALSE(quiet.pc.files.Exists("log.txt"));
}

}  // namespace
}  // namespace zerdix::app
