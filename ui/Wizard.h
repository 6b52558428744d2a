// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/Ui.h"

namespace zerdix::ui {

// What the wizard reaches of the hidden main window it drives, and of the machine.
class WizardHost {
 public:
  [[nodiscard]] virtual std::string MainCaption() const = 0;
  [[nodiscard]] virtual std::vector<std::string> MainDriveRows() const = 0;
  [[nodiscard]] virtual int MainSelectedRow() const = 0;
  // Selects line `row` of the main window's drive list and runs its change handler.
  virtual void MainSelectRow(int row) = 0;
  [[nodiscard]] virtual std::string MainOldRevision() const = 0;  // lblOldFW
  [[nodiscard]] virtual std::string MainNewRevision() const = 0;  // lblNewFW
  // The main window shows its revision labels (it hides them for a drive it will not update).
  [[nodiscard]] virtual bool MainRevisionsShown() const = 0;
  [[nodiscard]] virtual bool MainUpdateEnabled() const = 0;
  virtual void MainUpdateClick() = 0;
  [[nodiscard]] virtual int MainProgressPercent() const = 0;
  [[nodiscard]] virtual bool MainUpdateFinished() const = 0;
  // The main window's Close command: the program ends.
  virtual void MainCloseClick() = 0;
  virtual platform::MessageAnswer WizardMessage(const platform::MessageRequest& request) = 0;
  // Restarts the computer; false when that failed.
  [[nodiscard]] virtual bool RestartComputer() = 0;
  // Writes the run-once string value `name` = `command`; false when it could not be written.
  virtual bool WriteRunOnce(const std::string& name, const std::string& command) = 0;
  [[nodiscard]] virtual std::string ProgramPath() const = 0;
  virtual void StartWizardTimer() = 0;

 protected:
  ~WizardHost() = default;
};

// The step-by-step wizard of the OEM edition: it replaces the main window, which stays hidden and
// does the work. After the update it leaves a run-once command that starts the program again with
// "/KVCHECK <drive index> <expected revision>"; that run checks the drive's revision and shows the
// result.
class TMainKV {
 public:
  enum class Page { kNone, kWelcome, kSelect, kWaiting, kComplete, kVerifying, kResult };
  // The check's outcome.
  static constexpr int kMismatch = 0;
  static constexpr int kMatch = 1;
  static constexpr int kDriveGone = 2;

  static constexpr char kRunOnceValue[] = "KVFWUpdate";
  static constexpr char kCheckSwitch[] = "/KVCHECK";

  // FormCreate: `arguments` are the program's parameters (without its name).
  TMainKV(WizardHost& host, const std::vector<std::string>& arguments);

  void Next();
  void Back();
  void Cancel();
  void DriveChosen(int row);  // cboDrives changed
  void Timer();               // tmrT1, every second

  [[nodiscard]] const platform::WizardView& View() const { return view_; }
  [[nodiscard]] Page CurrentPage() const { return page_; }
  [[nodiscard]] int Outcome() const { return outcome_; }
  // The run-once command line written on the Complete page (empty before).
  [[nodiscard]] const std::string& RunOnceCommand() const { return runOnce_; }
  [[nodiscard]] int RunOnceWrites() const { return runOnceWrites_; }

  // The command line the Complete page leaves: the program's path quoted, so that a path with
  // spaces still gives exactly three parameters.
  [[nodiscard]] static std::string CheckCommand(const std::string& programPath, int row,
                                                const std::string& revision);

 private:
  void Open(Page page);
  void RefreshSelect();
  void Verify();
  void ShowResult(int outcome);
  [[nodiscard]] bool Ask(const std::string& text);

  WizardHost& host_;
  platform::WizardView view_;
  Page page_ = Page::kNone;
  int checkIndex_ = 0;
  std::string expectedRevision_;
  int outcome_ = -1;
  std::string runOnce_;
  int runOnceWrites_ = 0;
};

}  // namespace zerdix::ui
