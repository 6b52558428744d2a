// SPDX-License-Identifier: MIT
#include "ui/Texts.h"

#include <algorithm>
#include <string>

namespace zerdix::ui {

namespace {

// Also true for empty text, since all_of over an empty range is true, so NoMatchText adds nothing
// for an empty drive list.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// A count as the plan shows it: exact below 1,000, else rounded to hundreds, with separators.
std::string Rounded(std::uint64_t count) {
  // Rounds half up to the nearest hundred. For example, 1,249 becomes (1249 + 50) / 100 * 100 =
  // 1,200 and 1,250 becomes 1,300. Counts below 1,000 pass unchanged, so 999 shows as 999 but
  // 1,049 shows as 1,000.
  if (count >= 1000) count = (count + 50) / 100 * 100;
  const std::string digits = std::to_string(count);
  std::string shown;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the count of digits from it to the end is a multiple of
    // three. For "1200", i = 1 leaves 3, giving "1,200".
    if (i > 0 && (digits.size() - i) % 3 == 0) shown.push_back(',');
    shown.push_back(digits[i]);
  }
  return shown;
}

}  // namespace

std::string UpdatePlanLine(Language language, std::string_view method, std::uint64_t steps,
                           bool chipOperations, std::int64_t seconds) {
  // From 120 seconds on, the time shows in whole minutes rounded up. For example, 121 becomes (121
  // + 59) / 60 = 3 minutes, while 119 stays 119 seconds.
  const bool minutes = seconds >= 120;
  const std::string time = std::to_string(minutes ? (seconds + 59) / 60 : seconds);
  // The pieces of each language: after the method, the count's word, the time's word, the end.
  struct Words {
    std::string_view about, commands, chip, between, secondsWord, minutesWord, end;
  };
  // English is the default; only the two other languages replace it.
  Words words{": about ", " commands", " chip operations", ", about ", " seconds", " minutes",
              ". Do not interrupt the update."};
  if (language == Language::kTraditionalChinese) {
    words = {"：約 ", " 個指令", " 次晶片操作", "，約 ", " 秒", " 分鐘", "。更新中請勿中斷。"};
  } else if (language == Language::kJapanese) {
    words = {"：約 ", " コマンド", " 回のチップ操作", "、約 ", " 秒", " 分",
             "。アップデート中は中断しないでください。"};
  }
  std::string line(method);
  line += words.about;
  line += Rounded(steps);
  line += chipOperations ? words.chip : words.commands;
  line += words.between;
  line += time;
  line += minutes ? words.minutesWord : words.secondsWord;
  line += words.end;
  return line;
}

Language LanguageFromCode(int code) {
  if (code == 1) return Language::kTraditionalChinese;
  if (code == 2) return Language::kJapanese;
  return Language::kEnglish;
}

MainWindowTexts MainWindowCaptions(Language language, bool startButton) {
  const auto text = [language](TextId id) { return std::string(Text(id, language)); };
  // These values fill MainWindowTexts in its declared field order: label1, lblUpdateMsg, lblTo,
  // lblMsg, cmdUpdate, cmdClose, then the font flag. Reordering the struct's fields would silently
  // shift them.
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
  // Only level 2 adds the third point; every other level gets the notice and the question alone.
  if (noticeLevel == 2) text += Text(TextId::kSupportedDriveThirdPoint, language);
  text += Text(TextId::kSupportedDriveQuestion, language);
  return text;
}

std::string PreparationNotice(Language language) {
  return std::string(Text(TextId::kPreparationNotice, language));
}

std::string NoMatchText(Language language, std::string_view name, std::string_view detected) {
  std::string text = Filled(TextId::kNoMatch, language, name);
  // The detected text is appended as given, after the language's lead-in.
  if (!IsBlank(detected)) text.append(Text(TextId::kDetectedDrives, language)).append(detected);
  return text;
}

}  // namespace zerdix::ui
