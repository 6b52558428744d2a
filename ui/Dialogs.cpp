// SPDX-License-Identifier: MIT
#include "ui/Dialogs.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace zerdix::ui {

namespace {

using platform::ButtonAction;
using platform::DialogBorder;
using platform::DialogButton;
using platform::DialogFont;
using platform::DialogKind;
using platform::DialogLabel;
using platform::DialogPlacement;
using platform::TextColour;

// The looked-up text is copied into an owned string, ready to assign to a label or button.
std::string Say(TextId id, Language language) {
  return std::string(Text(id, language));
}

// Both buttons of TShowMsg get this width in pixels; kButtonGap sets the space between each button
// and the window's centre.
constexpr int kButtonWidth = 75;
constexpr int kButtonGap = 5;  // between a button and the window's centre
// This is the total horizontal margin around the TShowMsg message. Half of it goes to the left of
// the message, after the picture.
constexpr int kShowMsgMargin = 34;
// These are the Windows character-set codes for Big5 and Shift JIS, written into
// DialogFont::charset.
constexpr int kBig5Charset = 136;
constexpr int kShiftJisCharset = 128;

// The next code point of UTF-8 `text` from `at`; `at` moves past it.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
  // The lead byte sets the length: 0xF0 or above means four bytes, 0xE0 three, 0xC0 two, and
  // anything lower (a stray continuation byte included) is one byte taken as its own value. Each
  // further byte adds its low six bits, for example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. The
  // loop stops at the end of the text, so a truncated sequence yields a partial value but never
  // reads past the end; the caller must pass `at` below size().
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 1;
  char32_t code = lead;
  if (lead >= 0xF0) {
    length = 4;
    code = lead & 0x07U;
  } else if (lead >= 0xE0) {
    length = 3;
    code = lead & 0x0FU;
  } else if (lead >= 0xC0) {
    length = 2;
    code = lead & 0x1FU;
  }
  ++at;
  for (int i = 1; i < length && at < text.size(); ++i, ++at) code = (code << 6) | (byte(at) & 0x3FU);
  return code;
}

bool FullWidth(char32_t code) {
  // Half-width katakana is tested first because it lies inside FF00–FFEF, which is otherwise
  // counted as full width.
  if (code >= 0xFF61 && code <= 0xFF9F) return false;  // half-width katakana
  return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
         (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
         (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFFEF) ||
         code >= 0x20000;
}

// The Japanese rule: the font first, then the text.
void Japanese(DialogLabel& label, int size, std::string text) {
  // Gothic replaces the whole font, so whatever the label had before, its name, size and charset
  // become Gothic's.
  label.font = Gothic(size);
  label.text = std::move(text);
}
void Japanese(DialogButton& button, int size, std::string text) {
  button.font = Gothic(size);
  button.caption = std::move(text);
}

}  // namespace

// Only bold and underline are set; every other field keeps DialogFont's defaults.
DialogFont Tahoma(bool bold, bool underline) {
  DialogFont font;
  font.bold = bold;
  font.underline = underline;
  return font;
}

// Height 0 makes `size` govern, so TextWidth derives the em from the point size, for example 9
// points gives (36 + 2) / 3 = 12 px.
DialogFont Gothic(int size) {
  DialogFont font;
  font.name = "MS Gothic";
  font.height = 0;
  font.size = size;
  font.charset = kShiftJisCharset;
  return font;
}

// Width is counted in half-ems: a full-width code point counts 2 and any other counts 1. Each
// line's width is (halves * em + 1) / 2, and a CR or LF restarts the count, so the result is the
// widest line. For example, at em 12, "abc" is (36 + 1) / 2 = 18 px and a single full-width
// character is 12 px.
int TextWidth(std::string_view text, const DialogFont& font) {
  // A point is 4/3 pixel on a 96-dpi screen.
  const int em = font.height > 0 ? font.height : (font.size * 4 + 2) / 3;
  int widest = 0;
  int halves = 0;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t code = NextCodePoint(text, at);
    if (code == U'\n' || code == U'\r') {
      halves = 0;
      continue;
    }
    halves += FullWidth(code) ? 2 : 1;
    widest = std::max(widest, (halves * em + 1) / 2);
  }
  return widest;
}

// --- DialogModel --------------------------------------------------------------------------------

DialogModel::DialogModel(DialogKind kind, std::string className, std::string caption) {
  // Captions and labels begin as the designed English texts; the SetLanguage methods replace them
  // later.
  request_.kind = kind;
  request_.className = std::move(className);
  request_.caption = std::move(caption);
  // Every dialog puts itself on top of all windows when shown.
  request_.topmost = true;
}

// `lines` is rebuilt on every call from the labels that are both visible and non-empty, in the
// order they were added. Edits made after construction therefore show up, and the returned
// reference reflects the state at the most recent call.
const platform::DialogRequest& DialogModel::Request() {
  request_.lines.clear();
  for (const auto& label : request_.labels) {
    if (label.visible && !label.text.empty()) request_.lines.push_back(label.text);
  }
  return request_;
}

// The search is linear and returns the first label with that name. An unknown name throws
// std::out_of_range, so a misspelt name in any SetLanguage throws rather than editing nothing.
const DialogLabel& DialogModel::Label(std::string_view name) const {
  for (const auto& label : request_.labels)
    if (label.name == name) return label;
  throw std::out_of_range("no such label");
}

const DialogButton& DialogModel::Button(std::string_view name) const {
  for (const auto& button : request_.buttonRow)
    if (button.name == name) return button;
  throw std::out_of_range("no such button");
}

// The const lookup is reused to give mutable access to a label of this object's own request_.
DialogLabel& DialogModel::EditLabel(std::string_view name) {
  return const_cast<DialogLabel&>(Label(name));
}

DialogButton& DialogModel::EditButton(std::string_view name) {
  return const_cast<DialogButton&>(Button(name));
}

// The label is appended after the existing ones, so labels keep their creation order in `lines`.
// The returned reference lets a caller set colour or wordWrap in the same statement.
DialogLabel& DialogModel::AddLabel(std::string name, std::string text, DialogFont font) {
  DialogLabel label;
  label.name = std::move(name);
  label.text = std::move(text);
  label.font = std::move(font);
  request_.labels.push_back(std::move(label));
  return request_.labels.back();
}

DialogButton& DialogModel::AddButton(std::string name, std::string caption, ButtonAction action) {
  DialogButton button;
  button.name = std::move(name);
  button.caption = std::move(caption);
  button.action = action;
  request_.buttonRow.push_back(std::move(button));
  return request_.buttonRow.back();
}

// A hidden button, or any press after the dialog has closed, returns kClose and changes nothing.
// Affirmative and negative write 1 or 0 through `answer_` when it is set, and close the dialog.
// Restart leaves both closed_ and the answer alone. Apart from those two cases, the result is the
// button's own action.
ButtonAction DialogModel::Press(std::string_view name) {
  const DialogButton& button = Button(name);
  if (!button.visible || closed_) return ButtonAction::kClose;
  switch (button.action) {
    case ButtonAction::kAffirmative:
      if (answer_ != nullptr) *answer_ = 1;
      closed_ = true;
      break;
    case ButtonAction::kNegative:
      if (answer_ != nullptr) *answer_ = 0;
      closed_ = true;
      break;
    case ButtonAction::kClose:
      closed_ = true;
      break;
    case ButtonAction::kRestart:
      // The restart ends the session; the window itself stays open.
      break;
  }
  return button.action;
}

// Hidden buttons make every later Press return kClose, and buttonsHidden makes ShowModal close the
// dialog and return false whatever the UI answered.
void DialogModel::HideButtons() {
  for (auto& button : request_.buttonRow) button.visible = false;
  request_.buttonsHidden = true;
}

bool ShowModal(platform::Ui& ui, DialogModel& dialog) {
  // Request is read again after ShowDialog returns, so buttonsHidden and the button row are taken
  // as they stand at that moment.
  const bool affirmative = ui.ShowDialog(dialog.Request());
  const platform::DialogRequest& shown = dialog.Request();
  if (shown.buttonsHidden) {
    dialog.Close();
    return false;
  }
  // The UI's yes/no answer is mapped to the first visible button of matching sense. Affirmative
  // and restart count as yes; negative and close count as no. In TReboot, for example, false finds
  // cmdRebootLater (kClose) and true finds cmdRebootNow (kRestart).
  const auto find = [&shown](bool yes) -> const DialogButton* {
    for (const auto& button : shown.buttonRow) {
      const bool isYes =
          button.action == ButtonAction::kAffirmative || button.action == ButtonAction::kRestart;
      if (button.visible && isYes == yes) return &button;
    }
    return nullptr;
  };
  const DialogButton* pressed = find(affirmative);
  // When no visible button has the answer's sense, such as a "no" answer to TRebootZEPH's single
  // restart button, the dialog closes and the result is false.
  if (pressed == nullptr) {
    dialog.Close();
    return false;
  }
  const std::string name = pressed->name;
  // Press looks the button up by name again and applies its effect on the answer and on closing.
  // The result is true only for affirmative or restart.
  const ButtonAction action = dialog.Press(name);
  return action == ButtonAction::kAffirmative || action == ButtonAction::kRestart;
}

void ShowPleaseWait(platform::Ui& ui) {
  // TShortMsg is non-modal, so OpenDialog returns at once and this local object can end with the
  // call. ProcessPending gives the UI a chance to draw the window before the caller starts its
  // long work.
  TShortMsg wait;
  ui.OpenDialog(wait.Request());
  ui.ProcessPending();
}

void HidePleaseWait(platform::Ui& ui) {
  // The window is closed by its kind rather than by object, which is why ShowPleaseWait can let
  // its TShortMsg go.
  ui.CloseDialog(DialogKind::kShortMessage);
}

// --- TUpdateCfm ---------------------------------------------------------------------------------

TUpdateCfm::TUpdateCfm(std::string_view oldRevision, std::string_view newRevision)
    : DialogModel(DialogKind::kUpdateConfirm, "TUpdateCfm",
                  std::string(English(TextId::kUpdateConfirmCaption))) {
  request_.buttons = platform::MessageButtons::kOkCancel;
  request_.border = DialogBorder::kSingle;
  request_.titleBarButtons = false;
  AddLabel("Label1", std::string(English(TextId::kUpdateConfirmLine)), Tahoma(true));
  // The group box: its heading, then the two revisions side by side under their headings.
  //   FW Information
  //            Current   -->   After Updating
  //   Version  1.10            1.20
  const auto inBox = [](DialogLabel& label, int row, int column) {
    label.row = row;
    label.column = column;
    return &label;
  };
  inBox(AddLabel("Label2", std::string(English(TextId::kFirmwareInformation)), Tahoma(true, true)),
        0, 0);
  inBox(AddLabel("Label5", std::string(English(TextId::kVersionLabel)), Tahoma()), 2, 0);
  inBox(AddLabel("Label3", std::string(English(TextId::kCurrentRevision)), Tahoma()), 1, 1);
  inBox(AddLabel("lblOldFW", std::string(oldRevision), Tahoma(true)), 2, 1)->colour =
      TextColour::kNavy;
  inBox(AddLabel("Label8", std::string(English(TextId::kRevisionArrow)), Tahoma()), 2, 2);
  inBox(AddLabel("Label4", std::string(English(TextId::kAfterUpdating)), Tahoma()), 1, 3);
  inBox(AddLabel("lblNewFW", std::string(newRevision), Tahoma(true)), 2, 3)->colour =
      TextColour::kNavy;
  AddButton("cmdOK", std::string(English(TextId::kUpdateButton)), ButtonAction::kAffirmative);
  AddButton("cmdCancel", std::string(English(TextId::kCancelButton)), ButtonAction::kNegative);
}

// Only the caption, the five fixed labels and the two buttons are re-texted; the arrow (Label8)
// and the two revision labels keep their texts. Japanese also switches fonts to Gothic, size 9 for
// labels and 8 for buttons, while other languages keep the designed fonts.
void TUpdateCfm::SetLanguage(int code) {
  const Language language = LanguageFromCode(code);
  request_.caption = Say(TextId::kUpdateConfirmCaption, language);
  const std::pair<const char*, TextId> labels[] = {{"Label1", TextId::kUpdateConfirmLine},
                                                   {"Label2", TextId::kFirmwareInformation},
                                                   {"Label3", TextId::kCurrentRevision},
                                                   {"Label4", TextId::kAfterUpdating},
                                                   {"Label5", TextId::kVersionLabel}};
  const std::pair<const char*, TextId> buttons[] = {{"cmdOK", TextId::kUpdateButton},
                                                    {"cmdCancel", TextId::kCancelButton}};
  for (const auto& [name, id] : labels) {
    if (language == Language::kJapanese) {
      Japanese(EditLabel(name), 9, Say(id, language));
    } else {
      EditLabel(name).text = Say(id, language);
    }
  }
  for (const auto& [name, id] : buttons) {
    if (language == Language::kJapanese) {
      Japanese(EditButton(name), 8, Say(id, language));
    } else {
      EditButton(name).caption = Say(id, language);
    }
  }
}

// --- TShowMsg -----------------------------------------------------------------------------------

TShowMsg::TShowMsg()
    : DialogModel(DialogKind::kLatestFirmwarePrompt, "TShowMsg",
                  std::string(English(TextId::kShowMsgDesignedCaption))) {
  request_.buttons = platform::MessageButtons::kYesNo;
  request_.placement = DialogPlacement::kOwnerCentre;
  AddLabel("lblShowMsg", std::string(English(TextId::kShowMsgDesignedMessage)), Tahoma());
  DialogButton& yes =
      AddButton("cmdYes", std::string(English(TextId::kYesButton)), ButtonAction::kAffirmative);
  yes.isDefault = true;
  yes.modalResult = 6;
  DialogButton& no =
      AddButton("cmdNo", std::string(English(TextId::kNoButton)), ButtonAction::kNegative);
  no.isCancel = true;
  no.modalResult = 7;
}

// When the edition sets texts, all three texts and the caption follow the language. Otherwise the
// designed English stays, but the layout below is still recomputed.
void TShowMsg::SetMessage(int languageCode, const ShowMsgEdition& edition) {
  const Language language = LanguageFromCode(languageCode);
  DialogLabel& message = EditLabel("lblShowMsg");
  DialogButton& yes = EditButton("cmdYes");
  DialogButton& no = EditButton("cmdNo");
  // An edition that does not set the texts keeps the designed ones.
  if (edition.setsTexts) {
    request_.caption = Say(TextId::kWarningCaption, language);
    if (language == Language::kJapanese) {
      // Only the name and the character set change; size and style stay as designed.
      for (DialogFont* font : {&message.font, &yes.font, &no.font}) {
        font->name = "MS Gothic";
        font->charset = kShiftJisCharset;
      }
    } else if (language == Language::kEnglish && edition.englishInBig5) {
      // For English under this edition, height 0 and size 9 make TextWidth use an em of (36 + 2) /
      // 3 = 12 px for the message.
      message.font.charset = kBig5Charset;
      message.font.height = 0;
      message.font.size = 9;
    }
    message.text = Say(TextId::kAlreadyLatest, language);
    yes.caption = Say(TextId::kYesButton, language);
    no.caption = Say(TextId::kNoButton, language);
  }
  // The window fits the message; the buttons sit 5 pixels either side of its centre.
  message.width = TextWidth(message.text, message.font);
  // For a message W pixels wide, the window is kPictureWidth + W + 34 px. The message starts 17 px
  // after the picture, leaving 17 px on its right. The Yes button ends 5 px left of width / 2 and
  // the No button starts 5 px right of it.
  message.left = kPictureWidth + kShowMsgMargin / 2;
  request_.width = kPictureWidth + message.width + kShowMsgMargin;
  const int centre = request_.width / 2;
  yes.width = kButtonWidth;
  no.width = kButtonWidth;
  yes.left = centre - kButtonGap - yes.width;
  no.left = centre + kButtonGap;
}

// --- The four notices ---------------------------------------------------------------------------

// One notice: its kind and form, its one or two lines, and whether it asks OK or Cancel (OK then
// answers yes) or only closes with OK. A second line that Traditional Chinese leaves out is hidden
// there.
struct NoticeRow {
  // `okCancel` chooses an affirmative OK plus Cancel; otherwise there is a single OK that only
  // closes. `line2InChinese` matters only when `line2` is set: when it is false, Label2 is hidden
  // in Traditional Chinese, so that language shows one line.
  DialogKind kind;
  const char* form;
  TextId line1;
  std::optional<TextId> line2;
  bool okCancel;
  bool line2InChinese;
};

namespace {

const NoticeRow kNoProperDriveRow{DialogKind::kNoProperDrive, "TNoProperDrive",
                                  TextId::kNoProperDrive, std::nullopt, false, true};
// Of the four notices, this is the only one that hides its second line in Traditional Chinese;
// TEjectDisc shows both lines there.
const NoticeRow kInvalidUserRow{DialogKind::kInvalidUser, "TInvalidUser",
                                TextId::kInvalidUserLine1, TextId::kInvalidUserLine2, false, false};
const NoticeRow kMostUpdateRow{DialogKind::kLatestFirmwareNotice, "TMostUpdate",
                               TextId::kNoUpdateNeeded, std::nullopt, false, true};
const NoticeRow kEjectDiscRow{DialogKind::kEjectDisc, "TEjectDisc", TextId::kUnderInsertDisk,
                              TextId::kClickOkToEject, true, true};

// The caption of a notice: the owner's in Traditional Chinese, "Firmware Updater" otherwise.
std::string NoticeCaption(Language language, const std::string& ownerCaption) {
  if (language == Language::kTraditionalChinese) return ownerCaption;
  return Say(TextId::kFirmwareUpdaterCaption, language);
}

}  // namespace

// The caption starts as the English firmware-updater caption; the owner's caption is kept only for
// SetLanguage to use in Traditional Chinese.
TNotice::TNotice(const NoticeRow& row, std::string ownerCaption)
    : DialogModel(row.kind, row.form, std::string(English(TextId::kFirmwareUpdaterCaption))),
      row_(row),
      ownerCaption_(std::move(ownerCaption)) {
  AddLabel("Label1", std::string(English(row.line1)), Tahoma());
  if (row.line2) AddLabel("Label2", std::string(English(*row.line2)), Tahoma());
  if (row.okCancel) {
    request_.buttons = platform::MessageButtons::kOkCancel;
    AddButton("cmdOK", std::string(English(TextId::kOkButton)), ButtonAction::kAffirmative)
        .isDefault = true;
    AddButton("cmdCancel", std::string(English(TextId::kCancelButton)), ButtonAction::kNegative);
  } else {
    AddButton("cmdOK", std::string(English(TextId::kOkButton)), ButtonAction::kClose).isDefault =
        true;
  }
}

// The caption changes in every language. Label and button texts change only for Japanese (Gothic 9
// for labels and Cancel, 10 for OK) and for Traditional Chinese (texts only, with Label2 hidden
// where the row says so). Any other language keeps the constructor's English labels and buttons.
void TNotice::SetLanguage(int code) {
  const Language language = LanguageFromCode(code);
  request_.caption = NoticeCaption(language, ownerCaption_);
  if (language == Language::kJapanese) {
    Japanese(EditLabel("Label1"), 9, Say(row_.line1, language));
    if (row_.line2) Japanese(EditLabel("Label2"), 9, Say(*row_.line2, language));
    Japanese(EditButton("cmdOK"), 10, Say(TextId::kOkButton, language));
    if (row_.okCancel) Japanese(EditButton("cmdCancel"), 9, Say(TextId::kCancelButton, language));
  } else if (language == Language::kTraditionalChinese) {
    EditLabel("Label1").text = Say(row_.line1, language);
    if (row_.line2) {
      if (row_.line2InChinese) {
        EditLabel("Label2").text = Say(*row_.line2, language);
      } else {
        EditLabel("Label2").visible = false;
      }
    }
    EditButton("cmdOK").caption = Say(TextId::kOkButton, language);
    if (row_.okCancel) EditButton("cmdCancel").caption = Say(TextId::kCancelButton, language);
  }
}

TNoProperDrive::TNoProperDrive(std::string ownerCaption)
    : TNotice(kNoProperDriveRow, std::move(ownerCaption)) {}
TInvalidUser::TInvalidUser(std::string ownerCaption)
    : TNotice(kInvalidUserRow, std::move(ownerCaption)) {}
TMostUpdate::TMostUpdate(std::string ownerCaption)
    : TNotice(kMostUpdateRow, std::move(ownerCaption)) {}
TEjectDisc::TEjectDisc(std::string ownerCaption)
    : TNotice(kEjectDiscRow, std::move(ownerCaption)) {}

// --- English-only windows -----------------------------------------------------------------------

TfrmWarning::TfrmWarning()
    : DialogModel(DialogKind::kUpdateWarning, "TfrmWarning",
                  std::string(English(TextId::kWarningInformationCaption))) {
  request_.buttons = platform::MessageButtons::kOkCancel;
  request_.border = DialogBorder::kNormal;
  // The three warning labels share one bold Verdana font of height 12 and wrap their text. This
  // window has no SetLanguage, so it shows English only.
  DialogFont verdana;
  verdana.name = "Verdana";
  verdana.height = 12;
  verdana.bold = true;
  for (const auto& [name, id] : {std::pair{"Label1", TextId::kWarningLine1},
                                 std::pair{"Label2", TextId::kWarningLine2},
                                 std::pair{"Label3", TextId::kWarningLine3}}) {
    AddLabel(name, std::string(English(id)), verdana).wordWrap = true;
  }
  AddButton("cmdOK", std::string(English(TextId::kUpdateButton)), ButtonAction::kAffirmative);
  AddButton("cmdCancel", std::string(English(TextId::kCancelButton)), ButtonAction::kNegative);
}

TShortMsg::TShortMsg()
    : DialogModel(DialogKind::kShortMessage, "TShortMsg",
                  std::string(English(TextId::kShortMessageCaption))) {
  request_.titleBarButtons = false;
  // Being non-modal is what lets ShowPleaseWait open it and return, instead of waiting for an
  // answer.
  request_.modal = false;
  AddLabel("Label1", std::string(English(TextId::kShortMessageLine)), Tahoma()).centred = true;
}

TfrmKvWebSilent::TfrmKvWebSilent(std::string_view message)
    : DialogModel(DialogKind::kOemNotice, "TfrmKvWebSilent", "") {
  request_.border = DialogBorder::kNone;
  request_.titleBarButtons = false;
  request_.placement = DialogPlacement::kOwnerCentre;
  DialogFont arial;
  arial.name = "Arial";
  arial.height = 19;
  arial.bold = true;
  AddLabel("Label2", std::string(English(TextId::kOemNoticeLabel)), arial).colour =
      TextColour::kNavy;
  AddLabel("lblMessage", std::string(message), Tahoma());
  AddButton("btnDone", std::string(English(TextId::kOkButton)), ButtonAction::kClose).bitmap = true;
}

// --- Reboot dialogs -----------------------------------------------------------------------------

TReboot::TReboot()
    : DialogModel(DialogKind::kReboot, "TReboot", std::string(English(TextId::kRebootCaption))) {
  request_.buttons = platform::MessageButtons::kYesNo;
  request_.titleBarButtons = false;
  request_.placement = DialogPlacement::kOwnerCentre;
  AddLabel("Label1", std::string(English(TextId::kRebootLine1)), Tahoma(true)).colour =
      TextColour::kNavy;
  AddLabel("Label2", std::string(English(TextId::kRebootDesignedLine2)), Tahoma()).colour =
      TextColour::kNavy;
  // Later closes the dialog, while Now restarts and, through Press, leaves the window open.
  // Through ShowModal, "no" picks Later and "yes" picks Now.
  AddButton("cmdRebootLater", std::string(English(TextId::kRebootDesignedLater)),
            ButtonAction::kClose)
      .hint = English(TextId::kRebootLaterHint);
  AddButton("cmdRebootNow", std::string(English(TextId::kRebootDesignedNow)),
            ButtonAction::kRestart)
      .hint = English(TextId::kRebootNowHint);
}

void TReboot::SetLanguage(int code) {
  const Language language = LanguageFromCode(code);
  request_.caption = Say(TextId::kRebootCaption, language);
  if (language == Language::kJapanese) {
    // The second label keeps its designed text and font.
    Japanese(EditLabel("Label1"), 9, Say(TextId::kRebootLine1, language));
    Japanese(EditButton("cmdRebootLater"), 8, Say(TextId::kRebootLater, language));
    Japanese(EditButton("cmdRebootNow"), 8, Say(TextId::kRebootNow, language));
    return;
  }
  // Outside Japanese, Label2 changes from the designed line to kRebootLine2 in the chosen
  // language, and the fonts stay as designed.
  EditLabel("Label1").text = Say(TextId::kRebootLine1, language);
  EditLabel("Label2").text = Say(TextId::kRebootLine2, language);
  EditButton("cmdRebootLater").caption = Say(TextId::kRebootLater, language);
  EditButton("cmdRebootNow").caption = Say(TextId::kRebootNow, language);
}

TRebootZEPH::TRebootZEPH()
    : DialogModel(DialogKind::kRebootOem, "TRebootZEPH",
                  std::string(English(TextId::kRebootCaption))) {
  // Only a restart button exists, so a "no" answer through ShowModal finds no matching button and
  // just closes the dialog.
  request_.titleBarButtons = false;
  request_.placement = DialogPlacement::kOwnerCentre;
  AddLabel("Label1", std::string(English(TextId::kRebootOemLine1)), Tahoma(true));
  AddLabel("Label2", std::string(English(TextId::kRebootOemLine2)), Tahoma(true)).wordWrap = true;
  AddButton("cmdRebootZEPHNow", std::string(English(TextId::kRebootOemButton)),
            ButtonAction::kRestart)
      .hint = English(TextId::kRebootOemHint);
}

void TRebootZEPH::SetLanguage(int code) {
  const Language language = LanguageFromCode(code);
  request_.caption = Say(TextId::kRebootCaption, language);
  const bool japanese = language == Language::kJapanese;
  for (const auto& [name, id] : {std::pair{"Label1", TextId::kRebootOemLine1},
                                 std::pair{"Label2", TextId::kRebootOemLine2}}) {
    if (japanese) {
      Japanese(EditLabel(name), 9, Say(id, language));
    } else {
      EditLabel(name).text = Say(id, language);
    }
  }
  if (japanese) {
    Japanese(EditButton("cmdRebootZEPHNow"), 8, Say(TextId::kRebootOemButton, language));
  } else {
    EditButton("cmdRebootZEPHNow").caption = Say(TextId::kRebootOemButton, language);
  }
}

TfrmRestart::TfrmRestart()
    : DialogModel(DialogKind::kRestart, "TfrmRestart",
                  std::string(English(TextId::kRestartCaption))) {
  request_.buttons = platform::MessageButtons::kYesNo;
  request_.border = DialogBorder::kNormal;
  // The font starts from bold Tahoma and is renamed to Verdana, so it keeps Tahoma's other
  // settings.
  DialogFont verdana = Tahoma(true);
  verdana.name = "Verdana";
  AddLabel("Label1", std::string(English(TextId::kRestartLine)), verdana);
  // The buttons mirror TReboot's: Later closes, Now restarts, with the same hints. This window has
  // no SetLanguage, so it shows English only.
  AddButton("cmdRebootLater", std::string(English(TextId::kRestartLater)), ButtonAction::kClose)
      .hint = English(TextId::kRebootLaterHint);
  AddButton("cmdRebootNow", std::string(English(TextId::kRestartNow)), ButtonAction::kRestart)
      .hint = English(TextId::kRebootNowHint);
}

}  // namespace zerdix::ui
