// SPDX-License-Identifier: MIT
#include "app/UpdateSession.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "app/CommandPathAccess.h"
#include "app/ExitCodes.h"
#include "app/VersionPolicy.h"
#include "platform/AsciiText.h"
#include "services/HiTimer.h"
#include "ui/Dialogs.h"

namespace zerdix::app {

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::TextColour;

constexpr char kProfileFileName[] = "xprofile.bin";
constexpr auto kProgressTick = std::chrono::milliseconds(100);
constexpr int kDotsCycle = 10;
// Waits of the session, in seconds.
constexpr int kDiscReadySeconds = 120;
constexpr double kEjectSettleSeconds = 3.5;
constexpr double kFailureReportDelaySeconds = 1.0;
// Background format: status 2 is running; further stop requests after the first.
constexpr int kBackgroundFormatRunning = 2;
constexpr int kBackgroundFormatStopRetries = 10;

std::string ShortRevision(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kShortRevisionChars)));
}

}  // namespace

UpdateSession::UpdateSession(SessionWindow& window, Machine& machine, Package& package,
                             RunOptions& options, RunLog& runLog, TZerdixMain* mainForm)
    : window_(window),
      machine_(machine),
      package_(package),
      options_(options),
      runLog_(runLog),
      runLogSink_(runLog),
      mainForm_(mainForm) {}

UpdateSession::~UpdateSession() {
  EndDrives();
}

DriveUpdate::~DriveUpdate() {
  if (worker) worker->Join();
  worker.reset();
}

void UpdateSession::EndDrives() {
  // Each record joins its worker before its drive object and image copy go.
  drives_.clear();
  runningWorkers_ = 0;
}

// --- A. Start of a session ----------------------------------------------------------------------

void UpdateSession::Begin(bool fromButton) {
  // A second press while workers run would start a second flash of the same drive.
  if (runningWorkers_ > 0) return;
  static_cast<void>(fromButton);
  drives_.clear();
  options_.updateBootFirmware = options_.updateBootFirmwareDefault;
  const int exitBefore = window_.ExitCode();
  choiceRefused_ = false;
  choiceRefusalCode_ = 0;
  modelRefused_ = false;
  platform::MainWindowView& view = window_.WindowView();

  bool go = false;
  if (options_.autoStart) {
    view.cmdUpdate.enabled = false;
    window_.Render();
    go = Access().ChooseAutomatically(*this);
  } else {
    go = ChooseSelectedDrive();
  }
  if (!go) return;

  // C. After the choice.
  runningWorkers_ = 0;
  if (drives_.empty()) {
    NothingChosenEnd(exitBefore);
    return;
  }
  if (Edition().warningBeforeUpdate && !options_.autoStart) {
    ui::TfrmWarning warning;
    std::uint8_t answer = 0;
    warning.SetAnswer(&answer);
    static_cast<void>(ui::ShowModal(machine_.ui, warning));
    if (answer != 1) {
      drives_.clear();
      return;
    }
  }
  window_.Log("PP=1");

  // D. Each chosen drive in order.
  for (const auto& update : drives_) {
    if (!Access().PrepareDrive(*this, *update)) break;
  }

  if (runningWorkers_ > 0) {
    progressMaximum_ = Access().ProgressMaximum();
    progressPosition_ = 0;
    view.progressPercent = 0;
    if (Access().ProgressByTimer())
      machine_.ui.StartTimer(platform::TimerId::kTmr, kProgressTick, [this] { ProgressTick(); });
    view.cmdUpdate.enabled = false;
    view.cmdClose.enabled = false;
    view.driveListEnabled = false;
    view.lblMsg.colour = TextColour::kMaroon;
    window_.Render();
    ResumeWorkers();
  } else {
    // No worker runs (every drive stopped before its worker): nothing will end the session.
    updating_ = false;
    // A drive refused for its image's model is a failed update, whatever was refused before.
    if (modelRefused_) window_.SetExitCode(kExitFailed);
    // A hidden window has nobody to close it: the run ends here.
    if (!view.visible) window_.Quit();
  }
}

void UpdateSession::NothingChosenEnd(int exitBefore) {
  window_.Log("UP:E=0");
  switch (Edition().nothingChosen) {
    case NothingChosen::kWrongModelNotice:
      if (window_.MessagesAllowed()) ShowOemNotice(ui::TextId::kOemWrongModelNotice);
      [[fallthrough]];
    case NothingChosen::kWrongModel:
      window_.SetExitCode(kExitWrongModel);
      break;
    case NothingChosen::kExitCodeAsBefore:
      // A drive refused during the choice keeps its refusal code here too.
      if (!choiceRefused_) window_.SetExitCode(exitBefore);
      break;
    case NothingChosen::kSuccessUnlessRefused:
      // A drive refused during the choice keeps its refusal code: a run that updated nothing
      // must not report success to the deployment tool.
      if (!choiceRefused_) window_.SetExitCode(kExitSuccess);
      break;
  }
  if (options_.closeWhenDone) {
    window_.Quit();
    window_.WindowView().borderless = true;
    window_.WindowView().minimised = true;
    window_.Render();
  }
}

// --- B. The drive choice ------------------------------------------------------------------------

bool UpdateSession::PromptCondition(const device::DriveEntry& drive) const {
  return (drive.downgradePermitted != 0 && options_.allowDowngrade) ||
         (drive.sameVersion && options_.askOnSameVersion);
}

bool UpdateSession::LatestFirmwarePrompt(bool autoClose, bool autoAnswer) {
  ui::TShowMsg prompt;
  prompt.SetMessage(options_.language, ShowMsgEditionOf(Edition()));
  // Closing the prompt without a button leaves the answer as preset here.
  std::uint8_t answer = autoClose && autoAnswer ? 1 : 0;
  prompt.SetAnswer(&answer);
  if (autoClose) {
    // Nobody is there to answer: the buttons are hidden and the close timer ends the prompt.
    prompt.HideButtons();
    window_.StartCloseTimer(prompt.Request().caption);
  }
  static_cast<void>(ui::ShowModal(machine_.ui, prompt));
  if (autoClose) window_.StopCloseTimer();
  return answer == 1;
}

bool UpdateSession::AddUpdateDrive(device::AtapiDevice& scan, int driveIndex,
                                   device::LogSink* log) {
  return OpenUpdateDrive(NewUpdateDrive(scan, driveIndex, log));
}

DriveUpdate& UpdateSession::NewUpdateDrive(device::AtapiDevice& scan, int driveIndex,
                                           device::LogSink* log) {
  // A drive opens exclusively (on Linux a second open of a CD/DVD device is refused while one is
  // held), so the window's drive object lets go of the drive it holds before the update's own drive
  // object scans and opens it. The window opens it again when it next needs it.
  const device::DriveEntry* matched = scan.DeviceEntry(driveIndex);
  const bool packageDrive = matched != nullptr && matched->allowed;
  scan.CloseDrive();
  // Its scan opens every drive: the unlock goes only to the drive it updates, once it is open.
  const device::AtapiEnvironment environment{machine_.passThrough, machine_.system, machine_.clock,
                                             platform::NoMessages(), /*unlockOnOpen=*/false};
  auto update = std::make_unique<DriveUpdate>();
  // The drive object scans the drives as it is made; with a command log its scan lines go there.
  if (options_.longRevisions) {
    update->drive = std::make_unique<device::AtapiDevice>(
        environment, device::AtapiDevice::kExtendedRevisionMode);
  } else {
    update->drive = std::make_unique<device::AtapiDevice>(environment, log);
  }
  update->driveIndex = driveIndex;
  update->packageDrive = packageDrive;
  drives_.push_back(std::move(update));
  return *drives_.back();
}

bool UpdateSession::OpenUpdateDrive(DriveUpdate& update) {
  if (const auto chunk = package_.ChunkSize()) update.drive->SetDownloadSettings({.chunkSize = *chunk});
  if (update.drive->OpenDrive(update.driveIndex)) {
    if (update.packageDrive) VersionPolicy::PrepareVendorCommands(*update.drive);
    return true;
  }
  // A drive the update's own scan did not find counts as gone.
  update.openError = update.drive->DeviceEntry(update.driveIndex) != nullptr
                         ? update.drive->LastOpenError()
                         : platform::kErrorFileNotFound;
  if (update.openError == 0) update.openError = platform::kErrorIoDevice;
  return false;
}

bool UpdateSession::ChooseAutomatically(CommandPathAccess& access) {
  device::AtapiDevice& scan = access.Scan();
  platform::MainWindowView& view = window_.WindowView();
  VersionPolicy policy(scan, package_, options_);
  for (std::size_t row = 0; row < view.driveRows.size(); ++row) {
    const int index = window_.DriveOfListRow(static_cast<int>(row));
    device::DriveEntry* entry = scan.DeviceEntry(index);
    // A drive the package may not update is passed over before anything is sent to it: the model
    // rules' vendor commands are for the package's drives only.
    if (entry == nullptr || !entry->present || !entry->allowed) continue;
    if (!scan.OpenDrive(index)) continue;
    VersionPolicy::PrepareVendorCommands(scan);
    const bool customerOk = options_.skipCustomerRule || policy.CustomerCodeRule(entry->imageIndex);
    if (!customerOk || !policy.ModelRule(entry->imageIndex)) continue;
    // A drive newer than the package's image is downgraded only where the package allows it (or
    // the flash is forced), silent or not; a skipped drive is a refusal, never a success.
    if (entry->driveNewer && !options_.allowDowngrade && !options_.forceFlash) {
      window_.SetExitCode(Edition().newerDriveExitCode != kExitCodeUnchanged
                              ? Edition().newerDriveExitCode
                              : Edition().sameVersionExitCode);
      choiceRefused_ = true;
      choiceRefusalCode_ = window_.ExitCode();
      fates_[index].refused = true;
      continue;
    }
    if (window_.MessagesAllowed() && PromptCondition(*entry)) {
      const bool yes = LatestFirmwarePrompt(options_.unattendedMessages, options_.forceFlash);
      if (!yes) {
        if (options_.unattendedMessages) {
          fates_[index].refused = true;
          continue;
        }
        window_.Quit();
        return false;
      }
    }
    if (!entry->present || !entry->allowed) continue;
    if (options_.refuseSameVersion) {
      if (entry->sameVersion) {
        window_.Log("UP:NA=1");
        window_.SetExitCode(Edition().sameVersionExitCode);
        choiceRefused_ = true;
        choiceRefusalCode_ = window_.ExitCode();
        fates_[index].refused = true;
        continue;
      }
    } else {
      window_.Log("UP:NA=0");
    }
    // A drive that cannot be opened again still counts: its worker then reports the failure.
    static_cast<void>(AddUpdateDrive(scan, index, nullptr));
    view.lblOldFW.text = ShortRevision(device::FieldText(entry->revision));
    window_.Render();
  }
  return true;
}

bool UpdateSession::ChooseSelectedDrive() {
  const int selected = window_.WindowView().selectedRow;
  if (selected < 0) return false;
  const int index = window_.DriveOfListRow(selected);
  const device::DriveEntry* entry = Access().Entry(index);
  if (entry == nullptr) return false;
  if (PromptCondition(*entry)) {
    if (Edition().latestFirmware == LatestFirmwareReport::kNotice) {
      ui::TMostUpdate notice(window_.WindowView().caption);
      notice.SetLanguage(options_.language);
      static_cast<void>(ui::ShowModal(machine_.ui, notice));
      window_.Quit();
      return false;
    }
    if (!LatestFirmwarePrompt(false, false)) {
      window_.Quit();
      return false;
    }
  }
  Access().TakeChosenDrive(*this, index);
  return true;
}

void UpdateSession::TakeChosenDrive(CommandPathAccess& access, int id) {
  // The drive gets a drive object of its own.
  window_.Log("SP=1,EDRV=1");
  DriveUpdate& update = NewUpdateDrive(access.Scan(), id, RunLogFile());
  window_.Log("SP=2");
  static_cast<void>(OpenUpdateDrive(update));
  window_.Log("SP=3");
}

// --- D. Preparing one drive ---------------------------------------------------------------------

void UpdateSession::FillRecord(DriveUpdate& update, std::size_t imageNumber, int scrambleByte) {
  _STRUCT_THREAD_PARAMETER& record = update.record;
  record.mainForm = mainForm_;
  record.bootContinuation = options_.bootContinuation;
  record.image = update.imageCopy.data();
  record.scrambleTable = package_.ScrambleBlock(imageNumber).data();
  record.scrambleByte = scrambleByte;
  record.imageSize = static_cast<int>(update.imageCopy.size());
  record.signatureFlag = package_.SignatureFlag();
  record.logEnabled = options_.logEnabled;
  record.powerOption = options_.powerOption;
  record.logFile = RunLogFile();
  record.updateBootFirmware = options_.updateBootFirmware;
  record.verifyAfterFlash = options_.verifyAfterFlash;
  record.trayCycles = options_.trayCycles;
  record.imageFromFile = options_.imageFromFile;
  record.narvImage = package_.NarvImage(imageNumber);
  record.recheckRevision = options_.recheckRevision;
  record.longRevisions = options_.longRevisions;
  record.expectedRevision = update.expectedRevision.c_str();
  record.postFlashResetA = options_.postFlashResetA;
  record.postFlashResetB = options_.postFlashResetB;
  record.skipRun = false;
  record.restartClass = false;
}

int UpdateSession::TakeImageCopy(DriveUpdate& update, std::size_t imageNumber) {
  const std::span<std::uint8_t> bytes = package_.ImageBytes(imageNumber);
  options_.currentImage = {package_.ImageStart(imageNumber).value_or(0), bytes.data(),
                           static_cast<std::uint32_t>(bytes.size())};
  update.imageCopy.assign(bytes.begin(), bytes.end());
  update.expectedRevision = package_.NewRevision(imageNumber);
  // The scramble byte: the sum of the new revision's first characters.
  int scrambleByte = 0;
  for (std::size_t i = 0; i < kShortRevisionChars && i < update.expectedRevision.size(); ++i) {
    scrambleByte += static_cast<unsigned char>(update.expectedRevision[i]);
  }
  return scrambleByte;
}

bool UpdateSession::PrepareDrive(CommandPathAccess& access, DriveUpdate& update) {
  device::AtapiDevice* drive = update.drive.get();
  if (drive == nullptr) return false;
  const device::DriveEntry* entry = access.Scan().DeviceEntry(update.driveIndex);
  if (entry == nullptr) return false;
  const std::size_t j = entry->imageIndex;
  const std::size_t n = j + 1;

  // 1-2. The image copy and the scramble byte.
  const int scrambleByte = TakeImageCopy(update, n);
  if (!ImageModelAllows(update, n, *entry)) return true;

  // 3-5. The record.
  _STRUCT_THREAD_PARAMETER& record = update.record;
  record = {};
  updating_ = true;
  record.drive = drive;

  // 6. The boot code: flashed too when the drive runs another boot revision than the image's.
  const std::string running = drive->ReadRunningRevision();
  if (!options_.updateBootFirmware) BootFirmwareCheck(package_, j, platform::Trim(running, " "), options_);

  // 7. The restart class.
  restartClass_ = false;
  if (RestartRule(device::FieldText(entry->product), running)) {
    window_.Log("UP:AW=1");
    restartClass_ = true;
    // A silent run was started to update: it takes the confirmation as given (see
    // docs/EXIT-CODES.md, silent runs), rather than waiting for an answer nobody gives.
    if (window_.MessagesAllowed()) {
      const MessageAnswer answer = window_.Message(
          Say(ui::TextId::kConfirmationCaption), Say(ui::TextId::kRestartClassQuestion),
          MessageIcon::kQuestion, MessageButtons::kOkCancel, true);
      if (answer != MessageAnswer::kOk) {
        window_.Quit();
        return false;
      }
    }
  }

  // 8. The rest of the record: after the boot code check, which may turn the boot code on.
  FillRecord(update, n, scrambleByte);
  record.restartClass = restartClass_;

  // 9. The profile file beside the program.
  ReadProfileFile(record);

  // 10. The disc, the tray and the unit.
  const bool slotDrive = drive->IsSlotLoading();
  if (options_.quietAccessDenied) {
    if (!slotDrive && drive->IsTrayOpen()) {
      window_.Log("UP:A=459");
      window_.SetExitCode(kExitTrayOpen);
      window_.Quit();
      return false;
    }
    if (!drive->IsMediumAbsent()) {
      window_.Log("UP:A=359");
      window_.SetExitCode(kExitDiscPresent);
      window_.Quit();
      return false;
    }
  }
  if (!HandleDiscAndTray(update, j, *entry)) return false;
  if (!drive->IsMediumAbsent() && drive->BackgroundFormatStatus() == kBackgroundFormatRunning) {
    static_cast<void>(drive->StopBackgroundFormat());
    for (int i = 0; i < kBackgroundFormatStopRetries &&
                    drive->BackgroundFormatStatus() == kBackgroundFormatRunning;
         ++i) {
      static_cast<void>(drive->StopBackgroundFormat());
    }
  }
  static_cast<void>(drive->StopUnit());
  if (options_.ejectTrayBeforeFlash && !drive->IsTrayOpen() && drive->EjectTray()) {
    WaitSeconds(kEjectSettleSeconds);
  }

  // 11. The worker.
  StartWorker(update);
  return true;
}

void UpdateSession::ReadProfileFile(_STRUCT_THREAD_PARAMETER& record) {
  profileUsed_ = false;
  const std::string path = machine_.files.Join(machine_.system.ProgramFolder(), kProfileFileName);
  if (!machine_.files.Exists(path)) return;
  // A longer file is left unread: it cannot be a profile frame.
  auto content = machine_.files.ReadAll(path, kProfileOverrideBytes);
  if (!content) return;
  profileOverride_ = std::move(*content);
  if (profileOverride_.size() > kProfileUsedAbove) {
    record.profileData = profileOverride_.data();
    record.profileSize = static_cast<int>(profileOverride_.size());
    profileUsed_ = true;
  }
}

bool UpdateSession::HandleDiscAndTray(DriveUpdate& update, std::size_t image,
                                      const device::DriveEntry& entry) {
  device::AtapiDevice& drive = *update.drive;
  const DiscHandling handling = Edition().disc;
  switch (handling) {
    case DiscHandling::kClearLoop:
    case DiscHandling::kClearOnce:
    case DiscHandling::kClearLoopPlain: {
      if (!options_.checkDiscAndTray) return true;
      const bool once = handling == DiscHandling::kClearOnce;
      if (handling != DiscHandling::kClearLoopPlain) window_.Log("UP:CD=1");
      SetStatus(Say(ui::TextId::kCheckDiscAndTray));
      if (once && options_.stayClosed) drive.WorkerResult().SetFlashResult(0);
      ClearDiscLoop(update, once);
      return true;
    }
    case DiscHandling::kConfirmAndEject: {
      if (!options_.autoStart) {
        ui::TUpdateCfm confirm(ShortRevision(device::FieldText(entry.revision)),
                               package_.NewRevision(image + 1));
        std::uint8_t answer = 0;
        confirm.SetAnswer(&answer);
        confirm.SetLanguage(options_.language);
        static_cast<void>(ui::ShowModal(machine_.ui, confirm));
        if (answer != 1) {
          window_.Quit();
          return false;
        }
      }
      if (!options_.checkDiscAndTray) return true;
      static_cast<void>(drive.WaitReady(kDiscReadySeconds));
      if (drive.IsMediumAbsent()) return true;
      if (!options_.autoStart) {
        ui::TEjectDisc ejectDisc(window_.WindowView().caption);
        std::uint8_t answer = 0;
        ejectDisc.SetAnswer(&answer);
        ejectDisc.SetLanguage(options_.language);
        static_cast<void>(ui::ShowModal(machine_.ui, ejectDisc));
        if (answer != 1) return true;
        static_cast<void>(drive.WaitReady(kDiscReadySeconds));
      }
      // The tray stays out while the drive is flashed.
      static_cast<void>(drive.EjectTray());
      return true;
    }
    case DiscHandling::kNothing:
      return true;
  }
  return true;
}

void UpdateSession::ClearDiscLoop(DriveUpdate& update, bool once) {
  device::AtapiDevice& drive = *update.drive;
  const bool slotDrive = drive.IsSlotLoading();
  for (;;) {
    const bool discAbsent = drive.IsMediumAbsent();
    if (discAbsent && (slotDrive || !drive.IsTrayOpen())) return;
    if (!discAbsent) {
      if (once && options_.stayClosed) {
        // The tray must stay closed: this drive is not flashed, and the session reports it.
        drive.WorkerResult().SetFlashResult(kFlashFailed);
        update.record.skipRun = true;
        return;
      }
      SetStatus(Say(ui::TextId::kTrayOut));
      static_cast<void>(drive.EjectTray());
      static_cast<void>(drive.WaitReady(kDiscReadySeconds));
      const bool trayOpen = drive.SenseIs(platform::sense::kKeyNotReady, platform::sense::kAscMediumNotPresent);
      static_cast<void>(
          window_.Message(Say(ui::TextId::kWarningCaption),
                          trayOpen ? Say(ui::TextId::kRemoveDisc) : Say(ui::TextId::kCannotEject),
                          MessageIcon::kInformation, MessageButtons::kOk, true));
    }
    SetStatus(Say(ui::TextId::kTrayIn));
    static_cast<void>(drive.LoadTray());
    SetStatus(Say(ui::TextId::kWaitingReady));
    static_cast<void>(drive.WaitReady(kDiscReadySeconds));
    if (!slotDrive && drive.IsTrayOpen()) {
      static_cast<void>(window_.Message(Say(ui::TextId::kWarningCaption),
                                        Say(ui::TextId::kPushTrayIn), MessageIcon::kInformation,
                                        MessageButtons::kOk, true));
    }
    if (once) return;
    if (machine_.ui.QuitRequested()) {
      // Nobody is left to clear the drive (the window is closing): it is not flashed, rather than
      // asked about for ever.
      drive.WorkerResult().SetFlashResult(kFlashFailed);
      update.record.skipRun = true;
      return;
    }
  }
}

void UpdateSession::StartWorker(DriveUpdate& update) {
  // Created here, resumed by ResumeWorkers once the progress runs: a worker started before the
  // progress timer could finish before its first tick.
  update.worker = std::make_unique<Parser>(update.record, machine_.clock);
  ++runningWorkers_;
}

void UpdateSession::ResumeWorkers() {
  for (const auto& update : drives_) {
    if (!update->worker) continue;
    // The worker's last act is on its own thread: the end handler runs on the window's thread.
    const bool started =
        update->worker->Start([this](Parser&) { machine_.ui.Post([this] { WorkerFinished(); }); });
    if (!started) {
      // Nothing ran: the drive is reported as not updated, and its end is reported like a
      // worker's so the session still ends.
      update->worker.reset();
      if (update->drive) update->drive->WorkerResult().SetFlashResult(kFlashFailed);
      machine_.ui.Post([this] { WorkerFinished(); });
    }
  }
}

void UpdateSession::SetStatus(const std::string& text) {
  window_.WindowView().lblMsg.text = text;
  window_.Render();
  machine_.ui.ProcessPending();
}

// --- F. Progress --------------------------------------------------------------------------------

void UpdateSession::ProgressTick() {
  platform::MainWindowView& view = window_.WindowView();
  if (progressPosition_ < progressMaximum_) ++progressPosition_;
  const bool reachedMaximum = progressPosition_ >= progressMaximum_;
  const int percent = progressPosition_ * 100 / progressMaximum_;
  std::string percentText = std::to_string(percent) + " %";
  const std::string& newFw = view.lblNewFW.text;
  const bool longText =
      newFw.size() > 1 && std::toupper(static_cast<unsigned char>(newFw[1])) == 'D';
  const int dots = reachedMaximum ? kDotsCycle : progressPosition_ % kDotsCycle;
  const ui::TextId status =
      longText ? (reachedMaximum ? ui::TextId::kTwoMinutesAtEnd : ui::TextId::kTwoMinutes)
               : (reachedMaximum ? ui::TextId::kProgrammingAtEnd : ui::TextId::kProgramming);
  const std::string_view said = ui::Text(status, Language());
  const std::size_t dotCount = static_cast<std::size_t>(dots);
  // At the end of the bar the ticks go on for as long as the drive works (a command may take
  // hours): a tick that would show what the window shows already leaves it undrawn. The message
  // is compared in place: such ticks come by the million, and building the text for each costs a
  // long run more than the rest of its work.
  const std::string& shown = view.lblMsg.text;
  if (view.progressPercent == percent && view.lblPercent.text == percentText &&
      shown.size() == said.size() + dotCount && shown.compare(0, said.size(), said) == 0 &&
      shown.find_first_not_of('.', said.size()) == std::string::npos) {
    return;
  }
  view.progressPercent = percent;
  view.lblPercent.text = std::move(percentText);
  view.lblMsg.text = std::string(said) + std::string(dotCount, '.');
  window_.Render();
}

// --- G. The end of the workers ------------------------------------------------------------------

void UpdateSession::WorkerFinished() {
  window_.Log("TD=1");
  --runningWorkers_;
  if (runningWorkers_ > 0) return;
  runningWorkers_ = 0;

  machine_.ui.StopTimer(platform::TimerId::kTmr);
  // A drive refused for its image's model was not updated: the session did not succeed.
  allSucceeded_ = !modelRefused_;
  std::string report = "\n\n";
  for (const auto& update : drives_) {
    if (update->worker) update->worker->Join();
    device::AtapiDevice* drive = update->drive.get();
    // Refused before its worker (its image is another model's): its fate is recorded already.
    if (update->refusedForModel) continue;
    // A low-level worker that never started has no engine result: its drive was not updated.
    int result = kFlashFailed;
    if (update->worker) {
      result = update->worker->Result();
    } else if (drive != nullptr) {
      result = drive->WorkerResult().FlashResult();
    }
    const bool unverified = result == 0 && drive != nullptr && drive->WorkerResult().Unverified();
    DriveFate& fate = fates_[update->driveIndex];
    fate.refused = false;
    fate.result = result;
    fate.unverified = unverified;
    fate.openError = update->openError;
    if (update->openError != 0) window_.Log("TD:OPEN=0,ERR=" + std::to_string(update->openError));
    if (unverified) window_.Log("TD:UNVERIFIED=1");
    if (result != 0) {
      allSucceeded_ = false;
      const std::optional<std::string> line = Access().FailureListLine(update->driveIndex);
      if (!line) {
        // The engine's result code, for whoever reads the log after a failed flash.
        window_.Log("TD:E=1,RESULT=" + std::to_string(result));
        continue;
      }
      report += *line;
      window_.Log("TD:E=1," + report);
    }
  }
  // Every worker has ended: each drive's record goes with its drive object and image copy.
  drives_.clear();

  platform::MainWindowView& view = window_.WindowView();
  progressPosition_ = progressMaximum_;
  view.progressPercent = 100;
  view.lblPercent.text = "100 %";
  SetStatus(Say(ui::TextId::kInquiry));

  ReidentifyDrives();

  view.cmdUpdate.enabled = true;
  view.cmdClose.enabled = true;
  view.driveListEnabled = true;
  window_.Render();

  if (allSucceeded_) {
    window_.SetExitCode(kExitSuccess);
    view.lblMsg = {Say(ui::TextId::kDone), TextColour::kNavy, true};
    window_.Render();
    updateDone_ = true;
    updating_ = false;
    SuccessHandling();
    return;
  }
  ReportFailure(report);
}

void UpdateSession::ReidentifyDrives() {
  platform::MainWindowView& view = window_.WindowView();
  const int selected = view.selectedRow;
  Access().Redetect(options_.autoStart, selected >= 0
                                            ? std::optional<int>(window_.DriveOfListRow(selected))
                                            : std::nullopt);
  window_.RefillDriveList();
  if (!options_.autoStart && selected >= 0 && selected < static_cast<int>(view.driveRows.size())) {
    view.selectedRow = selected;
    window_.Render();
  }
}

void UpdateSession::ReportFailure(const std::string& report) {
  window_.Log("TD:E=2");
  updating_ = false;
  if (options_.unattendedMessages) window_.StartCloseTimer(Say(ui::TextId::kErrorCaption));
  WaitSeconds(kFailureReportDelaySeconds);
  const EditionRule& edition = Edition();
  if (edition.failureExitCode != kExitCodeUnchanged) window_.SetExitCode(edition.failureExitCode);
  switch (edition.failure) {
    case FailureReport::kMessageBox:
      if (window_.MessagesAllowed()) {
        static_cast<void>(window_.Message(
            Say(ui::TextId::kErrorCaption),
            Say(ui::TextId::kUnableToFlash) + (Language() == ui::Language::kJapanese ? "" : report),
            MessageIcon::kError, MessageButtons::kOk, true));
      }
      if (options_.quietAccessDenied) window_.SetExitCode(kExitNotApplicable);
      break;
    case FailureReport::kOemNotice:
      if (window_.MessagesAllowed()) ShowOemNotice(ui::TextId::kOemFailureNotice);
      break;
    case FailureReport::kNothing:
      break;
  }
  // A failed run never ends with the success code, whatever the edition's table says, nor with the
  // code of a drive the choice refused (same or newer revision): that would read as "up to date".
  if (window_.ExitCode() == kExitSuccess ||
      (choiceRefused_ && window_.ExitCode() == choiceRefusalCode_)) {
    window_.SetExitCode(kExitFailed);
  }
  window_.Quit();
}

// --- H. Suspend refusal -------------------------------------------------------------------------

std::string UpdateSession::Say(ui::TextId id) const {
  return std::string(ui::Text(id, Language()));
}

void UpdateSession::ShowOemNotice(ui::TextId message) {
  ui::TfrmKvWebSilent notice(ui::English(message));
  static_cast<void>(ui::ShowModal(machine_.ui, notice));
}

bool UpdateSession::DenySuspend() {
  if (!updating_) return false;
  if (!powerNoticeShown_) {
    machine_.ui.ShowNotice(Say(ui::TextId::kSuspendDenied));
    powerNoticeShown_ = true;
  }
  return true;
}

}  // namespace zerdix::app
