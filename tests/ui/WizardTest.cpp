// SPDX-License-Identifier: MIT
// The OEM wizard on the simulated PC: it replaces the window, drives the hidden window through an
// update, leaves its run-once command, and the run that command starts checks the drive.
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "data/SyntheticImage.h"
#include "ui/Wizard.h"

namespace zerdix::app {
namespace {

using platform::ExitKind;
using platform::MessageAnswer;
using platform::RegistryHive;
using platform::WizardButton;
using sim::DriveDefinition;
using testing::Pc;
using testing::SimulatedRun;
using testing::ZxDrive;
using testing::ZxPackage;
using Page = ui::TMainKV::Page;

constexpr char kNewRevision[] = "1.05";
constexpr char kRunOnceKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr char kFolder[] = "C:\\Program Files\\Zerdix";

DriveDefinition W1Drive() {
  DriveDefinition drive = ZxDrive("D:\\", "1.02");
  drive.config.extended.present = true;
  drive.config.extended.chipId = {0xBF, 0xD6, 0x00, 0x01};
  drive.config.readiness.restartsAfterDownload = true;
  drive.config.medium.discPresent = false;
  return drive;
}

data::package::PackageContents WizardPackage() {
  auto contents = ZxPackage(2);
  data::image::SyntheticImageSpec imageSpec;
  imageSpec.kind = data::image::SyntheticKind::kW1;
  imageSpec.sizeBytes = 0x40000;
  imageSpec.revision = kNewRevision;
  imageSpec.seed = 3;
  std::string error;
  EXPECT_TRUE(data::image::MakeSyntheticImage(imageSpec, contents.images[0].bytes, error)) << error;
  contents.images[0].newRevision = kNewRevision;
  return contents;
}

sim::MachineScenario WizardPc() {
  auto scenario = Pc({W1Drive()});
  scenario.programFolder = kFolder;
  return scenario;
}

// A command line split the way the system hands it to a program: blanks separate, double quotes
// group. The program's own path comes first.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> parts;
  std::string part;
  bool quoted = false;
  bool any = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) parts.push_back(part);
      part.clear();
      any = false;
    } else {
      part += c;
      any = true;
    }
  }
  if (any) parts.push_back(part);
  return parts;
}

std::string RunOnce(SimulatedRun& run) {
  return run.pc.system.RegistryReadString(RegistryHive::kLocalMachine, kRunOnceKey, "KVFWUpdate", 4096)
      .value_or("");
}

// Welcome -> Select -> (confirm) -> Waiting -> Complete.
void ScriptUpdate(sim::ScriptedUi& ui) {
  ui.ClickWizard(WizardButton::kNext);
  ui.ChooseWizardRow(0);
  ui.Answer(MessageAnswer::kYes);  // "... will now be updated to version 1.05 ..."
  ui.ClickWizard(WizardButton::kNext);
  ui.Wait(std::chrono::seconds(5));  // the update ends; the timer opens Complete and keeps ticking
}

// The second start, from the run-once command: the program's path and its parameters.
std::vector<std::string> Restarted(SimulatedRun& first, std::string* program = nullptr) {
  auto parts = SplitCommandLine(RunOnce(first));
  EXPECT_FALSE(parts.empty());
  if (parts.empty()) return {};
  if (program != nullptr) *program = parts.front();
  return {parts.begin() + 1, parts.end()};
}

TEST(Wizard, FullRunUpdatesWritesItsCheckOnceAndTheRestartConfirmsTheDrive) {
  SimulatedRun first(WizardPc(), WizardPackage());
  ScriptUpdate(first.ui);
  first.ui.ClickWizard(WizardButton::kCancel);  // "&Shut Down"
  static_cast<void>(first.Run());

  EXPECT_EQ(first.ui.WizardPages(),
            (std::vector<int>{static_cast<int>(Page::kWelcome), static_cast<int>(Page::kSelect),
                              static_cast<int>(Page::kWaiting), static_cast<int>(Page::kComplete)}));
  EXPECT_FALSE(first.ui.View().visible) << "the wizard replaces the window";
  EXPECT_TRUE(first.Shown("The firmware of the selected drive will now be updated to version 1.05."
                          "\n\nContinue with the update ?"));
  const auto& complete = first.ui.Wizard();
  EXPECT_EQ(complete.btnCancel.caption, "&Shut Down");
  EXPECT_FALSE(complete.btnBack.visible);
  EXPECT_FALSE(complete.hourglass);
  EXPECT_EQ(complete.progressPercent, 100);
  EXPECT_EQ(first.pc.passThrough.Drive(0).config().identity.revision, kNewRevision);
  // The path is quoted, and the entry was written once although the timer ticked on.
  EXPECT_EQ(RunOnce(first),
            std::string("\"") + kFolder + "\\zerdix.exe\" /KVCHECK 0 " + kNewRevision);
  ASSERT_NE(first.window->Wizard(), nullptr);
  EXPECT_EQ(first.window->Wizard()->RunOnceWrites(), 1);
  EXPECT_EQ(first.pc.system.exitRequests, std::vector<ExitKind>{ExitKind::kRestart});

  // After the restart: exactly three parameters reach the program, which checks the drive.
  std::string program;
  const auto arguments = Restarted(first, &program);
  EXPECT_EQ(program, std::string(kFolder) + "\\zerdix.exe");
  ASSERT_EQ(arguments.size(), 3u);
  SimulatedRun second(first, WizardPackage(), arguments);
  static_cast<void>(second.Run());
  ASSERT_NE(second.window->Wizard(), nullptr);
  EXPECT_EQ(second.window->Wizard()->Outcome(), ui::TMainKV::kMatch);
  const auto& result = second.ui.Wizard();
  EXPECT_EQ(result.page, static_cast<int>(Page::kResult));
  EXPECT_EQ(result.lblMessage.text, "The firmware update was successful.");
  EXPECT_TRUE(result.checkVisible);
  EXPECT_FALSE(result.redxVisible);
  EXPECT_FALSE(result.memoVisible);
  EXPECT_EQ(result.btnNext.caption, "&Finished");
  EXPECT_TRUE(result.btnBack.enabled);
  EXPECT_FALSE(result.btnCancel.enabled);
}

// The check run with a revision that differs, and with a drive line that no longer exists.
TEST(Wizard, CheckRunReportsMismatchAndAMissingDrive) {
  struct Case {
    std::vector<std::string> arguments;
    int outcome;
    bool memo;
  };
  const Case cases[] = {
      {{"/KVCHECK", "0", " 1.07 "}, ui::TMainKV::kMismatch, true},
      {{"/KVCHECK", "1", "1.02"}, ui::TMainKV::kDriveGone, false},
      {{"/KVCHECK", "x", "1.02"}, ui::TMainKV::kDriveGone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1] + c.arguments[2]);
    SimulatedRun run(WizardPc(), WizardPackage(), c.arguments);
    static_cast<void>(run.Run());
    ASSERT_NE(run.window->Wizard(), nullptr);
    EXPECT_EQ(run.window->Wizard()->Outcome(), c.outcome);
    const auto& result = run.ui.Wizard();
    EXPECT_EQ(result.page, static_cast<int>(Page::kResult));
    EXPECT_TRUE(result.redxVisible);
    EXPECT_FALSE(result.checkVisible);
    EXPECT_EQ(result.lblMessage.text.rfind("Firmware update failed.", 0), 0u);
    EXPECT_EQ(result.memoVisible, c.memo);
    if (c.memo) {
      EXPECT_EQ(result.memo, (std::vector<std::string>{
                                 "The firmware version reported by the drive 1.02 does",
                                 "not match the expected version(1.07)."}));
    }
  }
}

// An unquoted path with blanks gives more than three parameters: the wizard opens on Welcome and
// the check never happens. The quoted command keeps them at three.
TEST(Wizard, UnquotedPathWithBlanksWouldReopenTheWelcomePage) {
  const std::string path = std::string(kFolder) + "\\zerdix.exe";
  const auto unquoted = SplitCommandLine(path + " /KVCHECK 0 1.05");
  ASSERT_EQ(unquoted.size(), 5u);
  SimulatedRun run(WizardPc(), WizardPackage(), {unquoted.begin() + 1, unquoted.end()});
  static_cast<void>(run.Run());
  EXPECT_EQ(run.ui.Wizard().page, static_cast<int>(Page::kWelcome));

  EXPECT_EQ(SplitCommandLine(ui::TMainKV::CheckCommand(path, 0, "1.05")).size(), 4u);
}

// Back from the result offers a new update in the same run.
TEST(Wizard, BackFromTheResultAllowsANewUpdate) {
  SimulatedRun run(WizardPc(), WizardPackage(), {"/KVCHECK", "0", "1.07"});
  run.ui.ClickWizard(WizardButton::kBack);
  run.ui.Answer(MessageAnswer::kYes);  // update to 1.05
  run.ui.ClickWizard(WizardButton::kNext);
  run.ui.Wait(std::chrono::seconds(5));
  static_cast<void>(run.Run());
  EXPECT_EQ(run.ui.WizardPages(),
            (std::vector<int>{static_cast<int>(Page::kResult), static_cast<int>(Page::kSelect),
                              static_cast<int>(Page::kWaiting), static_cast<int>(Page::kComplete)}));
  EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision, kNewRevision);
}

// Cancel on Welcome, Select and Waiting asks first; Yes ends the program, No stays.
TEST(Wizard, CancelAsksOnEachPageAndYesEndsTheProgram) {
  for (const int steps : {0, 1}) {
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::to_string(steps) + (yes ? " yes" : " no"));
      SimulatedRun run(WizardPc(), WizardPackage());
      for (int i = 0; i < steps; ++i) run.ui.ClickWizard(WizardButton::kNext);
      run.ui.Answer(yes ? MessageAnswer::kYes : MessageAnswer::kNo);
      run.ui.ClickWizard(WizardButton::kCancel);
      run.ui.Run(run.Start());
      const bool ended = run.ui.QuitRequested();
      run.window->Destroy();
      const auto& box = run.ui.Messages().back().request;
      EXPECT_EQ(box.text, "Cancel the Firmware update ?");
      EXPECT_EQ(box.caption, "Warning");
      EXPECT_TRUE(box.topmost);
      EXPECT_EQ(ended, yes);
      EXPECT_EQ(run.ui.Wizard().page, steps == 0 ? 1 : 2);
    }
  }
  // Waiting hides its buttons: Cancel cannot be pressed there.
  SimulatedRun run(WizardPc(), WizardPackage());
  run.ui.ClickWizard(WizardButton::kNext);
  run.ui.Answer(MessageAnswer::kYes);
  run.ui.ClickWizard(WizardButton::kNext);
  run.ui.ClickWizard(WizardButton::kCancel);
  run.ui.Wait(std::chrono::seconds(3));
  static_cast<void>(run.Run());
  EXPECT_EQ(run.ui.Wizard().page, static_cast<int>(Page::kComplete));
}

// Shut Down whose restart fails leaves Complete open with its message.
TEST(Wizard, FailedRestartLeavesTheCompletePageWithAWarning) {
  auto scenario = WizardPc();
  scenario.shutdownPrivilege = false;
  SimulatedRun run(scenario, WizardPackage());
  ScriptUpdate(run.ui);
  run.ui.ClickWizard(WizardButton::kCancel);
  static_cast<void>(run.Run());
  EXPECT_EQ(run.ui.Wizard().page, static_cast<int>(Page::kComplete));
  EXPECT_TRUE(run.Shown("The application was unable to reboot the computer."));
}

// The Select page's Next follows the window's Update button; a silent run shows no wizard.
TEST(Wizard, NextFollowsTheUpdateButtonAndSilentRunsNeverShowTheWizard) {
  SimulatedRun run(WizardPc(), WizardPackage());
  run.ui.ClickWizard(WizardButton::kNext);
  run.ui.ChooseWizardRow(0);
  static_cast<void>(run.Run());
  const auto& select = run.ui.Wizard();
  EXPECT_EQ(select.page, static_cast<int>(Page::kSelect));
  EXPECT_EQ(select.btnNext.enabled, run.ui.View().cmdUpdate.enabled);
  EXPECT_EQ(select.lblOldFW.text, run.ui.View().lblOldFW.text);
  EXPECT_EQ(select.lblNewFW.text, kNewRevision);
  EXPECT_EQ(select.revisionTop, 30 + 7 * 13 / 7 * 6);

  SimulatedRun silent(WizardPc(), WizardPackage(), {"/S"});
  static_cast<void>(silent.Run());
  EXPECT_EQ(silent.window->Wizard(), nullptr);
  EXPECT_TRUE(silent.ui.WizardPages().empty());
}

}  // namespace
}  // namespace zerdix::app
