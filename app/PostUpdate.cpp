// SPDX-License-Identifier: MIT
// The last phase of an update session, once it has updated every drive: the power cycle of a
// restart-class drive, the edition's success message and restart handling, the device tree's
// re-detection and closing.
#include <optional>

#include "app/RunEnd.h"
#include "app/UpdateSession.h"
#include "services/HiTimer.h"
#include "services/OSInfo.h"
#include "ui/Dialogs.h"

namespace zerdix::app {

namespace {

using platform::MessageButtons;
using platform::MessageIcon;

constexpr double kBeforeSuccessSeconds = 1.0;
constexpr double kBeforeRescanSeconds = 5.0;

// A reboot dialog's restart button restarts without closing the dialog: when the restart fails the
// dialog is still there, and the user may try again or (where it has one) choose "Later". True
// once a restart has begun; false when the dialog was closed without one.
bool ShowUntilRestarted(Machine& machine, ui::DialogModel& dialog) {
  while (ui::ShowModal(machine.ui, dialog)) {
    if (services::OSInfo(machine.system, machine.files).RestartWindows() != 0) return true;
  }
  return false;
}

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
        ui::TRebootZEPH reboot;
        reboot.SetLanguage(options_.language);
        if (!window_.MessagesAllowed()) {
          static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
        } else {
          static_cast<void>(ShowUntilRestarted(machine_, reboot));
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
  ui::TReboot reboot;
  reboot.SetLanguage(options_.language);
  bool restarted = false;
  if (window_.MessagesAllowed()) {
    if (options_.unattendedMessages) {
      // Nobody is there: no buttons, the close timer ends the dialog.
      reboot.HideButtons();
      window_.StartCloseTimer(reboot.Request().caption);
    }
    restarted = ShowUntilRestarted(machine_, reboot);
    window_.StopCloseTimer();
  }
  // A silent run shows no dialog and takes the answer of one that nobody answered: "Later",
  // followed by the restart only where an unattended dialog would restart too.
  if (!restarted && options_.unattendedMessages && report != RestartReport::kRestartNeededOnly) {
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
  ui::TfrmRestart restart;
  if (!options_.showRebootDialog || !window_.MessagesAllowed()) {
    static_cast<void>(services::OSInfo(machine_.system, machine_.files).RestartWindows());
  } else {
    static_cast<void>(ShowUntilRestarted(machine_, restart));
  }
  window_.Quit();
}

void UpdateSession::CommonEndAfterUpdate() {
  device::TDevMgr* devMgr = window_.DevMgr();
  const std::optional<ReleasedDrive> released =
      options_.rescanDevicesAfterUpdate ? Access().ReleaseCurrentDrive() : std::nullopt;
  if (released) {
    // The drive's node (or its IDE channel, when only optical drives hang there) goes, and comes
    // back with the whole tree, so that the system sees the drive with its new firmware. The
    // inventory record is found by the drive's identity: the drive list and the inventory are
    // ordered differently, and the wrong node could be the system disk's controller. Where the
    // device tree cannot (Linux), the pass-through removes the drive and has its bus scanned again.
    const bool tree = devMgr != nullptr && devMgr->CheckSystemSupport() == 0;
    bool removed = false;
    if (tree && released->identity) {
      const std::string node = devMgr->NodeToRemoveAfterUpdate(*released->identity);
      if (!node.empty()) static_cast<void>(devMgr->RemoveDeviceById(node));
    } else if (!tree && !released->root.empty()) {
      removed = machine_.passThrough.RemoveDrive(released->root);
    }
    WaitSeconds(kBeforeRescanSeconds);
    if (tree) static_cast<void>(devMgr->RescanDevices());
    if (removed) static_cast<void>(machine_.passThrough.RescanDrives());
  }
  if (options_.closeWhenDone) window_.Quit();
}

}  // namespace zerdix::app
