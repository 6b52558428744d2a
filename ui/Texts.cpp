// SPDX-License-Identifier: MIT
#include "ui/Texts.h"

#include <algorithm>

namespace zerdix::ui {

namespace {

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

Language LanguageFromCode(int code) {
  if (code == 1) return Language::kTraditionalChinese;
  if (code == 2) return Language::kJapanese;
  return Language::kEnglish;
}

MainWindowTexts MainWindowCaptions(Language language, bool startButton) {
  const auto text = [language](TextId id) { return std::string(Text(id, language)); };
  return {text(TextId::kLabel1),
          text(TextId::kUpdateMsg),
          text(TextId::kTo),
          text(TextId::kMsg),
          text(startButton ? TextId::kStart : TextId::kUpdate),
          text(TextId::kClose),
          language == Language::kJapanese};
}

std::string SupportedDriveNotice(Language language, std::string_view name, int noticeLevel) {
  std::string text = Filled(TextId::kSupportedDriveNotice, language, name);
  if (noticeLevel == 2) text += Text(TextId::kSupportedDriveThirdPoint, language);
  text += Text(TextId::kSupportedDriveQuestion, language);
  return text;
}

std::string PreparationNotice(Language language) {
  return std::string(Text(TextId::kPreparationNotice, language));
}

std::string NoMatchText(Language language, std::string_view name, std::string_view detected) {
  std::string text = Filled(TextId::kNoMatch, language, name);
  if (!IsBlank(detected)) text.append(Text(TextId::kDetectedDrives, language)).append(detected);
  return text;
}

}  // namespace zerdix::ui
