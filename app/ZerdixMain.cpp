// SPDX-License-Identifier: MIT
#include "app/ZerdixMain.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/BootContinuation.h"
#include "app/CommandLine.h"
#include "app/DriveMatcher.h"
#include "app/ExitCodes.h"
#include "app/UninstallEntry.h"
#include "app/VersionPolicy.h"
#include "ui/Dialogs.h"

namespace zerdix::app {

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::TextColour;

using ui::TextId;
// The access-denied error code of the drive path and of the administrator check.
constexpr std::uint32_t kAccessDenied = 5;

// A design-time text: the same in every language.
std::string Designed(TextId id) {
  return std::string(ui::English(id));
}

platform::MainWindowView DesignedView() {
  platform::MainWindowView view;
  view.caption = Designed(TextId::kDesignedCaption);
  view.label1 = {Designed(TextId::kDesignedLabel1), TextColour::kBlack, true};
  view.cmdUpdate = {Designed(TextId::kDesignedUpdate), true};
  view.cmdClose = {Designed(TextId::kDesignedClose), true};
  view.lblUpdateMsg = {Designed(TextId::kDesignedUpdateMsg), TextColour::kBlack, true};
  view.lblOldFW = {Designed(TextId::kDesignedRevision), TextColour::kNavy, true};
  view.lblTo = {Designed(TextId::kDesignedTo), TextColour::kBlack, true};
  view.lblNewFW = {Designed(TextId::kDesignedRevision), TextColour::kNavy, true};
  view.lblMsg = {Designed(TextId::kDesignedMessage), TextColour::kNavy, true};
  view.progressPercent = 0;
  view.lblPercent = {Designed(TextId::kDesignedPercent), TextColour::kBlack, true};
  return view;
}

// Two names of the same file as far as their text tells ("log.txt", "./log.txt").
bool SamePath(const std::string& a, const std::string& b) {
  return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

}  // namespace

TZerdixMain::TZerdixMain(Machine& machine, Package& package, std::vector<std::string> arguments)
    : machine_(machine),
      package_(package),
      arguments_(std::move(arguments)),
      edition_(&EditionRuleFor(0)),
      view_(DesignedView()),
      osInfo_(machine.system, machine.files),
      runLog_(machine.files, machine.system),
      session_(*this, machine, package, options_, runLog_, this) {}

TZerdixMain::~TZerdixMain() {
  Destroy();
}

// --- Start-up ---------------------------------------------------------------------------------

void TZerdixMain::Start() {
  // 1. The window as designed and the OS services (made by the constructor).
  driveOfListRow_.fill(0);

  // 2-3. Caption, then (once the seal has been checked against the block as stored) the slot table.
  view_.caption = package_.Caption();
  if (!machine_.simulationName.empty()) view_.caption += ui::English(TextId::kSimulatedCaption);

  // 4-5. The package header; the interval of the self-closing messages.
  PackageStatus status;
  if (!package_.ReadHeader(options_, status)) {
    // The package itself is unusable: nothing else can run. Its options cannot be read, so the
    // switches that matter here are taken as given: "/LOG" keeps the log, "/S" shows nothing that
    // would wait for an answer on an unattended PC.
    exitCode_ = 1;
    Render();
    runLog_.Open(LogSwitchGiven(arguments_));
    Log("PKG=0," + status.detail);
    // Neither a silent run nor an inventory run shows anything that waits for an answer.
    if (!SilentSwitchGiven(arguments_) && !CheckSwitchGiven(arguments_)) {
      static_cast<void>(Message(Say(TextId::kErrorCaption), status.detail, MessageIcon::kError,
                                MessageButtons::kOk, true));
    }
    EndStartup(RunEnd::kPackageUnusable);
    return;
  }
  package_.NormaliseSlotTable(options_);
  edition_ = &EditionRuleFor(options_.editionCode);
  language_ = ui::LanguageFromCode(options_.language);
  closeMsgInterval_ = std::chrono::milliseconds(options_.autoCloseSeconds * 1000);
  options_.logEnabled = false;
  options_.powerOption = false;

  // 6-7. The edition's start-up rules and initial exit code.
  if (edition_->uninstallEntry) static_cast<void>(WriteUninstallEntry(machine_.registry));
  exitCode_ = edition_->initialExitCode;
  options_.wrongModelMode = edition_->wrongModelMode;
  if (edition_->resultFile) RemoveResultFile(machine_.files, machine_.system.ProgramFolder());
  Render();

  // 8. Battery.
  if (!CheckBattery()) return;
  // 9-11. Captions, command line, run log.
  SetCaptions();
  const bool goOn = ReadCommandLine();
  runLog_.Open(options_.logEnabled);
  if (!machine_.simulationName.empty()) Log("SIMULATED=" + machine_.simulationName);
  if (goOn) {
    ContinueStartup(true);
    return;
  }
  // A start-up that decided to quit (help, a refused file) still runs to its end, with the rights
  // check, the scan and their log lines, but starts no session, and its exit code is the one its
  // quit decided, whatever the later steps would have set.
  const int decided = exitCode_;
  ContinueStartup(false);
  exitCode_ = decided;
}

void TZerdixMain::ContinueStartup(bool mayStartSession) {
  PackageStatus status;
  // 12. Silent adjustments.
  if (options_.silent) {
    Log("SILENT=1");
    options_.autoStart = true;
    options_.closeWhenDone = true;
    if (!options_.messagesInSilent) {
      options_.allowDowngrade = false;
      options_.checkDiscAndTray = false;
      options_.showRebootDialog = false;
      options_.askOnSameVersion = false;
      options_.showSuccessMessage = false;
    }
  }

  // 13. No image.
  if (!CheckImages()) return;

  // Nothing above touched a drive; a second instance stops here.
  if (!TakeInstanceLock()) return;

  // 14-16. Drive access and the administrator check.
  // A run without drive access or rights ends here: the session would find nothing to update and
  // report success.
  if (!CreateDriveAccess() || !CheckAdministrator()) return;

  // 17-18. Drive list and the allowed count.
  FillDriveList();
  NoteDrivesAtStart();
  if (options_.checkOnly) {
    EndInventoryRun();
    return;
  }
  const int allowed = AllowedDriveCount();
  const int found = DrivesFound();

  // 19. Boot-time continuation when no drive at all was found. Not after a decided quit: it writes
  // to disk and shuts the machine down, which a help request or a refused file never asked for.
  if (found == 0 && options_.bootContinuation && mayStartSession) {
    ContinueAtBoot();
    return;
  }

  if (allowed == 0 && !drivesInUse_.empty()) {
    // A drive held by another program cannot be told apart from one of another model: the run
    // fails and says why instead of calling the drives unsupported.
    ReportDrivesInUse();
    return;
  }
  if (allowed == 0) {
    // 21. Nothing to update.
    ReportNoMatch(found);
    return;
  }

  // 20. At least one drive is allowed.
  if (!package_.DecipherImages(options_, 1, options_.imageCount, status)) {
    static_cast<void>(Message(Say(TextId::kErrorCaption), status.detail, MessageIcon::kError,
                              MessageButtons::kOk, true));
    EndStartup(RunEnd::kImagesUnreadable);
    return;
  }
  if (!ShowStartupNotice()) {
    EndStartup(RunEnd::kNoticeDeclined);
    return;
  }
  view_.closeCommandRemoved = true;
  if (edition_->resultFile && options_.refuseSameVersion && !view_.cmdUpdate.enabled) {
    exitCode_ = 2;
  }
  Log("XF=1");
  Render();

  // 22. Common end.
  if (mayStartSession) CommonEnd();
}

bool TZerdixMain::CheckBattery() {
  if (!options_.checkBattery) return true;
  const auto power = machine_.system.Power();
  if (!power || power->acLineStatus != platform::PowerStatus::kAcOffline ||
      (power->batteryFlag != platform::PowerStatus::kBatteryLow &&
       power->batteryFlag != platform::PowerStatus::kBatteryCritical)) {
    return true;
  }
  // The command line is not read yet, but a silent run shows nothing that waits for an answer: the
  // warning would hold the run until somebody came to close it.
  const bool silentRun = (SilentSwitchGiven(arguments_) && !options_.messagesInSilent) ||
                         CheckSwitchGiven(arguments_);
  if (!silentRun) {
    if (options_.unattendedMessages) StartCloseTimer(Say(TextId::kWarningCaption));
    static_cast<void>(Message(Say(TextId::kWarningCaption), Say(TextId::kLowBattery),
                              MessageIcon::kWarning, MessageButtons::kOk, false));
  }
  EndStartup(RunEnd::kLowBattery);
  return false;
}

void TZerdixMain::SetCaptions() {
  const ui::MainWindowTexts texts = ui::MainWindowCaptions(language_, edition_->startButton);
  view_.label1.text = texts.label1;
  view_.lblUpdateMsg.text = texts.lblUpdateMsg;
  view_.lblTo.text = texts.lblTo;
  view_.lblMsg.text = texts.lblMsg;
  view_.cmdUpdate.caption = texts.cmdUpdate;
  view_.cmdClose.caption = texts.cmdClose;
  view_.japaneseFont = texts.japaneseFont;
  Render();
}

bool TZerdixMain::ReadCommandLine() {
  const CommandLineOutcome outcome =
      ParseCommandLine(arguments_, options_, package_, machine_.files);
  if (outcome.showHelp) {
    static_cast<void>(Message(Say(TextId::kHelpCaption), Say(TextId::kHelp),
                              MessageIcon::kInformation, MessageButtons::kOk, true));
  }
  if (!outcome.quit) return true;
  EndStartup(outcome.showHelp ? RunEnd::kHelp : RunEnd::kRefusedFile);
  return false;
}

void TZerdixMain::EndStartup(RunEnd end) {
  exitCode_ = ExitCodeAfter(end, exitCode_);
  // An inventory run that cannot look at the drives says so with its own code.
  if (CheckSwitchGiven(arguments_) && end != RunEnd::kHelp) {
    exitCode_ = kCheckCannotRun;
  }
  Quit();
}

bool TZerdixMain::CheckImages() {
  if (options_.imageCount != 0) return true;
  Log("BIN=0");
  if (options_.unattendedMessages) StartCloseTimer(Say(TextId::kErrorCaption));
  if (MessagesAllowed()) {
    static_cast<void>(Message(Say(TextId::kErrorCaption), Say(TextId::kNoImage),
                              MessageIcon::kError, MessageButtons::kOk, false));
  }
  EndStartup(RunEnd::kNoImage);
  return false;
}

bool TZerdixMain::TakeInstanceLock() {
  instanceLock_ = machine_.instances.TryAcquire(kApplicationTitle);
  if (instanceLock_) return true;
  // Another instance runs: bring it to the front and leave without a window. The exit code keeps
  // its initial value, as for every start-up that ends early.
  view_.visible = false;
  Render();
  machine_.ui.ActivateOtherInstance(kApplicationTitle);
  EndStartup(RunEnd::kSecondInstance);
  return false;
}

bool TZerdixMain::CreateDriveAccess() {
  view_.lblMsg.text.clear();
  view_.lblPercent.text = "0 %";
  view_.progressPercent = 0;
  Render();

  // The device manager lists the optical drives of the device tree; when it cannot, start-up
  // notes it and goes on without it.
  try {
    devMgr_ = std::make_unique<device::TDevMgr>(device::DevMgrEnvironment{
        machine_.deviceTree, machine_.passThrough, machine_.system, machine_.files, machine_.ui});
    if (!devMgr_->LoadCdromInventory()) Log("DEVMGR=0");
  } catch (const std::exception&) {
    Log("DEVMGR=0");
  }

  std::string problem;
  access_ = app::CreateDriveAccess({machine_, package_, options_, devMgr_.get(), osInfo_.IsNtFamily(),
                               [this](std::string_view line) { runLog_.Line(line); }},
                              problem);
  if (access_) return true;
  if (!problem.empty()) Log(problem);

  Log("DEV=0");
  const std::string caption = Say(TextId::kDeviceFailureCaption);
  if (options_.unattendedMessages) StartCloseTimer(caption);
  if (MessagesAllowed() && !options_.wrongModelMode) {
    static_cast<void>(Message(caption, Say(TextId::kDeviceFailure), MessageIcon::kError,
                              MessageButtons::kOk, false));
  }
  EndStartup(RunEnd::kDeviceFailure);
  return false;
}

bool TZerdixMain::CheckAdministrator() {
  std::uint32_t error = access_->LastError();
  const int skip = options_.skipAdminCheck ? 1 : 0;
  if (osInfo_.IsNtFamily()) {
    Log("os.IsNT() >> bNAdmin=" + std::to_string(skip));
    if (!options_.skipAdminCheck) {
      if (osInfo_.IsAdministrator() == 1) {
        Log("os.IsNT() >> os.IsUserAdmin==TRUE ");
      } else {
        Log("os.IsNT() >> os.IsUserAdmin==FALSE ");
        error = kAccessDenied;
      }
    }
  } else {
    Log("Is NOT NT >> bNAdmin=" + std::to_string(skip));
  }
  if (options_.skipAdminCheck || error != kAccessDenied) return true;

  Log("ADMIN=0");
  if (options_.unattendedMessages) {
    StartCloseTimer(Say(TextId::kAccessDeniedAutoCloseTitle));
  }
  if (MessagesAllowed()) {
    const bool dialog = edition_->accessDenied == AccessDeniedReport::kInvalidUserDialog ||
                        (language_ == ui::Language::kJapanese && !options_.quietAccessDenied);
    if (dialog) {
      ui::TInvalidUser invalidUser(view_.caption);
      invalidUser.SetLanguage(options_.language);
      static_cast<void>(ui::ShowModal(machine_.ui, invalidUser));
    } else if (!options_.quietAccessDenied) {
      static_cast<void>(Message(Say(TextId::kAccessDeniedCaption), Say(TextId::kAccessDenied),
                                MessageIcon::kError, MessageButtons::kOk, false));
    }
  }
  EndStartup(RunEnd::kAccessDenied);
  return false;
}

void TZerdixMain::FillDriveList() {
  const DriveList list = access_->FillDriveList(edition_->listFormat);
  view_.driveRows = list.rows;
  view_.selectedRow = list.selectedRow;
  driveOfListRow_ = list.driveOfListRow;
  detectedDrivesText_ = list.detectedDrivesText;
  drivesInUse_ = list.drivesInUse;
  Render();
  cboDrivesChange();
}

std::vector<std::pair<int, const data::DriveEntry*>> TZerdixMain::PresentDrives() {
  std::vector<std::pair<int, const data::DriveEntry*>> drives;
  const auto add = [&drives](int id, const data::DriveEntry* drive) {
    if (drive != nullptr && drive->present) drives.emplace_back(id, drive);
  };
  if (access_) {
    for (const int id : access_->DriveIds()) add(id, access_->Entry(id));
  }
  return drives;
}

int TZerdixMain::AllowedDriveCount() {
  int allowed = 0;
  for (const auto& [id, drive] : PresentDrives()) {
    if (drive->allowed) ++allowed;
  }
  return allowed;
}

void TZerdixMain::ContinueAtBoot() {
  const BootContinuation outcome =
      ContinueAtNextBoot(package_, options_, machine_.system, machine_.files, osInfo_);
  // Only a flash that is really set for the next boot shuts the machine down; a silent run does
  // so without the message, which nobody would be there to answer.
  const bool arranged = outcome == BootContinuation::kArranged;
  Log(arranged ? "BOOT=1" : "BOOT=0");
  if (MessagesAllowed()) {
    static_cast<void>(Message(Say(TextId::kErrorCaption),
                              Say(arranged ? TextId::kBootContinuation
                                           : TextId::kNoBootContinuation),
                              MessageIcon::kError, MessageButtons::kOk, true));
  }
  if (arranged) static_cast<void>(osInfo_.ShutdownWindows());
  EndStartup(arranged ? RunEnd::kBootContinuation : RunEnd::kNoBootContinuation);
}

bool TZerdixMain::ShowStartupNotice() {
  // A silent run has nobody to answer the notice; it goes on as if it had been accepted.
  if (!MessagesAllowed()) return true;
  const StartupNotice notice = edition_->notice;
  std::string text;
  MessageButtons buttons = MessageButtons::kYesNo;
  bool autoClose = false;
  if ((notice == StartupNotice::kSupportedDrive || notice == StartupNotice::kSupportedDriveYesNo) &&
      (options_.noticeLevel == 1 || options_.noticeLevel == 2)) {
    text = ui::SupportedDriveNotice(language_, package_.DisplayName(), options_.noticeLevel);
    autoClose = options_.unattendedMessages && notice == StartupNotice::kSupportedDrive;
    if (autoClose) buttons = MessageButtons::kOk;
  } else if (notice == StartupNotice::kPreparation && options_.noticeLevel != 0) {
    text = ui::PreparationNotice(language_);
    buttons = MessageButtons::kOkCancel;
  } else {
    return true;
  }
  if (autoClose) StartCloseTimer(Say(TextId::kWarningCaption));
  const MessageAnswer answer =
      Message(Say(TextId::kWarningCaption), text, MessageIcon::kInformation, buttons, true);
  if (autoClose) StopCloseTimer();
  return answer != MessageAnswer::kNo && answer != MessageAnswer::kCancel;
}

void TZerdixMain::ReportNoMatch(int drivesFound) {
  Log("NM=1");
  std::string text;
  switch (edition_->noMatch) {
    case NoMatchReport::kMessageBox:
      text = ui::NoMatchText(language_, package_.DisplayName(), detectedDrivesText_);
      break;
    case NoMatchReport::kNoProperDriveDialog:
      // A silent run shows no dialog: nobody would be there to close it.
      if (MessagesAllowed()) {
        ui::TNoProperDrive noProperDrive(view_.caption);
        noProperDrive.SetLanguage(options_.language);
        static_cast<void>(ui::ShowModal(machine_.ui, noProperDrive));
      }
      break;
    case NoMatchReport::kOemNotice:
    case NoMatchReport::kNothing:
      break;
  }
  exitCode_ = drivesFound > 0 ? 3 : 1;
  if (!edition_->resultFile) {
    if (options_.unattendedMessages) StartCloseTimer(Say(TextId::kErrorCaption));
    if (options_.wrongModelMode) {
      if (edition_->noMatch == NoMatchReport::kOemNotice && MessagesAllowed()) {
        ui::TfrmKvWebSilent notice(ui::English(TextId::kOemWrongModelNotice));
        static_cast<void>(ui::ShowModal(machine_.ui, notice));
      }
    } else if (!text.empty() && MessagesAllowed()) {
      static_cast<void>(Message(Say(TextId::kErrorCaption), text, MessageIcon::kError,
                                MessageButtons::kOk, true));
    }
  }
  Quit();
  view_.borderless = true;
  view_.minimised = true;
  Render();
}

void TZerdixMain::ReportDrivesInUse() {
  std::string names;
  for (const int id : drivesInUse_) {
    const data::DriveEntry* drive = access_->Entry(id);
    if (drive == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += drive->root;
  }
  Log("NM=1,INUSE=" + names);
  exitCode_ = kExitFailed;
  if (MessagesAllowed()) {
    static_cast<void>(Message(Say(TextId::kErrorCaption),
                              ui::Filled(TextId::kDriveInUse, language_, names),
                              MessageIcon::kError, MessageButtons::kOk, true));
  }
  Quit();
  view_.borderless = true;
  view_.minimised = true;
  Render();
}

void TZerdixMain::CommonEnd() {
  if (options_.silent || options_.messagesInSilent || edition_->updateAtEnd) {
    // The update runs by itself with the window hidden: it chooses its drives the automatic way,
    // with that choice's refusals, and ends the run, since nobody could close a hidden window.
    options_.autoStart = true;
    options_.closeWhenDone = true;
    view_.visible = false;
    Render();
    cmdUpdateClick(false);
  }
}

// --- Window events ----------------------------------------------------------------------------

void TZerdixMain::FormShow() {
  // The version labels sit in a row after lblUpdateMsg; placing them is the front-end's part.
  if (options_.autoStart) cmdUpdateClick(false);
  if (edition_ != nullptr && edition_->wizard) OpenWizard();
}

void TZerdixMain::DriveRowChosen(int row) {
  if (row < 0 || row >= static_cast<int>(view_.driveRows.size())) return;
  view_.selectedRow = row;
  cboDrivesChange();
}

void TZerdixMain::cboDrivesChange() {
  if (view_.selectedRow < 0 || !access_) return;
  const int index = driveOfListRow_[static_cast<std::size_t>(view_.selectedRow)];
  const device::DriveEntry* drive = access_->Choose(index);
  if (drive == nullptr) return;

  if (!drive->allowed) {
    Log("CHG:E=0");
    view_.cmdUpdate.enabled = false;
    view_.lblOldFW.visible = view_.lblTo.visible = view_.lblNewFW.visible = false;
    view_.lblUpdateMsg = {Say(TextId::kNotAllowed), TextColour::kMaroon, true};
    if (!session_.UpdateDone()) view_.lblMsg.text.clear();  // no plan for this drive
    Render();
    return;
  }

  Log("CHG:E=1");
  const bool refuseSame = options_.refuseSameVersion && drive->sameVersion;
  const bool startEditionRefuses =
      edition_->startButton && (drive->downgradePermitted != 0 || drive->sameVersion);
  if (refuseSame || startEditionRefuses) {
    view_.cmdUpdate.enabled = false;
    view_.lblOldFW.visible = view_.lblTo.visible = view_.lblNewFW.visible = false;
    view_.lblUpdateMsg = {Say(TextId::kAlreadyLatestFirmware), TextColour::kMaroon, true};
    if (refuseSame) Log("CHG:EQ=1");
    if (!session_.UpdateDone()) view_.lblMsg.text.clear();  // no plan for this drive
    Render();
    return;
  }

  view_.cmdUpdate.enabled = true;
  view_.lblOldFW.visible = view_.lblTo.visible = view_.lblNewFW.visible = true;
  view_.lblUpdateMsg = {Say(TextId::kWillBeUpdatedFrom), TextColour::kBlack, true};
  view_.lblTo.colour = TextColour::kBlack;
  view_.lblNewFW.text = package_.NewRevision(drive->imageIndex + 1u).substr(0, kShortRevisionChars);
  view_.lblOldFW.text =
      std::string(device::FieldText(drive->revision).substr(0, kShortRevisionChars));
  if (options_.longRevisions && access_->ReadsExtendedRevisions()) view_.lblTo.visible = view_.lblNewFW.visible = false;
  // Before the run's update the status line says what the update will do and how long it takes;
  // once an update is done it keeps the display the end of the session left.
  if (!session_.UpdateDone()) {
    const UpdatePlan plan = PlanFor(*drive);
    view_.lblMsg.text = ui::UpdatePlanLine(
        language_, plan.method, plan.chipOperations > 0 ? plan.chipOperations : plan.commands,
        plan.chipOperations > 0, plan.seconds);
  }
  Render();
  const bool autoStart = options_.autoStart;
  options_.autoStart = false;
  FormShow();
  options_.autoStart = autoStart;
}

void TZerdixMain::cmdCloseClick() {
  // The button is disabled while workers run; a close that still arrives then is not obeyed.
  if (session_.RunningWorkers() > 0) return;
  Quit();
}

bool TZerdixMain::CloseQuery() {
  // Closing mid-flash would end the process under a worker writing the drive's flash.
  if (session_.RunningWorkers() > 0) return false;
  Quit();
  return true;
}

std::uint32_t TZerdixMain::PowerBroadcast(std::uint32_t event) {
  if (event != kPowerQuerySuspend && event != kPowerSuspend) return 0;
  return session_.DenySuspend() ? kBroadcastQueryDeny : 0;
}

void TZerdixMain::tmrCloseMsgTimer() {
  StopCloseTimer();
  machine_.ui.CloseWindowTitled(autoCloseTitle_);
}

// --- Destruction --------------------------------------------------------------------------------

void TZerdixMain::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  machine_.ui.StopTimer(platform::TimerId::kTmrCloseMsg);
  machine_.ui.StopTimer(platform::TimerId::kTmr);
  // A worker still writing a drive finishes first: its drive object and image copy stay meanwhile.
  session_.EndDrives();
  // The result file is written on every way the run ends. It is collected while the drive objects
  // still hold the table the session re-read. One named like the run log is written after the log
  // is closed, so it holds the JSON alone (it replaces that log).
  const std::string resultPath = ResultFileSwitch(arguments_);
  std::optional<RunResult> result;
  if (!resultPath.empty()) result = CollectRunResult();
  access_.reset();
  const bool resultIsLog = result && SamePath(resultPath, RunLog::kFileName);
  if (result && !resultIsLog && !WriteRunResultFile(resultPath, *result)) {
    Log("RESULT=0");
  }
  runLog_.Close(exitCode_);
  if (result && resultIsLog && !WriteRunResultFile(resultPath, *result)) {
    // The log is closed but whole (a failed write changes nothing): the line goes after its end.
    if (auto log = machine_.files.OpenForAppend(RunLog::kFileName)) {
      static_cast<void>(log->WriteLine("RESULT=0 \n"));
    }
  }
  // The process ends right after; another instance may start from here on.
  instanceLock_.reset();
  if (edition_->resultFile &&
      !WriteResultFile(machine_.files, machine_.system.ProgramFolder(), exitCode_)) {
    const std::string path = machine_.files.Join(machine_.system.ProgramFolder(), "setup.log");
    static_cast<void>(machine_.ui.ShowMessage(
        {Say(TextId::kErrorCaption), ui::Filled(TextId::kCannotCreateFile, language_, path),
         MessageIcon::kError, MessageButtons::kOk, false}));
  }
}

// --- The result file ------------------------------------------------------------------------------

namespace {

// An identification field without the blanks that pad it.
std::string Unpadded(std::string_view field) {
  const auto end = field.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1));
}

std::string RevisionText(const device::DriveEntry& drive, bool longRevisions) {
  return Unpadded(longRevisions ? device::FieldText(drive.extendedRevision)
                                : device::FieldText(drive.revision));
}

}  // namespace

void TZerdixMain::NoteDrivesAtStart() {
  drivesAtStart_.clear();
  for (const auto& [id, drive] : PresentDrives()) {
    DriveResult result;
    result.address = std::to_string(drive->adapter) + "-" + std::to_string(drive->path) + "-" +
                     std::to_string(drive->target) + "-" + std::to_string(drive->lun);
    result.root = drive->root;
    result.vendor = Unpadded(device::FieldText(drive->vendor));
    result.product = Unpadded(device::FieldText(drive->product));
    result.revisionBefore = RevisionText(*drive, options_.longRevisions);
    result.revisionAfter = result.revisionBefore;
    result.outcome = drive->allowed ? DriveOutcome::kNotChosen : DriveOutcome::kNotSupported;
    if (std::find(drivesInUse_.begin(), drivesInUse_.end(), id) != drivesInUse_.end()) {
      result.outcome = DriveOutcome::kInUse;
      result.reason = DriveInUseReason();
    }
    drivesAtStart_.emplace_back(id, std::move(result));
  }
}

RunResult TZerdixMain::CollectRunResult() {
  RunResult result;
  result.programVersion = std::string(ProgramVersion());
  result.packageTitle = package_.Title();
  result.packageVersion = package_.VersionText();
  result.packageDisplayName = package_.DisplayName();
  result.edition = options_.editionCode;
  result.codePage = TextCodePage(options_.language);
  result.simulation = machine_.simulationName;
  result.exitCode = exitCode_;
  const auto& fates = session_.DriveFates();
  for (const auto& [index, atStart] : drivesAtStart_) {
    DriveResult entry = atStart;
    // The drive table as the end of the session re-read it.
    const data::DriveEntry* drive = access_ ? access_->Entry(index) : nullptr;
    if (drive != nullptr && drive->present) {
      entry.revisionAfter = RevisionText(*drive, options_.longRevisions);
    }
    if (const auto fate = fates.find(index); fate != fates.end()) {
      entry.resultCode = fate->second.result;
      entry.imageModel = fate->second.imageModel;
      if (fate->second.result) {
        entry.outcome = *fate->second.result == 0 ? DriveOutcome::kUpdated : DriveOutcome::kFailed;
        // The low-level engines read every chunk back as they write it.
        if (entry.outcome == DriveOutcome::kUpdated) entry.verified = !fate->second.unverified;
        if (fate->second.openError != 0) entry.reason = OpenFailureReason(fate->second.openError);
      } else if (fate->second.refused) {
        entry.outcome = DriveOutcome::kRefused;
      }
    }
    result.drives.push_back(std::move(entry));
  }
  return result;
}

bool TZerdixMain::WriteRunResultFile(const std::string& path, const RunResult& result) {
  if (WriteRunResult(machine_.files, path, result)) return true;
  resultFileFailure_ = path;
  if (MessagesAllowed()) {
    static_cast<void>(machine_.ui.ShowMessage(
        {Say(TextId::kErrorCaption), ui::Filled(TextId::kCannotCreateFile, language_, path),
         MessageIcon::kError, MessageButtons::kOk, false}));
  }
  return false;
}

// --- Helpers ------------------------------------------------------------------------------------

std::string TZerdixMain::Say(ui::TextId id) const {
  return std::string(ui::Text(id, language_));
}

MessageAnswer TZerdixMain::Message(const std::string& caption, const std::string& text,
                                   MessageIcon icon, MessageButtons buttons, bool topmost) {
  return machine_.ui.ShowMessage({caption, text, icon, buttons, topmost});
}

void TZerdixMain::StartCloseTimer(const std::string& title) {
  autoCloseTitle_ = title;
  machine_.ui.StartTimer(platform::TimerId::kTmrCloseMsg, closeMsgInterval_,
                         [this] { tmrCloseMsgTimer(); });
}

void TZerdixMain::StopCloseTimer() {
  machine_.ui.StopTimer(platform::TimerId::kTmrCloseMsg);
}

bool TZerdixMain::MessagesAllowed() const {
  if (options_.checkOnly) return false;
  return !options_.silent || options_.messagesInSilent;
}

void TZerdixMain::Quit() {
  machine_.ui.Quit();
}

void TZerdixMain::Render() {
  machine_.ui.Render(view_);
}

}  // namespace zerdix::app
