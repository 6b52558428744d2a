// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/EditionRules.h"
#include "app/Machine.h"
#include "app/Package.h"
#include "app/Parser.h"
#include "app/RunLog.h"
#include "app/RunLogSink.h"
#include "app/RunOptions.h"
#include "device/AtapiDevice.h"
#include "device/TDevMgr.h"
#include "platform/SingleInstance.h"
#include "platform/Ui.h"
#include "services/OSInfo.h"
#include "ui/Texts.h"

namespace zerdix::app {

// The application title: the name of the single-instance lock and what a second instance looks for.
inline constexpr char kApplicationTitle[] = "Zerdix";

// The main window's logic. It owns the run's option set, the exit code, the run log, the OS
// services and the drive-access object, and shows everything through the UI seam's view, message
// boxes and dialogs; a front-end only renders it. Start() runs the start-up sequence; Destroy() is
// the window's destruction (end line of the run log, result file).
class TZerdixMain final : public platform::MainWindowEvents {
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
  [[nodiscard]] bool WorkRunning() const override { return runningWorkers_ > 0; }
  void cboDrivesChange();
  // The update action; `fromButton` is false when start-up runs it without a sender.
  void cmdUpdateClick(bool fromButton);
  void cmdCloseClick();
  void tmrCloseMsgTimer();
  // The progress timer `tmr` (100 ms) of the command path.
  void tmrTimer();
  // A worker ended; runs on the main thread (the worker posts it there).
  void WorkerFinished();

  // The suspend-query and suspend events of the power broadcast, and the answer that denies them.
  static constexpr std::uint32_t kPowerQuerySuspend = 0;
  static constexpr std::uint32_t kPowerSuspend = 4;
  static constexpr std::uint32_t kBroadcastQueryDeny = 0x424D5144;
  // The most of the profile file that is read, and the least that is used.
  static constexpr std::size_t kProfileOverrideBytes = 16384;
  static constexpr std::size_t kProfileUsedAbove = 1024;

  // State, for the front-ends and the tests.
  [[nodiscard]] int exitCode() const { return exitCode_; }
  // The device manager start-up created (none when its creation failed).
  [[nodiscard]] const device::TDevMgr* devMgr() const { return devMgr_.get(); }
  [[nodiscard]] const RunOptions& Options() const { return options_; }
  [[nodiscard]] const platform::MainWindowView& View() const { return view_; }
  [[nodiscard]] const std::string& DetectedDrivesText() const { return detectedDrivesText_; }
  [[nodiscard]] const std::string& AutoCloseTitle() const { return autoCloseTitle_; }
  [[nodiscard]] device::AtapiDevice* Atapi() { return atapi_.get(); }
  [[nodiscard]] bool HoldsInstanceLock() const { return instanceLock_ != nullptr; }
  [[nodiscard]] bool Updating() const { return updating_; }
  [[nodiscard]] bool UpdateDone() const { return updateDone_; }
  [[nodiscard]] int RunningWorkers() const { return runningWorkers_; }
  // The profile file's content as the last session read it.
  [[nodiscard]] const std::vector<std::uint8_t>& ProfileOverride() const {
    return profileOverride_;
  }
  [[nodiscard]] bool ProfileUsed() const { return profileUsed_; }

 private:
  // The steps of start-up that may end it early return false.
  [[nodiscard]] bool CheckBattery();
  void SetCaptions();
  void ReadCommandLine();
  [[nodiscard]] bool CheckImages();
  [[nodiscard]] bool TakeInstanceLock();
  [[nodiscard]] bool CreateDriveAccess();
  [[nodiscard]] bool CheckAdministrator();
  void FillDriveList();
  [[nodiscard]] int AllowedDriveCount();
  void ContinueAtBoot();
  [[nodiscard]] bool ShowStartupNotice();
  void ReportNoMatch(int drivesFound);
  void CommonEnd();

  // The update session (UpdateSession.cpp).
  // B: the drive choice; false when the session ends there.
  [[nodiscard]] bool ChooseOnLowLevelPath();
  [[nodiscard]] bool ChooseOnCommandPath();
  [[nodiscard]] bool ChooseSelectedDrive();
  [[nodiscard]] bool PromptCondition(const device::DriveEntry& drive) const;
  // The latest-firmware prompt (TShowMsg); with `autoClose` it closes itself and counts as
  // `autoAnswer`.
  [[nodiscard]] bool LatestFirmwarePrompt(bool autoClose, bool autoAnswer);
  [[nodiscard]] bool AddUpdateDrive(int driveIndex, device::LogSink* log);
  // D and E for chosen drive `d`: false when the session stops.
  [[nodiscard]] bool PrepareDrive(int d);
  [[nodiscard]] bool HandleDiscAndTray(int d, std::size_t image, const device::DriveEntry& entry);
  void ClearDiscLoop(device::AtapiDevice& drive, bool edition10, _STRUCT_THREAD_PARAMETER& record);
  void ReadProfileFile(_STRUCT_THREAD_PARAMETER& record);
  [[nodiscard]] bool StartWorker(int d);
  void ResumeWorkers();
  void SetStatus(const std::string& text);
  void ReidentifyDrives();
  void ReportFailure(const std::string& report);

  // The post-update actions (PostUpdate.cpp).
  void SuccessHandling();
  void DisplayReset();
  void RestartHandlingR1();
  void RestartHandlingR2();
  void CommonEndAfterUpdate();
  void WaitSeconds(double seconds);

  // Shows a message box; with `autoClose` the box carries `autoCloseTitle_` and tmrCloseMsg runs
  // while it is open.
  platform::MessageAnswer Message(const std::string& caption, const std::string& text,
                                  platform::MessageIcon icon, platform::MessageButtons buttons,
                                  bool topmost);
  void StartCloseTimer(const std::string& title);
  void StopCloseTimer();
  // Messages appear unless a silent run did not ask for them.
  [[nodiscard]] bool MessagesAllowed() const;
  void Quit();
  void Render();
  void Log(const std::string& text) { runLog_.Line(text); }

  Machine& machine_;
  Package& package_;
  std::vector<std::string> arguments_;
  RunOptions options_;
  const EditionRule* edition_ = nullptr;
  ui::Language language_ = ui::Language::kEnglish;
  int exitCode_ = 0;
  std::string autoCloseTitle_;
  std::chrono::milliseconds closeMsgInterval_{2000};
  std::string detectedDrivesText_;
  std::array<int, kListRows> driveOfListRow_{};
  std::array<std::vector<std::uint8_t>, kListRows> imageCopies_;
  bool updating_ = false;
  bool powerNoticeShown_ = false;
  // The session.
  int drivesToUpdate_ = 0;
  int runningWorkers_ = 0;
  bool allSucceeded_ = false;
  bool updateDone_ = false;
  bool restartClass_ = false;
  bool choiceRefused_ = false;  // the choice refused a drive and set its exit code
  bool profileUsed_ = false;
  int progressMaximum_ = 100;
  int progressPosition_ = 0;
  std::vector<std::uint8_t> profileOverride_;
  std::array<int, kListRows> driveOfUpdate_{};  // the start-up table's index of each chosen drive
  std::array<std::unique_ptr<device::AtapiDevice>, kListRows> updateDrives_;
  std::array<std::unique_ptr<Parser>, kListRows> workers_;
  std::array<_STRUCT_THREAD_PARAMETER, kListRows> records_{};
  std::array<std::string, kListRows> expectedRevisions_;
  std::unique_ptr<RunLogSink> runLogSink_;
  bool destroyed_ = false;
  platform::MainWindowView view_;
  services::OSInfo osInfo_;
  RunLog runLog_;
  std::unique_ptr<platform::InstanceLock> instanceLock_;
  std::unique_ptr<device::TDevMgr> devMgr_;
  std::unique_ptr<device::AtapiDevice> atapi_;
};

}  // namespace zerdix::app
