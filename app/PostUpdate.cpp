// SPDX-License-Identifier: MIT
// What the main window does once a session has updated every drive: the power cycle of a
// restart-class drive, the edition's success message and restart handling, the device tree's
// re-detection and closing.
#include "app/SessionTexts.h"
#include "app/ZerdixMain.h"
#include "services/HiTimer.h"

namespace zerdix::app {

namespace {

using platform::DialogKind;
using platform::MessageButtons;
using platform::MessageIcon;

constexpr double kBeforeSuccessSeconds = 1.0;
constexpr double kBeforeRescanSeconds = 5.0;
// Deployment tools read this as "updated, a restart is needed".
constexpr int kExitRestartNeeded = 3010;

// What an edition does after a successful session.
enum class SuccessKind : std::uint8_t {
  kMessageThenR1,       // 0, 6, 7, 8, 10: the success message (self-closing), restart handling R1
  kResetThenOemReboot,  // 1, 9: no message; the OEM reboot dialog when a restart is asked for
  kMessageThenR2,       // 3, 5: the success message, restart handling R2
  kResetThenR2,         // 11: no message, restart handling R2
  kOemNotice,           // 15: the OEM notice window
  kNothing,             // 2, 4, 12, 13, 14 and any other
};

SuccessKind SuccessKindFor(int edition) {
  switch (edition) {
    case 0:
    case 6:
    case 7:
    case 8:
    case 10:
      return SuccessKind::kMessageThenR1;
    case 1:
    case 9:
      return SuccessKind::kResetThenOemReboot;
    case 3:
    case 5:
      return SuccessKind::kMessageThenR2;
    case 11:
      return SuccessKind::kResetThenR2;
    case 15:
      return SuccessKind::kOemNotice;
    default:
      return SuccessKind::kNothing;
  }
}

}  // namespace

void TZerdixMain::WaitSeconds(double seconds) {
  services::HiTimer timer(machine_.clock, machine_.ui);
  timer.WaitSeconds(seconds);
}

void TZerdixMain::DisplayReset() {
  view_.lblMsg.text.clear();
  cboDrivesChange();
  view_.lblPercent.text = "0 %";
  view_.progressPercent = 0;
  progressPosition_ = 0;
  Render();
}

void TZerdixMain::SuccessHandling() {
  if (restartClass_) {
    // The drive takes its new firmware only after a power cycle: the machine is switched off.
    static_cast<void>(Message(texts::kInformationCaption, texts::kPowerCycleNotice,
                              MessageIcon::kInformation, MessageButtons::kOk, true));
    StopCloseTimer();
    DisplayReset();
    static_cast<void>(services::OSInfo(machine_.system, machine_.files).ShutdownWindows());
    Quit();
    return;
  }

  WaitSeconds(kBeforeSuccessSeconds);
  machine_.ui.ProcessPending();
  Log("TD:DONE");
  const auto showSuccess = [this] {
    static_cast<void>(Message(texts::kInformationCaption, texts::kUpdatedSuccessfully,
                              MessageIcon::kInformation, MessageButtons::kOk, true));
  };
  switch (SuccessKindFor(options_.editionCode)) {
    case SuccessKind::kMessageThenR1:
      if (options_.showSuccessMessage) {
        if (options_.unattendedMessages) StartCloseTimer(texts::kInformationCaption);
        showSuccess();
        StopCloseTimer();
        DisplayReset();
      }
      RestartHandlingR1();
      return;
    case SuccessKind::kResetThenOemReboot:
      if (options_.showSuccessMessage) DisplayReset();
      if (options_.restartAfterUpdate) {
        // Its only button restarts the machine.
        if (machine_.ui.ShowDialog({DialogKind::kRebootOem,
                                    texts::kRebootCaption,
                                    {texts::kRebootOemLine1, texts::kRebootOemLine2},
                                    options_.language})) {
          static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
        }
        Quit();
        return;
      }
      CommonEndAfterUpdate();
      return;
    case SuccessKind::kMessageThenR2:
      if (options_.showSuccessMessage) {
        showSuccess();
        DisplayReset();
      }
      RestartHandlingR2();
      return;
    case SuccessKind::kResetThenR2:
      if (options_.showSuccessMessage) DisplayReset();
      RestartHandlingR2();
      return;
    case SuccessKind::kOemNotice:
      if (options_.showSuccessMessage) {
        static_cast<void>(machine_.ui.ShowDialog({DialogKind::kOemNotice,
                                                  "",
                                                  {"Message", texts::kOemSuccessNotice},
                                                  options_.language}));
      }
      CommonEndAfterUpdate();
      return;
    case SuccessKind::kNothing:
      CommonEndAfterUpdate();
      return;
  }
}

void TZerdixMain::RestartHandlingR1() {
  if (!options_.restartAfterUpdate) {
    CommonEndAfterUpdate();
    return;
  }
  const int edition = options_.editionCode;
  if (edition == 8 || edition == 10) {
    options_.showRebootDialog = true;
    exitCode_ = kExitRestartNeeded;
  }
  if (!options_.showRebootDialog) {
    static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
    Quit();
    return;
  }
  platform::DialogRequest request{DialogKind::kReboot,
                                  texts::kRebootCaption,
                                  {texts::kRebootLine1, texts::kRebootLine2},
                                  options_.language,
                                  MessageButtons::kYesNo};
  if (options_.unattendedMessages) {
    // Nobody is there: no buttons, the close timer ends the dialog.
    request.buttonsHidden = true;
    StartCloseTimer(texts::kRebootCaption);
  }
  const bool now = machine_.ui.ShowDialog(request);
  StopCloseTimer();
  if (now || (options_.unattendedMessages && edition != 8)) {
    static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
  }
  Quit();
}

void TZerdixMain::RestartHandlingR2() {
  if (!options_.restartAfterUpdate) {
    CommonEndAfterUpdate();
    return;
  }
  if (!options_.showRebootDialog || machine_.ui.ShowDialog({DialogKind::kRestart,
                                                            texts::kRestartCaption,
                                                            {texts::kRestartLine},
                                                            options_.language,
                                                            MessageButtons::kYesNo})) {
    static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
  }
  Quit();
}

void TZerdixMain::CommonEndAfterUpdate() {
  if (options_.rescanDevicesAfterUpdate && atapi_) {
    const int index = atapi_->CurrentIndex();
    atapi_->CloseDrive();
    // The drive's parent node goes, and comes back with the whole tree, so that the system sees
    // the drive with its new firmware.
    if (devMgr_ && index >= 0 && index < devMgr_->RecordCount()) {
      const auto& parents = devMgr_->Records()[static_cast<std::size_t>(index)].parents;
      if (!parents.empty()) static_cast<void>(devMgr_->RemoveDeviceById(parents.front().deviceId));
    }
    WaitSeconds(kBeforeRescanSeconds);
    if (devMgr_) static_cast<void>(devMgr_->RescanDevices());
  }
  if (options_.closeWhenDone) Quit();
}

}  // namespace zerdix::app
