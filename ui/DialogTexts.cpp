// SPDX-License-Identifier: MIT
#include "ui/DialogTexts.h"

namespace zerdix::ui {

namespace {

// The looked-up text is copied into an owned string so that DialogTexts holds its own copies.
std::string Line(TextId id, Language language) {
  return std::string(Text(id, language));
}

// Traditional Chinese dialogs bear the main window's caption.
std::string NoticeCaption(Language language, const std::string& ownerCaption) {
  // In Traditional Chinese the caption is the owner window's, passed in by the caller; every other
  // language gets the firmware-updater caption in that language.
  if (language == Language::kTraditionalChinese) return ownerCaption;
  return Line(TextId::kFirmwareUpdaterCaption, language);
}

}  // namespace

DialogTexts InvalidUserTexts(Language language, const std::string& ownerCaption) {
  DialogTexts texts{NoticeCaption(language, ownerCaption),
                    {Line(TextId::kInvalidUserLine1, language)}};
  // The second label is hidden in Traditional Chinese.
  if (language != Language::kTraditionalChinese) {
    texts.lines.push_back(Line(TextId::kInvalidUserLine2, language));
  }
  return texts;
}

DialogTexts NoProperDriveTexts(Language language, const std::string& ownerCaption) {
  return {NoticeCaption(language, ownerCaption), {Line(TextId::kNoProperDrive, language)}};
}

// The caption is empty and both lines are English whatever the language, and `message` is looked
// up in English only.
DialogTexts OemNoticeTexts(TextId message) {
  return {"", {std::string(English(TextId::kOemNoticeLabel)), std::string(English(message))}};
}

DialogTexts ShortMessageTexts() {
  return {std::string(English(TextId::kShortMessageCaption)),
          {std::string(English(TextId::kShortMessageLine))}};
}

}  // namespace zerdix::ui
