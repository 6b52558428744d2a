// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/UpdatePlan.h"
#include "app/EditionRules.h"
#include "app/DriveAccess.h"
#include "app/DriveAccessFactory.h"
#include "app/Machine.h"
#include "app/Package.h"
#include "app/RunEnd.h"
#include "app/RunLog.h"
#include "app/RunOptions.h"
#include "app/RunResult.h"
#include "app/UpdateSession.h"
#include "device/AtapiDevice.h"
#include "device/TDevMgr.h"
#include "platform/SingleInstance.h"
#include "platform/Ui.h"
#include "services/OSInfo.h"
#include "ui/Texts.h"
#include "ui/Wizard.h"

namespace zerdix::app {

// The application title: the name of the single-instance lock and what a second instance looks for.
inline constexpr char kApplicationTitle[] = "Zerdix";

// The main window's logic. It owns the run's option set, the exit code, the run log, the OS
// services and the drive-access object, and shows everything through the UI seam's view, message
// boxes and dialogs; a front-end only renders it. Start() runs the start-up sequence; Destroy() is
// the window's destruction (end line of the run log, result file). The update session is an
// UpdateSession of its own; the window's handlers for it forward there.
class TZerdixMain final : public platform::MainWindowEvents,
                          private SessionWindow,
                          private ui::WizardHost {
 public:
  static constexpr int kListRows = 16;

  // `arguments` are the command line's parameters without the program name.
  TZerdixMain(Machine& machine, Package& package, std::vector<std::string> arguments);
  ~TZerdixMain() override;
  TZerdixMain(const TZerdixMain&) = delete;
  TZerdixMain& operator=(const TZerdixMain&) = delete;

  // The start-up sequence, every step in order. It ends with the window waiting for the user, with
  // the update action started (silent runs), or with a quit request pending.
  void Start();
  // Window destruction: releases the drive objects and image copies, writes the run log's end
  // line with the final exit code and, in the edition that wants it, the result file.
  void Destroy();

  // Window events.
  void FormShow() override;
  void DriveRowChosen(int row) override;
  void UpdateClicked() override { cmdUpdateClick(true); }
  void CloseClicked() override { cmdCloseClick(); }
  [[nodiscard]] bool CloseQuery() override;
  [[nodiscard]] std::uint32_t PowerBroadcast(std::uint32_t event) override;
  [[nodiscard]] bool WorkRunning() const override { return session_.RunningWorkers() > 0; }
  void WizardClicked(platform::WizardButton button) override;
  void WizardRowChosen(int row) override;
  void cboDrivesChange();
  // The update action; `fromButton` is false when start-up runs it without a sender.
  void cmdUpdateClick(bool fromButton) { session_.Begin(fromButton); }
  void cmdCloseClick();
  void tmrCloseMsgTimer();
  // The progress timer `tmr` (100 ms) of the command path.
  void tmrTimer() { session_.ProgressTick(); }
  // A worker ended; runs on the main thread (the worker posts it there).
  void WorkerFinished() { session_.WorkerFinished(); }

  // The suspend-query and suspend events of the power broadcast, and the answer that denies them.
  static constexpr std::uint32_t kPowerQuerySuspend = 0;
  static constexpr std::uint32_t kPowerSuspend = 4;
  static constexpr std::uint32_t kBroadcastQueryDeny = 0x424D5144;

  // State, for the front-ends and the tests.
  [[nodiscard]] int exitCode() const { return exitCode_; }
  // After Destroy: the "/RESULT=" file that could not be written, or empty.
  [[nodiscard]] const std::string& ResultFileFailure() const { return resultFileFailure_; }
  // The device manager start-up created (none when its creation failed).
  [[nodiscard]] const device::TDevMgr* devMgr() const { return devMgr_.get(); }
  [[nodiscard]] const RunOptions& Options() const { return options_; }
  [[nodiscard]] const platform::MainWindowView& View() const { return view_; }
  [[nodiscard]] const std::string& DetectedDrivesText() const { return detectedDrivesText_; }
  [[nodiscard]] const std::string& AutoCloseTitle() const { return autoCloseTitle_; }
  // An inventory run's account, one line per drive: what an update would do to it (the plan:
  // method, commands or chip operations, time) or why it would not be updated.
  [[nodiscard]] const std::vector<std::string>& PlanLines() const { return planLines_; }
  // The drive access of start-up; null when it could not be created.
  [[nodiscard]] DriveAccess* Access() override { return access_.get(); }
  [[nodiscard]] bool HoldsInstanceLock() const { return instanceLock_ != nullptr; }
  [[nodiscard]] bool Updating() const { return session_.Updating(); }
  [[nodiscard]] bool UpdateDone() const { return session_.UpdateDone(); }
  [[nodiscard]] int RunningWorkers() const { return session_.RunningWorkers(); }
  // The profile file's content as the last session read it.
  [[nodiscard]] const std::vector<std::uint8_t>& ProfileOverride() const {
    return session_.ProfileOverride();
  }
  [[nodiscard]] bool ProfileUsed() const { return session_.ProfileUsed(); }
  // The OEM wizard, while it replaces the window (none otherwise).
  [[nodiscard]] const ui::TMainKV* Wizard() const { return wizard_.get(); }

 private:
  // The steps of start-up that may end it early return false.
  [[nodiscard]] bool CheckBattery();
  void SetCaptions();
  [[nodiscard]] bool ReadCommandLine();
  // Every start-up that decided to quit ends here: its exit code by the end table, then the quit.
  void EndStartup(RunEnd end);
  [[nodiscard]] bool CheckImages();
  [[nodiscard]] bool TakeInstanceLock();
  [[nodiscard]] bool CreateDriveAccess();
  // The drives the drive access found.
  [[nodiscard]] int DrivesFound() const { return access_ ? access_->FoundCount() : 0; }
  [[nodiscard]] bool CheckAdministrator();
  void FillDriveList();
  // The drives found at start-up, by the id the drive list uses.
  [[nodiscard]] std::vector<std::pair<int, const data::DriveEntry*>> PresentDrives();
  [[nodiscard]] int AllowedDriveCount();
  void ContinueAtBoot();
  [[nodiscard]] bool ShowStartupNotice();
  void ReportNoMatch(int drivesFound);
  // No drive may be updated and another program holds one open: says which, ends with a failure.
  void ReportDrivesInUse();
  void CommonEnd();
  // The drives as start-up first listed them, for the result file.
  void NoteDrivesAtStart();
  // The inventory run's end: what an update would do to each drive, and its exit code.
  void EndInventoryRun();
  // The estimate of updating `drive` with the package's image for it.
  [[nodiscard]] UpdatePlan PlanFor(const data::DriveEntry& drive) const;
  // The run's result file, when the command line asks for one.
  // Start-up from the silent adjustments to the common end; the common end (which may start the
  // session) only with `mayStartSession`.
  void ContinueStartup(bool mayStartSession);
  // The "/RESULT=" account of the run as the drive table stands now (ZerdixMain.cpp).
  [[nodiscard]] RunResult CollectRunResult();
  // Writes it to `path`; a failure is said (when messages are allowed) and kept for the front-end.
  bool WriteRunResultFile(const std::string& path, const RunResult& result);

  // What the session reaches of the window (SessionWindow).
  // A message box; while the close timer runs it carries `autoCloseTitle_`.
  platform::MessageAnswer Message(const std::string& caption, const std::string& text,
                                  platform::MessageIcon icon, platform::MessageButtons buttons,
                                  bool topmost) override;
  void StartCloseTimer(const std::string& title) override;
  void StopCloseTimer() override;
  // Messages appear unless a silent run did not ask for them.
  [[nodiscard]] bool MessagesAllowed() const override;
  void Quit() override;
  void Render() override;
  // A text in the package's language.
  [[nodiscard]] std::string Say(ui::TextId id) const;
  void Log(const std::string& text) override { runLog_.Line(text); }
  [[nodiscard]] platform::MainWindowView& WindowView() override { return view_; }
  [[nodiscard]] int ExitCode() const override { return exitCode_; }
  void SetExitCode(int code) override { exitCode_ = code; }
  [[nodiscard]] int DriveOfListRow(int row) const override {
    return driveOfListRow_[static_cast<std::size_t>(row)];
  }
  void RefillDriveList() override { FillDriveList(); }
  void SelectionChanged() override { cboDrivesChange(); }
  [[nodiscard]] device::TDevMgr* DevMgr() override { return devMgr_.get(); }

  // The OEM wizard (WizardHost.cpp): it replaces the window in an interactive run of its edition.
  void OpenWizard();
  void RenderWizard();
  [[nodiscard]] std::string MainCaption() const override { return view_.caption; }
  [[nodiscard]] std::vector<std::string> MainDriveRows() const override { return view_.driveRows; }
  [[nodiscard]] int MainSelectedRow() const override { return view_.selectedRow; }
  void MainSelectRow(int row) override { DriveRowChosen(row); }
  [[nodiscard]] std::string MainOldRevision() const override { return view_.lblOldFW.text; }
  [[nodiscard]] std::string MainNewRevision() const override { return view_.lblNewFW.text; }
  [[nodiscard]] bool MainRevisionsShown() const override { return view_.lblOldFW.visible; }
  [[nodiscard]] bool MainUpdateEnabled() const override { return view_.cmdUpdate.enabled; }
  void MainUpdateClick() override { cmdUpdateClick(true); }
  [[nodiscard]] int MainProgressPercent() const override { return view_.progressPercent; }
  [[nodiscard]] bool MainUpdateFinished() const override { return session_.UpdateDone(); }
  void MainCloseClick() override { cmdCloseClick(); }
  platform::MessageAnswer WizardMessage(const platform::MessageRequest& request) override;
  [[nodiscard]] bool RestartComputer() override;
  bool WriteRunOnce(const std::string& name, const std::string& command) override;
  [[nodiscard]] std::string ProgramPath() const override;
  void StartWizardTimer() override;

  Machine& machine_;
  Package& package_;
  std::vector<std::string> arguments_;
  RunOptions options_;
  const EditionRule* edition_ = nullptr;
  ui::Language language_ = ui::Language::kEnglish;
  int exitCode_ = 0;
  std::string resultFileFailure_;
  std::string autoCloseTitle_;
  std::chrono::milliseconds closeMsgInterval_{2000};
  std::string detectedDrivesText_;
  std::vector<int> drivesInUse_;  // the drives another program held open at the last list fill
  std::array<int, kListRows> driveOfListRow_{};
  bool destroyed_ = false;
  // With each drive's index in the drive table.
  std::vector<std::pair<int, DriveResult>> drivesAtStart_;
  std::vector<std::string> planLines_;
  platform::MainWindowView view_;
  services::OSInfo osInfo_;
  RunLog runLog_;
  std::unique_ptr<platform::InstanceLock> instanceLock_;
  std::unique_ptr<device::TDevMgr> devMgr_;
  std::unique_ptr<DriveAccess> access_;
  std::unique_ptr<ui::TMainKV> wizard_;
  // Last: it ends its drives' workers before the run log and the drive access go.
  UpdateSession session_;
};

}  // namespace zerdix::app
