// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/MessagePump.h"

namespace zerdix::platform {

// --- The main window's view -----------------------------------------------------------------
// Everything the main window shows, as data. The application sets it; a front-end only renders it.
// Texts are UTF-8.

enum class TextColour : std::uint8_t { kBlack, kMaroon, kNavy };

struct LabelView {
  std::string text;
  TextColour colour = TextColour::kBlack;
  bool visible = true;
};

struct ButtonView {
  std::string caption;
  bool enabled = true;
};

struct MainWindowView {
  std::string caption;
  // The window is shown at all (a silent run and a second instance never show it).
  bool visible = true;
  // A start-up that found nothing to update leaves the window borderless and minimised.
  bool borderless = false;
  bool minimised = false;
  // The close command of the window's system menu was removed (nothing may stop a running update).
  bool closeCommandRemoved = false;
  // Japanese texts use "MS Gothic" with the Shift-JIS character set and no bold.
  bool japaneseFont = false;

  LabelView label1;  // "Please select target drive"
  std::vector<std::string> driveRows;
  int selectedRow = -1;          // -1: none
  bool driveListEnabled = true;  // cboDrives takes a choice
  ButtonView cmdUpdate;
  ButtonView cmdClose;
  LabelView lblUpdateMsg;
  LabelView lblOldFW;
  LabelView lblTo;
  LabelView lblNewFW;
  LabelView lblMsg;
  int progressPercent = 0;  // pbar, 0-100
  LabelView lblPercent;
};

// --- Dialogs ----------------------------------------------------------------------------------

enum class MessageIcon : std::uint8_t { kNone, kInformation, kWarning, kError, kQuestion };
enum class MessageButtons : std::uint8_t { kOk, kOkCancel, kYesNo };
enum class MessageAnswer : std::uint8_t { kOk, kCancel, kYes, kNo };

// A modal message box.
struct MessageRequest {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
  bool topmost = false;
};

// The answer a message box gives when its window is closed instead of answered: OK for a box with
// only OK, Cancel for OK/Cancel. A Yes/No box has no close command and cannot be closed that way;
// a front-end whose system closes one anyway answers No, never Yes.
[[nodiscard]] constexpr bool ClosingAnswer(MessageButtons buttons, MessageAnswer& answer) {
  switch (buttons) {
    case MessageButtons::kOk:
      answer = MessageAnswer::kOk;
      return true;
    case MessageButtons::kOkCancel:
      answer = MessageAnswer::kCancel;
      return true;
    case MessageButtons::kYesNo:
      break;
  }
  return false;
}

// The program's own dialog windows, asked for by name with the texts they show.
enum class DialogKind : std::uint8_t {
  kInvalidUser,    // TInvalidUser: the user lacks administrator rights
  kNoProperDrive,  // TNoProperDrive: no drive this package supports
  kOemNotice,      // TfrmKvWebSilent: the OEM notice window
  kShortMessage,   // TShortMsg: "please wait" while the port-I/O path starts
  // The update session's and the post-update dialogs.
  kUpdateConfirm,         // TUpdateCfm: old and new revision, Update or Cancel
  kLatestFirmwarePrompt,  // TShowMsg: the drive already has the newest firmware, go on?
  kLatestFirmwareNotice,  // TMostUpdate: the drive needs no update
  kEjectDisc,             // TEjectDisc: a disc is inserted, OK ejects it
  kUpdateWarning,         // TfrmWarning: the edition's warning before an update
  kReboot,                // TReboot: Later or Now
  kRebootOem,             // TRebootZEPH: Reboot only
  kRestart,               // TfrmRestart: Later or Restart
};

// How a dialog's control is drawn. `height` is in pixels, `size` in points; one of them is set.
// Character sets: 0 ANSI, 1 the system's default, 128 Shift-JIS, 136 Big5.
struct DialogFont {
  std::string name = "Tahoma";
  int height = 11;
  int size = 0;
  int charset = 1;
  bool bold = false;
  bool underline = false;
};

// A label (or any text control) of a dialog, with its control name.
struct DialogLabel {
  std::string name;
  std::string text;
  DialogFont font;
  TextColour colour = TextColour::kBlack;
  bool visible = true;
  bool wordWrap = false;
  bool centred = false;
  int left = 0;
  int width = 0;  // 0: as wide as its text
  // A label in the dialog's group box: its row and column there, the columns as wide as their
  // widest texts (-1: not in the box; the box stands where its first label is in the order).
  int row = -1;
  int column = 0;
};

// What pressing a dialog's button does.
enum class ButtonAction : std::uint8_t {
  kAffirmative,  // stores answer 1 (when the dialog has an answer byte) and closes
  kNegative,     // stores answer 0 and closes
  kClose,        // closes
  kRestart,      // restarts the computer; the window stays open
};

struct DialogButton {
  std::string name;
  std::string caption;
  std::string hint;
  DialogFont font;
  ButtonAction action = ButtonAction::kClose;
  bool visible = true;
  bool isDefault = false;  // Enter presses it
  bool isCancel = false;   // Escape presses it
  int modalResult = 0;
  int left = 0;
  int width = 75;
  bool bitmap = false;
};

enum class DialogBorder : std::uint8_t { kSingle, kDialog, kNormal, kNone };
enum class DialogPlacement : std::uint8_t { kScreenCentre, kOwnerCentre };

struct DialogRequest {
  DialogKind kind = DialogKind::kInvalidUser;
  std::string caption;
  std::vector<std::string> lines;  // the texts it shows, top to bottom
  int language = 0;                // the package's language code
  // The affirmative and negative buttons it offers (OK alone: a notice).
  MessageButtons buttons = MessageButtons::kOk;
  // Its buttons are hidden: only the window's close timer (CloseWindowTitled) ends it, and then it
  // counts as not confirmed.
  bool buttonsHidden = false;

  // The window as its model describes it (empty `labels`: only `lines` and `buttons` are known).
  // `lines` then holds the visible labels' texts, and ShowDialog's result is true when the
  // button with action kAffirmative or kRestart was pressed.
  std::string className;
  std::vector<DialogLabel> labels;
  std::vector<DialogButton> buttonRow;
  DialogBorder border = DialogBorder::kDialog;
  DialogPlacement placement = DialogPlacement::kScreenCentre;
  bool titleBarButtons = true;  // the system menu with its close command
  bool topmost = true;
  bool modal = true;
  int width = 0;  // 0: as the front-end lays it out
};

// --- The step-by-step wizard ---------------------------------------------------------------------
// The wizard window that replaces the main window in one edition, as data.

struct WizardButtonView {
  std::string caption;
  bool visible = true;
  bool enabled = true;
};

struct WizardView {
  bool visible = false;
  std::string caption;
  int page = 0;
  LabelView lblMessage;
  int messageLeft = 0;
  int messageTop = 0;
  LabelView lblVersion;
  bool driveListVisible = false;  // cboDrives
  std::vector<std::string> driveRows;
  int selectedRow = -1;
  LabelView lblOldFW;
  LabelView lblNewFW;
  int revisionTop = 0;
  bool progressVisible = false;  // pbar
  int progressPercent = 0;
  bool memoVisible = false;  // memShowMsg
  std::vector<std::string> memo;
  bool checkVisible = false;  // imgCheck: success
  bool redxVisible = false;   // imgRedx: failure
  bool hourglass = false;
  WizardButtonView btnBack;
  WizardButtonView btnNext;
  WizardButtonView btnCancel;
};

enum class WizardButton : std::uint8_t { kBack, kNext, kCancel };

// --- Events from the user -----------------------------------------------------------------------

// What a front-end reports to the main window's logic; each runs on the main thread.
class MainWindowEvents {
 public:
  virtual ~MainWindowEvents() = default;
  virtual void FormShow() = 0;
  virtual void DriveRowChosen(int row) = 0;  // the drive list's selection changed
  virtual void UpdateClicked() = 0;
  virtual void CloseClicked() = 0;
  // The window is asked to close (its close box, Alt+F4, the end of a console's input): true when
  // it agrees and has asked the loop to end.
  [[nodiscard]] virtual bool CloseQuery() { return true; }
  // The system's power broadcast (WM_POWERBROADCAST, `event` its wParam); the message result.
  [[nodiscard]] virtual std::uint32_t PowerBroadcast(std::uint32_t /*event*/) { return 0; }
  // Threads of the window are at work and will post to the main thread: the loop keeps waiting for
  // them even when the user has nothing more to do.
  [[nodiscard]] virtual bool WorkRunning() const { return false; }
  // The wizard's buttons and drive list (front-ends that render the wizard).
  virtual void WizardClicked(WizardButton /*button*/) {}
  virtual void WizardRowChosen(int /*row*/) {}
};

// kTmrT1: the wizard's one-second timer.
enum class TimerId : std::uint8_t { kTmr, kTmrCloseMsg, kTmrT1 };

// The UI seam: the main window's view, modal dialogs, window timers, work posted to the main
// thread, the message loop and the quit request. A Win32 front-end, the console front-end and the
// scripted UI of the tests implement it. Waits of the program pump it (MessagePump), so timers and
// posted work keep running while a wait lasts.
class Ui : public MessagePump {
 public:
  // The view changed; show it as it now is.
  virtual void Render(const MainWindowView& view) = 0;
  // Shows a modal message box and returns the answer; timers and posted work run meanwhile.
  [[nodiscard]] virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;
  // Shows one of the named dialogs modally; true when it was confirmed (OK).
  [[nodiscard]] virtual bool ShowDialog(const DialogRequest& request) = 0;
  // Shows a dialog that stays open without blocking until CloseDialog (TShortMsg).
  virtual void OpenDialog(const DialogRequest& request) = 0;
  virtual void CloseDialog(DialogKind kind) = 0;

  // Starts timer `id` (restarting it when it runs): `onTick` runs on the main thread every
  // `interval` until StopTimer. A timer with interval 0 never fires, as a window timer of 0 ms
  // does not run.
  virtual void StartTimer(TimerId id, std::chrono::milliseconds interval,
                          std::function<void()> onTick) = 0;
  virtual void StopTimer(TimerId id) = 0;
  // Closes the open message window whose caption is `caption`, as if its close command were used;
  // nothing happens when there is none.
  virtual void CloseWindowTitled(const std::string& caption) = 0;

  // Shows the pop-up notice (it slides in, stays 7 s and hides itself; a click hides it).
  virtual void ShowNotice(const std::string& text) = 0;

  // The front-end renders the wizard window (RenderWizard) and reports its buttons; one that does
  // not keeps the plain main window in its place.
  [[nodiscard]] virtual bool RendersWizard() const { return false; }
  virtual void RenderWizard(const WizardView& /*view*/) {}

  // Runs `task` on the main thread; callable from any thread.
  virtual void Post(std::function<void()> task) = 0;
  // Asks the message loop to end; it ends as soon as it runs (or at once when it runs already).
  virtual void Quit() = 0;
  [[nodiscard]] virtual bool QuitRequested() const = 0;
  // Runs the message loop, reporting the user's actions to `events`, until Quit.
  virtual void Run(MainWindowEvents& events) = 0;

  // Another instance of the program runs: restore its window if minimised and bring it to the
  // front. `title` is the application title both instances carry.
  virtual void ActivateOtherInstance(const std::string& title) = 0;
};

}  // namespace zerdix::platform
