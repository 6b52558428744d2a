// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Ui.h"
#include "ui/Texts.h"

namespace zerdix::ui {

// The model of one of the program's own dialog windows: its caption, controls with their texts
// and fonts, buttons and what they do, and the window's kind (border, topmost, modal). Front-ends
// render Request() and report the button pressed; Press() then applies it. A dialog that returns an
// answer writes it into a byte its caller owns (SetAnswer): 1 for the affirmative button, 0 for
// the negative one; closing the window any other way leaves the byte as the caller set it.
class DialogModel {
 public:
  virtual ~DialogModel() = default;
  DialogModel(const DialogModel&) = delete;
  DialogModel& operator=(const DialogModel&) = delete;

  // The window as it now is; `lines` holds the visible labels' texts in order.
  [[nodiscard]] const platform::DialogRequest& Request();
  [[nodiscard]] const platform::DialogLabel& Label(std::string_view name) const;
  [[nodiscard]] const platform::DialogButton& Button(std::string_view name) const;

  void SetAnswer(std::uint8_t* answer) { answer_ = answer; }
  // Button `name` was pressed: stores the answer byte and closes as the button says. A hidden
  // button cannot be pressed (kClose is returned and nothing happens).
  platform::ButtonAction Press(std::string_view name);
  // The window was closed without a button (its close command, or the main window's close timer).
  void Close() { closed_ = true; }
  [[nodiscard]] bool Closed() const { return closed_; }
  // Nobody is there to answer: the buttons are hidden and only the close timer ends the window.
  void HideButtons();

 protected:
  DialogModel(platform::DialogKind kind, std::string className, std::string caption);
  platform::DialogLabel& EditLabel(std::string_view name);
  platform::DialogButton& EditButton(std::string_view name);
  platform::DialogLabel& AddLabel(std::string name, std::string text, platform::DialogFont font);
  platform::DialogButton& AddButton(std::string name, std::string caption,
                                    platform::ButtonAction action);

  platform::DialogRequest request_;

 private:
  std::uint8_t* answer_ = nullptr;
  bool closed_ = false;
};

// The designed font: "Tahoma", 11 pixels.
[[nodiscard]] platform::DialogFont Tahoma(bool bold = false, bool underline = false);
// The font a Japanese text is drawn with: "MS Gothic" in `size` points, Shift-JIS, not bold.
[[nodiscard]] platform::DialogFont Gothic(int size);
// How wide `text` is drawn in `font`, in pixels: its widest line, a half-width character counting
// half the font's height and a full-width one (CJK, kana, full-width forms) the whole height.
[[nodiscard]] int TextWidth(std::string_view text, const platform::DialogFont& font);

// TUpdateCfm: the current and the new revision; Update or Cancel.
class TUpdateCfm final : public DialogModel {
 public:
  TUpdateCfm(std::string_view oldRevision, std::string_view newRevision);
  void SetLanguage(int code);
};

// What the running edition makes of the latest-firmware prompt; the caller fills it from the
// edition's properties.
struct ShowMsgEdition {
  bool setsTexts = false;     // the caption, message and buttons are put into the run's language
  bool englishInBig5 = false;  // an English message is drawn in the Big5 character set, 9 points
};

// TShowMsg: the drive already has the newest firmware; go on? SetMessage sets its texts when the
// edition asks for it and then sizes the window so that the two buttons sit symmetric about its
// centre.
class TShowMsg final : public DialogModel {
 public:
  static constexpr int kPictureWidth = 32;
  TShowMsg();
  void SetMessage(int languageCode, const ShowMsgEdition& edition);
};

// TNoProperDrive, TInvalidUser, TMostUpdate and TEjectDisc: notices that bear the main window's
// caption (`ownerCaption`) in Traditional Chinese. Each is a row of one table (its kind, form name,
// lines and buttons); the row's notice is drawn and put into a language by TNotice.
struct NoticeRow;

class TNotice : public DialogModel {
 public:
  void SetLanguage(int code);

 protected:
  TNotice(const NoticeRow& row, std::string ownerCaption);

 private:
  const NoticeRow& row_;
  std::string ownerCaption_;
};

class TNoProperDrive final : public TNotice {
 public:
  explicit TNoProperDrive(std::string ownerCaption);
};

class TInvalidUser final : public TNotice {
 public:
  explicit TInvalidUser(std::string ownerCaption);
};

class TMostUpdate final : public TNotice {
 public:
  explicit TMostUpdate(std::string ownerCaption);
};

class TEjectDisc final : public TNotice {
 public:
  explicit TEjectDisc(std::string ownerCaption);
};

// TfrmWarning: the edition's warning before an update (English only).
class TfrmWarning final : public DialogModel {
 public:
  TfrmWarning();
};

// TShortMsg: "please wait" while the port-I/O path starts; not modal, no buttons.
class TShortMsg final : public DialogModel {
 public:
  TShortMsg();
};

// TfrmKvWebSilent: the borderless notice window with the caller's message (English only).
class TfrmKvWebSilent final : public DialogModel {
 public:
  explicit TfrmKvWebSilent(std::string_view message);
};

// TReboot: Later closes, Now restarts.
class TReboot final : public DialogModel {
 public:
  TReboot();
  void SetLanguage(int code);
};

// TRebootZEPH: its only button restarts; it cannot be dismissed otherwise.
class TRebootZEPH final : public DialogModel {
 public:
  TRebootZEPH();
  void SetLanguage(int code);
};

// TfrmRestart: Later closes, Restart restarts (English only).
class TfrmRestart final : public DialogModel {
 public:
  TfrmRestart();
};

// The "please wait" window while the port-I/O path starts: shown without blocking and the
// message queue processed once, so that it is drawn before the slow start-up work; hidden when
// device detection has finished.
void ShowPleaseWait(platform::Ui& ui);
void HidePleaseWait(platform::Ui& ui);

// Shows `dialog` modally through `ui` and applies what the front-end reports: true when its
// affirmative or restart button was pressed. With the buttons hidden the window only closes.
bool ShowModal(platform::Ui& ui, DialogModel& dialog);

}  // namespace zerdix::ui
