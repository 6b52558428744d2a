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
  switch (edition_->success) {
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
  const RestartReport report = edition_->restart;
  if (report != RestartReport::kAsOptions) {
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
  if (now || (options_.unattendedMessages && report != RestartReport::kRestartNeededOnly)) {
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
    if (index >= 0 && index < machine_.deviceInventory.RecordCount()) {
      machine_.deviceInventory.RemoveDeviceById(
          machine_.deviceInventory.FirstNodeInstanceId(index));
    }
    WaitSeconds(kBeforeRescanSeconds);
    machine_.deviceInventory.RescanDevices();
  }
  if (options_.closeWhenDone) Quit();
}

}  // namespace zerdix::app
