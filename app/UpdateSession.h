// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DriveAccess.h"
#include "app/EditionRules.h"
#include "app/Machine.h"
#include "app/Package.h"
#include "app/Parser.h"
#include "app/RunLog.h"
#include "app/RunLogSink.h"
#include "app/RunOptions.h"
#include "app/ThreadParameter.h"
#include "device/AtapiDevice.h"
#include "device/TDevMgr.h"
#include "platform/Ui.h"
#include "ui/Texts.h"

namespace zerdix::app {


// What the update session needs of the main window: its view, its run log, its message boxes with
// their close timer, its exit code and drive list, and the drive-access object of start-up.
class SessionWindow {
 public:
  [[nodiscard]] virtual platform::MainWindowView& WindowView() = 0;
  virtual void Render() = 0;
  virtual void Log(const std::string& text) = 0;
  [[nodiscard]] virtual int ExitCode() const = 0;
  virtual void SetExitCode(int code) = 0;
  // A message box; it carries the close timer's title while StartCloseTimer's timer runs.
  virtual platform::MessageAnswer Message(const std::string& caption, const std::string& text,
                                          platform::MessageIcon icon,
                                          platform::MessageButtons buttons, bool topmost) = 0;
  virtual void StartCloseTimer(const std::string& title) = 0;
  virtual void StopCloseTimer() = 0;
  [[nodiscard]] virtual bool MessagesAllowed() const = 0;
  virtual void Quit() = 0;
  // The drive table's index of the drive shown in list row `row`.
  [[nodiscard]] virtual int DriveOfListRow(int row) const = 0;
  // Lists the drives again as start-up did; runs the selection handler for the chosen row.
  virtual void RefillDriveList() = 0;
  virtual void SelectionChanged() = 0;
  // The drive access of start-up.
  [[nodiscard]] virtual DriveAccess* Access() = 0;
  // The device manager start-up created; none when its creation failed.
  [[nodiscard]] virtual device::TDevMgr* DevMgr() = 0;

 protected:
  ~SessionWindow() = default;
};

// One drive being updated. Its worker uses the drive object, the image copy and the record, so
// the three live exactly as long as the worker: ending the record joins the worker first.
struct DriveUpdate {
  DriveUpdate() = default;
  ~DriveUpdate();
  DriveUpdate(const DriveUpdate&) = delete;
  DriveUpdate& operator=(const DriveUpdate&) = delete;

  int driveIndex = 0;  // in the drive table of start-up
  std::unique_ptr<device::AtapiDevice> drive;
  std::vector<std::uint8_t> imageCopy;
  std::string expectedRevision;
  _STRUCT_THREAD_PARAMETER record{};
  std::unique_ptr<Parser> worker;
  // The system error of the update's own open of the drive; 0 when it opened.
  std::uint32_t openError = 0;
  bool refusedForModel = false;  // its image is another model's: no worker was made
  // Matching found the drive to be one the package may update: it may be sent vendor commands.
  bool packageDrive = false;
};

// The update session of the main window: the drive choice, the prompts, the disc and tray checks,
// one record per drive being updated (its own drive object, image copy and worker), the progress
// display, the end handler that checks the results and, as its last phase, the post-update actions.
class UpdateSession final : private PathSteps {
 public:
  // `mainForm` is only handed on to the workers' records.
  UpdateSession(SessionWindow& window, Machine& machine, Package& package, RunOptions& options,
                RunLog& runLog, TZerdixMain* mainForm);
  // Ends every drive's record (a running worker first finishes).
  ~UpdateSession();
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  // The update action (cmdUpdateClick); `fromButton` is false when start-up runs it.
  void Begin(bool fromButton);
  // The progress timer's tick (tmr, 100 ms, command path only).
  void ProgressTick();
  // A worker ended; on the main thread. The last one ends the session.
  void WorkerFinished();
  // A suspend was asked for: true when the session denies it (the notice shows once).
  [[nodiscard]] bool DenySuspend();
  // Ends every drive's record: waits for its worker, then releases it with the drive object and
  // image copy.
  void EndDrives();

  [[nodiscard]] bool Updating() const { return updating_; }
  [[nodiscard]] bool UpdateDone() const { return updateDone_; }
  [[nodiscard]] int RunningWorkers() const { return runningWorkers_; }
  [[nodiscard]] const std::vector<std::uint8_t>& ProfileOverride() const {
    return profileOverride_;
  }
  [[nodiscard]] bool ProfileUsed() const { return profileUsed_; }

  // What the run's sessions did to a drive of start-up's drive table: refused it during the
  // automatic choice, or ran a worker for it that ended with `result`; `unverified`: the worker
  // reported success without reading the flash back.
  struct DriveFate {
    bool refused = false;
    std::optional<int> result;
    bool unverified = false;
    // The system error of the open that failed when the update's drive object opened the drive;
    // 0 when it opened.
    std::uint32_t openError = 0;
    // Set when the image's own identification names another model than the drive's ("VENDOR
    // PRODUCT" of the image), whether it was written (a sealed slot record allowed it) or refused.
    std::string imageModel;
  };
  // By the drive's index in start-up's drive table; drives no session touched are absent.
  [[nodiscard]] const std::map<int, DriveFate>& DriveFates() const { return fates_; }

  // The most of the profile file that is read, and the least that is used.
  static constexpr std::size_t kProfileOverrideBytes = 16384;
  static constexpr std::size_t kProfileUsedAbove = 1024;

 private:
  // B: the drive choice; false when the session ends there. The drive access runs the steps of
  // its path (PathSteps): the command path's here, the low-level paths' in
  // UpdateSessionLowLevel.cpp.
  [[nodiscard]] bool ChooseAutomatically(CommandPathAccess& access) override;
  [[nodiscard]] bool ChooseAutomatically(LowLevelPath& access) override;
  void TakeChosenDrive(CommandPathAccess& access, int id) override;
  void TakeChosenDrive(LowLevelPath& access, int id) override;
  [[nodiscard]] bool PrepareDrive(CommandPathAccess& access, DriveUpdate& update) override;
  [[nodiscard]] bool PrepareDrive(LowLevelPath& access, DriveUpdate& update) override;
  [[nodiscard]] DriveAccess& Access() { return *window_.Access(); }
  [[nodiscard]] bool ChooseSelectedDrive();
  [[nodiscard]] bool PromptCondition(const device::DriveEntry& drive) const;
  // The latest-firmware prompt (TShowMsg); with `autoClose` it closes itself and counts as
  // `autoAnswer`.
  [[nodiscard]] bool LatestFirmwarePrompt(bool autoClose, bool autoAnswer);
  // `scan` is the window's drive object: it lets go of its drive first (a drive opens
  // exclusively).
  [[nodiscard]] bool AddUpdateDrive(device::AtapiDevice& scan, int driveIndex,
                                    device::LogSink* log);
  // AddUpdateDrive in its two steps: the drive object (which scans the drives as it is made), then
  // its download settings and the opening of its drive.
  DriveUpdate& NewUpdateDrive(device::AtapiDevice& scan, int driveIndex, device::LogSink* log);
  [[nodiscard]] bool OpenUpdateDrive(DriveUpdate& update);
  void NothingChosenEnd(int exitBefore);
  // Copies image `imageNumber` for the drive, notes the revision it brings and returns its
  // scramble byte.
  [[nodiscard]] int TakeImageCopy(DriveUpdate& update, std::size_t imageNumber);
  // The worker's record fields both paths fill the same way, from the image copy and the options.
  void FillRecord(DriveUpdate& update, std::size_t imageNumber, int scrambleByte);
  [[nodiscard]] bool HandleDiscAndTray(DriveUpdate& update, std::size_t image,
                                       const device::DriveEntry& entry);
  void ClearDiscLoop(DriveUpdate& update, bool once);
  void ReadProfileFile(_STRUCT_THREAD_PARAMETER& record);
  void StartWorker(DriveUpdate& update);
  void ResumeWorkers();
  void SetStatus(const std::string& text);
  void ReidentifyDrives();
  void ReportFailure(const std::string& report);

  // The kernel-driver and port-I/O paths (UpdateSessionLowLevel.cpp).
  // The drive `id` of the low-level path becomes the session's one drive.
  void AddLowLevelDrive(int id);
  // A newer or same-version drive the package does not let the session flash: false, with the
  // refusal logged and its exit code set.
  [[nodiscard]] bool LowLevelRefuses(const device::DriveEntry& entry);
  // Compares image n's own identification with the drive's before anything is written
  // (UpdateSessionModel.cpp): false, logged ("XM=0"), said and counted as a failed update when the
  // image is another model's and no sealed slot record allows it; an allowed one is logged "XM=1".
  [[nodiscard]] bool ImageModelAllows(DriveUpdate& update, std::size_t n,
                                      const device::DriveEntry& entry);
  // The engines' callbacks, carried to the main thread.
  void LowLevelProgress(int percent);
  void LowLevelMessage(const std::string& text);

  // The post-update actions (PostUpdate.cpp).
  void SuccessHandling();
  void DisplayReset();
  void RestartHandlingR1();
  void RestartHandlingR2();
  void CommonEndAfterUpdate();
  void WaitSeconds(double seconds);

  // A status line or message box text in the package's language.
  [[nodiscard]] std::string Say(ui::TextId id) const;
  // TfrmKvWebSilent, English in every language.
  void ShowOemNotice(ui::TextId message);

  [[nodiscard]] const EditionRule& Edition() const { return EditionRuleFor(options_.editionCode); }
  [[nodiscard]] ui::Language Language() const { return ui::LanguageFromCode(options_.language); }
  [[nodiscard]] device::LogSink* RunLogFile() { return runLog_.IsOpen() ? &runLogSink_ : nullptr; }

  SessionWindow& window_;
  Machine& machine_;
  Package& package_;
  RunOptions& options_;
  RunLog& runLog_;
  RunLogSink runLogSink_;
  TZerdixMain* mainForm_;

  std::vector<std::unique_ptr<DriveUpdate>> drives_;
  int runningWorkers_ = 0;
  bool updating_ = false;
  bool updateDone_ = false;
  bool allSucceeded_ = false;
  bool restartClass_ = false;
  bool choiceRefused_ = false;  // the choice refused a drive and set its exit code
  int choiceRefusalCode_ = 0;   // the code the choice's last refusal set
  bool modelRefused_ = false;   // a drive was not written: its image is another model's
  bool powerNoticeShown_ = false;
  int progressMaximum_ = 100;
  int progressPosition_ = 0;
  bool profileUsed_ = false;
  std::vector<std::uint8_t> profileOverride_;
  std::map<int, DriveFate> fates_;
};

}  // namespace zerdix::app
