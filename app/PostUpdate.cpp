// SPDX-License-Identifier: MIT
// The last phase of an update session, once it has updated every drive: the power cycle of a
// restart-class drive, the edition's success message and restart handling, the device tree's
// re-detection and closing.
#include "app/UpdateSession.h"
#include "services/HiTimer.h"
#include "services/OSInfo.h"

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

void UpdateSession::WaitSeconds(double seconds) {
  services::HiTimer timer(machine_.clock, machine_.ui);
  timer.WaitSeconds(seconds);
}

void UpdateSession::DisplayReset() {
  platform::MainWindowView& view = window_.WindowView();
  view.lblMsg.text.clear();
  window_.SelectionChanged();
  view.lblPercent.text = "0 %";
  view.progressPercent = 0;
  progressPosition_ = 0;
  window_.Render();
}

void UpdateSession::SuccessHandling() {
  if (restartClass_) {
    // The drive takes its new firmware only after a power cycle: the machine is switched off. A
    // silent run switches it off without the notice.
    if (window_.MessagesAllowed()) {
      static_cast<void>(window_.Message(Say(ui::TextId::kInformationCaption),
                                        Say(ui::TextId::kPowerCycleNotice),
                                        MessageIcon::kInformation, MessageButtons::kOk, true));
    }
    window_.StopCloseTimer();
    DisplayReset();
    static_cast<void>(services::OSInfo(machine_.system, machine_.files).ShutdownWindows());
    window_.Quit();
    return;
  }

  WaitSeconds(kBeforeSuccessSeconds);
  machine_.ui.ProcessPending();
  window_.Log("TD:DONE");
  const auto showSuccess = [this] {
    static_cast<void>(window_.Message(Say(ui::TextId::kInformationCaption),
                                      Say(ui::TextId::kUpdatedSuccessfully),
                                      MessageIcon::kInformation, MessageButtons::kOk, true));
  };
  switch (Edition().success) {
    case SuccessKind::kMessageThenR1:
      if (options_.showSuccessMessage) {
        if (options_.unattendedMessages)
          window_.StartCloseTimer(Say(ui::TextId::kInformationCaption));
        showSuccess();
        window_.StopCloseTimer();
        DisplayReset();
      }
      RestartHandlingR1();
      return;
    case SuccessKind::kResetThenOemReboot:
      if (options_.showSuccessMessage) DisplayReset();
      if (options_.restartAfterUpdate) {
        // Its only button restarts the machine, so a silent run, which shows no dialog, restarts.
        if (!window_.MessagesAllowed() || machine_.ui.ShowDialog(
                {DialogKind::kRebootOem,
                 DialogText(ui::TextId::kRebootCaption),
                 {DialogText(ui::TextId::kRebootOemLine1), DialogText(ui::TextId::kRebootOemLine2)},
                 options_.language})) {
          static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
        }
        window_.Quit();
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
        ShowOemNotice(ui::TextId::kOemSuccessNotice);
      }
      CommonEndAfterUpdate();
      return;
    case SuccessKind::kNothing:
      CommonEndAfterUpdate();
      return;
  }
}

void UpdateSession::RestartHandlingR1() {
  if (!options_.restartAfterUpdate) {
    CommonEndAfterUpdate();
    return;
  }
  const RestartReport report = Edition().restart;
  if (report != RestartReport::kAsOptions) {
    options_.showRebootDialog = true;
    window_.SetExitCode(kExitRestartNeeded);
  }
  if (!options_.showRebootDialog) {
    static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
    window_.Quit();
    return;
  }
  platform::DialogRequest request{
      DialogKind::kReboot,
      DialogText(ui::TextId::kRebootCaption),
      {DialogText(ui::TextId::kRebootLine1), DialogText(ui::TextId::kRebootLine2)},
      options_.language,
      MessageButtons::kYesNo};
  bool now = false;
  if (window_.MessagesAllowed()) {
    if (options_.unattendedMessages) {
      // Nobody is there: no buttons, the close timer ends the dialog.
      request.buttonsHidden = true;
      window_.StartCloseTimer(DialogText(ui::TextId::kRebootCaption));
    }
    now = machine_.ui.ShowDialog(request);
    window_.StopCloseTimer();
  }
  // A silent run shows no dialog and takes the answer of one that nobody answered: "Later",
  // followed by the restart only where an unattended dialog would restart too.
  if (now || (options_.unattendedMessages && report != RestartReport::kRestartNeededOnly)) {
    static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
  }
  window_.Quit();
}

void UpdateSession::RestartHandlingR2() {
  if (!options_.restartAfterUpdate) {
    CommonEndAfterUpdate();
    return;
  }
  // A silent run has no dialog: it restarts, as without one.
  if (!options_.showRebootDialog || !window_.MessagesAllowed() ||
      machine_.ui.ShowDialog({DialogKind::kRestart,
                              DialogText(ui::TextId::kRestartCaption),
                              {DialogText(ui::TextId::kRestartLine)},
                              options_.language,
                              MessageButtons::kYesNo})) {
    static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
  }
  window_.Quit();
}

void UpdateSession::CommonEndAfterUpdate() {
  device::AtapiDevice* scan = window_.ScanDevice();
  device::TDevMgr* devMgr = window_.DevMgr();
  if (options_.rescanDevicesAfterUpdate && scan != nullptr) {
    const int index = scan->CurrentIndex();
    scan->CloseDrive();
    // The drive's parent node goes, and comes back with the whole tree, so that the system sees
    // the drive with its new firmware.
    if (devMgr != nullptr && index >= 0 && index < devMgr->RecordCount()) {
      const auto& parents = devMgr->Records()[static_cast<std::size_t>(index)].parents;
      if (!parents.empty()) static_cast<void>(devMgr->RemoveDeviceById(parents.front().deviceId));
    }
    WaitSeconds(kBeforeRescanSeconds);
    if (devMgr != nullptr) static_cast<void>(devMgr->RescanDevices());
  }
  if (options_.closeWhenDone) window_.Quit();
}

}  // namespace zerdix::app
