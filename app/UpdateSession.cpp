// SPDX-License-Identifier: MIT
// The update session of the main window: the drive choice, the prompts, the disc and tray checks,
// one private drive object, image copy and worker per drive, the progress display and the end
// handler that checks the results.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/SessionTexts.h"
#include "app/VersionPolicy.h"
#include "app/ZerdixMain.h"

namespace zerdix::app {

namespace {

using platform::DialogKind;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::TextColour;

constexpr std::size_t kShortRevisionChars = 4;
constexpr char kProfileFileName[] = "xprofile.bin";
// The progress bar of the command path: 360 ticks of 100 ms, a time display.
constexpr int kCommandPathBarMaximum = 360;
constexpr int kLowLevelBarMaximum = 100;
constexpr auto kProgressTick = std::chrono::milliseconds(100);
constexpr int kDotsCycle = 10;
// Waits of the session, in seconds.
constexpr int kDiscReadySeconds = 120;
constexpr int kReidentifyReadySeconds = 30;
constexpr double kEjectSettleSeconds = 3.5;
constexpr double kFailureReportDelaySeconds = 1.0;
// Background format: status 2 is running; further stop requests after the first.
constexpr int kBackgroundFormatRunning = 2;
constexpr int kBackgroundFormatStopRetries = 10;
// The sense of an open tray without a disc (MMC-5: NOT READY, MEDIUM NOT PRESENT).
constexpr std::uint8_t kSenseNotReady = 0x02;
constexpr std::uint8_t kAscMediumNotPresent = 0x3A;
// Exit codes of the session.
constexpr int kExitNotApplicable = 259;
constexpr int kExitRefusedOem = 2;
constexpr int kExitSkipped = 1638;
constexpr int kExitDiscPresent = 359;
constexpr int kExitTrayOpen = 459;
constexpr int kExitFailed = 1;
constexpr int kExitFailedEdition16 = 4;

// How an edition treats the disc and the tray before the flash.
enum class DiscHandling : std::uint8_t {
  kClearLoop,        // editions 0, 3, 5, 10: remove the disc, close the tray, with the token
  kClearLoopPlain,   // edition 2: the same loop without the token and the edition-10 rules
  kConfirmAndEject,  // editions 1, 9, 11: confirmation, then eject a disc and keep the tray out
  kNothing,
};

DiscHandling DiscHandlingFor(int edition) {
  switch (edition) {
    case 0:
    case 3:
    case 5:
    case 10:
      return DiscHandling::kClearLoop;
    case 2:
      return DiscHandling::kClearLoopPlain;
    case 1:
    case 9:
    case 11:
      return DiscHandling::kConfirmAndEject;
    default:
      return DiscHandling::kNothing;
  }
}

std::string ShortRevision(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kShortRevisionChars)));
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

// --- A. Start of a session ----------------------------------------------------------------------

void TZerdixMain::cmdUpdateClick(bool fromButton) {
  // A second press while workers run would start a second flash of the same drive.
  if (runningWorkers_ > 0) return;
  static_cast<void>(fromButton);
  drivesToUpdate_ = 0;
  options_.updateBootFirmware = options_.updateBootFirmwareDefault;
  const int exitBefore = exitCode_;
  choiceRefused_ = false;

  bool go = false;
  if (options_.autoStart) {
    view_.cmdUpdate.enabled = false;
    Render();
    go = (options_.useKernelDriverPath || options_.usePortIoPath) ? ChooseOnLowLevelPath()
                                                                  : ChooseOnCommandPath();
  } else {
    go = ChooseSelectedDrive();
  }
  if (!go) return;

  // C. After the choice.
  runningWorkers_ = 0;
  if (drivesToUpdate_ < 1) {
    Log("UP:E=0");
    if (options_.editionCode == 14 || options_.editionCode == 15) {
      exitCode_ = kExitRefusedOem;
      if (options_.editionCode == 15) {
        static_cast<void>(machine_.ui.ShowDialog({DialogKind::kOemNotice,
                                                  "",
                                                  {"Message", texts::kOemWrongModelNotice},
                                                  options_.language}));
      }
    } else if (options_.editionCode == 16) {
      exitCode_ = exitBefore;
    } else if (!choiceRefused_) {
      // A drive refused during the choice keeps its refusal code: a run that updated nothing must
      // not report success to the deployment tool.
      exitCode_ = 0;
    }
    if (options_.closeWhenDone) {
      Quit();
      view_.borderless = true;
      view_.minimised = true;
      Render();
    }
    return;
  }
  if ((options_.editionCode == 3 || options_.editionCode == 5) && !options_.autoStart) {
    const bool accepted =
        machine_.ui.ShowDialog({DialogKind::kUpdateWarning,
                                texts::kWarningInformationCaption,
                                {texts::kWarningLine1, texts::kWarningLine2, texts::kWarningLine3},
                                options_.language,
                                MessageButtons::kOkCancel});
    if (!accepted) {
      updateDrives_ = {};
      return;
    }
  }
  Log("PP=1");

  // D. Each chosen drive in order.
  for (int d = 0; d < drivesToUpdate_; ++d) {
    if (!PrepareDrive(d)) break;
  }

  if (runningWorkers_ > 0) {
    const bool lowLevel = options_.useKernelDriverPath || options_.usePortIoPath;
    progressMaximum_ = lowLevel ? kLowLevelBarMaximum : kCommandPathBarMaximum;
    progressPosition_ = 0;
    view_.progressPercent = 0;
    if (!lowLevel)
      machine_.ui.StartTimer(platform::TimerId::kTmr, kProgressTick, [this] { tmrTimer(); });
    view_.cmdUpdate.enabled = false;
    view_.cmdClose.enabled = false;
    view_.driveListEnabled = false;
    view_.lblMsg.colour = TextColour::kMaroon;
    Render();
    ResumeWorkers();
  } else {
    // No worker runs (every drive stopped before its worker): nothing will end the session.
    updating_ = false;
  }
}

// --- B. The drive choice ------------------------------------------------------------------------

bool TZerdixMain::PromptCondition(const device::DriveEntry& drive) const {
  return (drive.downgradePermitted != 0 && options_.allowDowngrade) ||
         (drive.sameVersion && options_.askOnSameVersion);
}

bool TZerdixMain::LatestFirmwarePrompt(bool autoClose, bool autoAnswer) {
  platform::DialogRequest request{DialogKind::kLatestFirmwarePrompt,
                                  texts::kWarningCaption,
                                  {texts::kAlreadyLatest},
                                  options_.language,
                                  MessageButtons::kYesNo};
  if (!autoClose) return machine_.ui.ShowDialog(request);
  // Nobody is there to answer: the buttons are hidden, the close timer ends the prompt and the
  // preset answer stands.
  request.buttonsHidden = true;
  StartCloseTimer(texts::kWarningCaption);
  static_cast<void>(machine_.ui.ShowDialog(request));
  StopCloseTimer();
  return autoAnswer;
}

bool TZerdixMain::ChooseOnLowLevelPath() {
  // The kernel-driver and port-I/O engines are not part of this build: start-up makes no drive
  // object for such a package, so there is no row to choose here.
  return true;
}

bool TZerdixMain::AddUpdateDrive(int driveIndex, device::LogSink* log) {
  const device::AtapiEnvironment environment{machine_.passThrough, machine_.system, machine_.clock,
                                             platform::NoMessages()};
  const auto d = static_cast<std::size_t>(drivesToUpdate_);
  if (options_.longRevisions) {
    updateDrives_[d] = std::make_unique<device::AtapiDevice>(
        environment, device::AtapiDevice::kExtendedRevisionMode);
  } else {
    updateDrives_[d] = std::make_unique<device::AtapiDevice>(environment, log);
  }
  if (const auto chunk = package_.ChunkSize()) updateDrives_[d]->SetDownloadSettings({.chunkSize = *chunk});
  driveOfUpdate_[d] = driveIndex;
  ++drivesToUpdate_;
  return updateDrives_[d]->OpenDrive(driveIndex);
}

bool TZerdixMain::ChooseOnCommandPath() {
  VersionPolicy policy(*atapi_, package_, options_);
  for (std::size_t row = 0; row < view_.driveRows.size(); ++row) {
    const int index = driveOfListRow_[row];
    if (!atapi_->OpenDrive(index)) continue;
    device::DriveEntry* entry = atapi_->DeviceEntry(index);
    if (entry == nullptr) continue;
    const bool customerOk = options_.skipCustomerRule || policy.CustomerCodeRule(entry->imageIndex);
    if (!customerOk || !policy.ModelRule(entry->imageIndex)) continue;
    if (options_.unattendedMessages && entry->driveNewer && !options_.allowDowngrade &&
        !options_.forceFlash) {
      if (options_.editionCode == 8) {
        exitCode_ = kExitSkipped;
        choiceRefused_ = true;
      }
      continue;
    }
    if (MessagesAllowed() && PromptCondition(*entry)) {
      const bool yes = LatestFirmwarePrompt(options_.unattendedMessages, options_.forceFlash);
      if (!yes) {
        if (options_.unattendedMessages) continue;
        Quit();
        return false;
      }
    }
    if (!entry->present || !entry->allowed) continue;
    if (options_.refuseSameVersion) {
      if (entry->sameVersion) {
        Log("UP:NA=1");
        const int edition = options_.editionCode;
        exitCode_ = edition == 10                                       ? kExitNotApplicable
                    : (edition == 14 || edition == 15 || edition == 16) ? kExitRefusedOem
                                                                        : kExitSkipped;
        choiceRefused_ = true;
        continue;
      }
    } else {
      Log("UP:NA=0");
    }
    // A drive that cannot be opened again still counts: its worker then reports the failure.
    static_cast<void>(AddUpdateDrive(index, nullptr));
    view_.lblOldFW.text = ShortRevision(device::FieldText(entry->revision));
    Render();
  }
  return true;
}

bool TZerdixMain::ChooseSelectedDrive() {
  if (view_.selectedRow < 0 || atapi_ == nullptr) return false;
  const int index = driveOfListRow_[static_cast<std::size_t>(view_.selectedRow)];
  const device::DriveEntry* entry = atapi_->DeviceEntry(index);
  if (entry == nullptr) return false;
  if (PromptCondition(*entry)) {
    if (options_.editionCode == 1 || options_.editionCode == 11) {
      static_cast<void>(machine_.ui.ShowDialog({DialogKind::kLatestFirmwareNotice,
                                                texts::kFirmwareUpdaterCaption,
                                                {texts::kNoUpdateNeeded},
                                                options_.language}));
      Quit();
      return false;
    }
    if (!LatestFirmwarePrompt(false, false)) {
      Quit();
      return false;
    }
  }
  Log("SP=1,EDRV=1");
  if (!runLogSink_) runLogSink_ = std::make_unique<RunLogSink>(runLog_);
  Log("SP=2");
  static_cast<void>(AddUpdateDrive(index, runLog_.IsOpen() ? runLogSink_.get() : nullptr));
  Log("SP=3");
  return true;
}

// --- D. Preparing one drive ---------------------------------------------------------------------

bool TZerdixMain::PrepareDrive(int d) {
  const auto slot = static_cast<std::size_t>(d);
  device::AtapiDevice* drive = updateDrives_[slot].get();
  if (drive == nullptr) return false;
  const device::DriveEntry* entry = atapi_->DeviceEntry(driveOfUpdate_[slot]);
  if (entry == nullptr) return false;
  const std::size_t j = entry->imageIndex;
  const std::size_t n = j + 1;

  // 1. The image copy.
  const std::span<std::uint8_t> bytes = package_.ImageBytes(n);
  options_.currentImage = {package_.ImageStart(n).value_or(0), bytes.data(),
                           static_cast<std::uint32_t>(bytes.size())};
  imageCopies_[slot].assign(bytes.begin(), bytes.end());
  // 2. The scramble byte.
  const std::string newRevision = package_.NewRevision(n);
  int scrambleByte = 0;
  for (std::size_t i = 0; i < kShortRevisionChars && i < newRevision.size(); ++i) {
    scrambleByte += static_cast<unsigned char>(newRevision[i]);
  }
  expectedRevisions_[slot] = newRevision;

  // 3-5. The record.
  _STRUCT_THREAD_PARAMETER& record = records_[slot];
  record = {};
  updating_ = true;
  if (!runLogSink_) runLogSink_ = std::make_unique<RunLogSink>(runLog_);
  record.drive = drive;
  record.mainForm = this;
  record.bootContinuation = options_.bootContinuation;
  record.image = imageCopies_[slot].data();
  record.scrambleTable = package_.ScrambleBlock(n).data();
  record.scrambleByte = scrambleByte;
  record.imageSize = static_cast<int>(imageCopies_[slot].size());
  record.signatureFlag = package_.SignatureFlag();
  record.logEnabled = options_.logEnabled;
  record.powerOption = options_.powerOption;
  record.logFile = runLog_.IsOpen() ? runLogSink_.get() : nullptr;

  // 6. The boot code: flashed too when the drive runs another boot revision than the image's.
  const std::string running = drive->ReadRunningRevision();
  if (!options_.updateBootFirmware) BootFirmwareCheck(package_, j, Trimmed(running), options_);

  // 7. The restart class.
  restartClass_ = false;
  if (RestartRule(device::FieldText(entry->product), running)) {
    Log("UP:AW=1");
    restartClass_ = true;
    const MessageAnswer answer = Message(texts::kConfirmationCaption, texts::kRestartClassQuestion,
                                         MessageIcon::kQuestion, MessageButtons::kOkCancel, true);
    if (answer != MessageAnswer::kOk) {
      Quit();
      return false;
    }
  }

  // 8. The rest of the record.
  record.updateBootFirmware = options_.updateBootFirmware;
  record.verifyAfterFlash = options_.verifyAfterFlash;
  record.trayCycles = options_.trayCycles;
  record.imageFromFile = options_.imageFromFile;
  record.narvImage = package_.NarvImage(n);
  record.recheckRevision = options_.recheckRevision;
  record.longRevisions = options_.longRevisions;
  record.expectedRevision = expectedRevisions_[slot].c_str();
  record.postFlashResetA = options_.postFlashResetA;
  record.postFlashResetB = options_.postFlashResetB;
  record.skipRun = false;
  record.restartClass = restartClass_;

  // 9. The profile file beside the program.
  ReadProfileFile(record);

  // 10. The disc, the tray and the unit.
  const bool slotDrive = drive->IsSlotLoading();
  if (options_.quietAccessDenied) {
    if (!slotDrive && drive->IsTrayOpen()) {
      Log("UP:A=459");
      exitCode_ = kExitTrayOpen;
      Quit();
      return false;
    }
    if (!drive->IsMediumAbsent()) {
      Log("UP:A=359");
      exitCode_ = kExitDiscPresent;
      Quit();
      return false;
    }
  }
  if (!HandleDiscAndTray(d, j, *entry)) return false;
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
  return StartWorker(d);
}

void TZerdixMain::ReadProfileFile(_STRUCT_THREAD_PARAMETER& record) {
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

bool TZerdixMain::HandleDiscAndTray(int d, std::size_t image, const device::DriveEntry& entry) {
  const auto slot = static_cast<std::size_t>(d);
  device::AtapiDevice& drive = *updateDrives_[slot];
  switch (DiscHandlingFor(options_.editionCode)) {
    case DiscHandling::kClearLoop:
    case DiscHandling::kClearLoopPlain: {
      if (!options_.checkDiscAndTray) return true;
      const bool plain = DiscHandlingFor(options_.editionCode) == DiscHandling::kClearLoopPlain;
      const bool edition10 = options_.editionCode == 10;
      if (!plain) Log("UP:CD=1");
      SetStatus(texts::kCheckDiscAndTray);
      if (edition10 && options_.stayClosed) drive.WorkerResult().SetFlashResult(0);
      ClearDiscLoop(drive, edition10, records_[slot]);
      return true;
    }
    case DiscHandling::kConfirmAndEject: {
      if (!options_.autoStart) {
        const bool accepted =
            machine_.ui.ShowDialog({DialogKind::kUpdateConfirm,
                                    texts::kUpdateConfirmCaption,
                                    {texts::kUpdateConfirmLine, "FW Information", "Current",
                                     ShortRevision(device::FieldText(entry.revision)),
                                     "After Updating", package_.NewRevision(image + 1)},
                                    options_.language,
                                    MessageButtons::kOkCancel});
        if (!accepted) {
          Quit();
          return false;
        }
      }
      if (!options_.checkDiscAndTray) return true;
      static_cast<void>(drive.WaitReady(kDiscReadySeconds));
      if (drive.IsMediumAbsent()) return true;
      if (!options_.autoStart) {
        const bool eject =
            machine_.ui.ShowDialog({DialogKind::kEjectDisc,
                                    texts::kFirmwareUpdaterCaption,
                                    {texts::kUnderInsertDisk, texts::kClickOkToEject},
                                    options_.language,
                                    MessageButtons::kOkCancel});
        if (!eject) return true;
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

void TZerdixMain::ClearDiscLoop(device::AtapiDevice& drive, bool edition10,
                                _STRUCT_THREAD_PARAMETER& record) {
  const bool slotDrive = drive.IsSlotLoading();
  for (;;) {
    const bool discAbsent = drive.IsMediumAbsent();
    if (discAbsent && (slotDrive || !drive.IsTrayOpen())) return;
    if (!discAbsent) {
      if (edition10 && options_.stayClosed) {
        // The tray must stay closed: this drive is not flashed, and the session reports it.
        drive.WorkerResult().SetFlashResult(kFlashFailed);
        record.skipRun = true;
        return;
      }
      SetStatus(texts::kTrayOut);
      static_cast<void>(drive.EjectTray());
      static_cast<void>(drive.WaitReady(kDiscReadySeconds));
      const bool trayOpen = drive.SenseIs(kSenseNotReady, kAscMediumNotPresent);
      static_cast<void>(Message(texts::kWarningCaption,
                                trayOpen ? texts::kRemoveDisc : texts::kCannotEject,
                                MessageIcon::kInformation, MessageButtons::kOk, true));
    }
    SetStatus(texts::kTrayIn);
    static_cast<void>(drive.LoadTray());
    SetStatus(texts::kWaitingReady);
    static_cast<void>(drive.WaitReady(kDiscReadySeconds));
    if (!slotDrive && drive.IsTrayOpen()) {
      static_cast<void>(Message(texts::kWarningCaption, texts::kPushTrayIn,
                                MessageIcon::kInformation, MessageButtons::kOk, true));
    }
    if (edition10) return;
  }
}

bool TZerdixMain::StartWorker(int d) {
  // Created here, resumed by ResumeWorkers once the progress runs: a worker started before the
  // progress timer could finish before its first tick.
  const auto slot = static_cast<std::size_t>(d);
  workers_[slot] = std::make_unique<Parser>(records_[slot], machine_.clock);
  ++runningWorkers_;
  return true;
}

void TZerdixMain::ResumeWorkers() {
  for (int d = 0; d < drivesToUpdate_; ++d) {
    const auto slot = static_cast<std::size_t>(d);
    if (!workers_[slot]) continue;
    // The worker's last act is on its own thread: the end handler runs on the window's thread.
    const bool started =
        workers_[slot]->Start([this](Parser&) { machine_.ui.Post([this] { WorkerFinished(); }); });
    if (!started) {
      // Nothing ran: the drive is reported as not updated, and its end is reported like a
      // worker's so the session still ends.
      workers_[slot].reset();
      updateDrives_[slot]->WorkerResult().SetFlashResult(kFlashFailed);
      machine_.ui.Post([this] { WorkerFinished(); });
    }
  }
}

void TZerdixMain::SetStatus(const std::string& text) {
  view_.lblMsg.text = text;
  Render();
  machine_.ui.ProcessPending();
}

// --- F. Progress --------------------------------------------------------------------------------

void TZerdixMain::tmrTimer() {
  if (progressPosition_ < progressMaximum_) ++progressPosition_;
  const bool reachedMaximum = progressPosition_ >= progressMaximum_;
  view_.progressPercent = progressPosition_ * 100 / progressMaximum_;
  view_.lblPercent.text = std::to_string(view_.progressPercent) + " %";
  const std::string& newFw = view_.lblNewFW.text;
  const bool longText =
      newFw.size() > 1 && std::toupper(static_cast<unsigned char>(newFw[1])) == 'D';
  const int dots = reachedMaximum ? kDotsCycle : progressPosition_ % kDotsCycle;
  view_.lblMsg.text = std::string(longText ? texts::kTwoMinutes : texts::kProgramming) +
                      std::string(static_cast<std::size_t>(dots), '.');
  Render();
}

// --- G. The end of the workers ------------------------------------------------------------------

void TZerdixMain::WorkerFinished() {
  Log("TD=1");
  --runningWorkers_;
  if (runningWorkers_ > 0) return;
  runningWorkers_ = 0;

  machine_.ui.StopTimer(platform::TimerId::kTmr);
  allSucceeded_ = true;
  std::string report = "\n\n";
  for (int d = 0; d < drivesToUpdate_; ++d) {
    const auto slot = static_cast<std::size_t>(d);
    if (workers_[slot]) workers_[slot]->Join();
    device::AtapiDevice* drive = updateDrives_[slot].get();
    if (drive == nullptr) continue;
    const int result = workers_[slot] ? workers_[slot]->Result() : drive->WorkerResult().FlashResult();
    if (result != 0) {
      allSucceeded_ = false;
      const device::DriveEntry* entry = atapi_->DeviceEntry(driveOfUpdate_[slot]);
      if (entry != nullptr) {
        char line[96];
        std::snprintf(line, sizeof line, "%2d-%d-%d-%d %8s%16s%8s\n", entry->adapter, entry->path,
                      entry->target, entry->lun,
                      std::string(device::FieldText(entry->vendor)).c_str(),
                      std::string(device::FieldText(entry->product)).c_str(),
                      std::string(device::FieldText(entry->revision)).c_str());
        report += line;
      }
      Log("TD:E=1," + report);
    }
    workers_[slot].reset();
    updateDrives_[slot].reset();
  }

  progressPosition_ = progressMaximum_;
  view_.progressPercent = 100;
  view_.lblPercent.text = "100 %";
  SetStatus(texts::kInquiry);

  ReidentifyDrives();

  view_.cmdUpdate.enabled = true;
  view_.cmdClose.enabled = true;
  view_.driveListEnabled = true;
  Render();

  if (allSucceeded_) {
    exitCode_ = 0;
    view_.lblMsg = {texts::kDone, TextColour::kNavy, true};
    Render();
    updateDone_ = true;
    updating_ = false;
    SuccessHandling();
    return;
  }
  ReportFailure(report);
}

void TZerdixMain::ReidentifyDrives() {
  if (options_.autoStart) {
    for (int i = 0; i < atapi_->DriveCount(); ++i) {
      if (!atapi_->OpenDrive(i)) continue;
      static_cast<void>(atapi_->WaitReady(kReidentifyReadySeconds));
      static_cast<void>(atapi_->IdentifyUntilReady());
    }
  } else if (view_.selectedRow >= 0) {
    const int index = driveOfListRow_[static_cast<std::size_t>(view_.selectedRow)];
    if (atapi_->OpenDrive(index)) {
      static_cast<void>(atapi_->WaitReady(kReidentifyReadySeconds));
      static_cast<void>(atapi_->IdentifyUntilReady());
    }
  }
  const int selected = view_.selectedRow;
  FillDriveList();
  if (!options_.autoStart && selected >= 0 && selected < static_cast<int>(view_.driveRows.size())) {
    view_.selectedRow = selected;
    Render();
  }
}

void TZerdixMain::ReportFailure(const std::string& report) {
  Log("TD:E=2");
  updating_ = false;
  if (options_.unattendedMessages) StartCloseTimer(texts::kErrorCaption);
  WaitSeconds(kFailureReportDelaySeconds);
  const int edition = options_.editionCode;
  if (edition == 16) exitCode_ = kExitFailedEdition16;
  if (edition == 14 || edition == 15) {
    exitCode_ = kExitFailed;
    if (edition == 15) {
      static_cast<void>(machine_.ui.ShowDialog(
          {DialogKind::kOemNotice, "", {"Message", texts::kOemFailureNotice}, options_.language}));
    }
  } else {
    if (MessagesAllowed()) {
      static_cast<void>(Message(
          texts::kErrorCaption,
          std::string(texts::kUnableToFlash) + (language_ == ui::Language::kJapanese ? "" : report),
          MessageIcon::kError, MessageButtons::kOk, true));
    }
    if (options_.quietAccessDenied) exitCode_ = kExitNotApplicable;
  }
  // A failed run never ends with the success code, whatever the edition's table says.
  if (exitCode_ == 0) exitCode_ = kExitFailed;
  Quit();
}

// --- H. Suspend refusal and closing while workers run -------------------------------------------

std::uint32_t TZerdixMain::PowerBroadcast(std::uint32_t event) {
  if (!updating_ || (event != kPowerQuerySuspend && event != kPowerSuspend)) return 0;
  if (!powerNoticeShown_) {
    machine_.ui.ShowNotice(texts::kSuspendDenied);
    powerNoticeShown_ = true;
  }
  return kBroadcastQueryDeny;
}

bool TZerdixMain::CloseQuery() {
  // Closing mid-flash would end the process under a worker writing the drive's flash.
  if (runningWorkers_ > 0) return false;
  Quit();
  return true;
}

}  // namespace zerdix::app
