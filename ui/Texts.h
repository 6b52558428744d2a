// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace zerdix::ui {

// The language the package chose (never the system's locale). Texts are kept as UTF-8; the
// front-end converts them to whatever its window system wants.
enum class Language { kEnglish, kTraditionalChinese, kJapanese };

// Option digit 1: 1 Traditional Chinese, 2 Japanese, anything else English.
[[nodiscard]] Language LanguageFromCode(int code);

// The texts and font rule of the main window's controls.
struct MainWindowTexts {
  std::string label1;        // "Please select target drive"
  std::string lblUpdateMsg;  // "it will be updated from"
  std::string lblTo;
  std::string lblMsg;
  std::string cmdUpdate;
  std::string cmdClose;
  // Japanese: the controls use "MS Gothic" with the Shift-JIS character set, not bold, and the
  // two buttons size 8.
  bool japaneseFont = false;
};

// `startButton`: the edition names the Update button "Start" (in English; the other languages have
// one text for both).
[[nodiscard]] MainWindowTexts MainWindowCaptions(Language language, bool startButton);

// The version label of the selection handler.
[[nodiscard]] std::string_view WillBeUpdatedFrom(Language language);
[[nodiscard]] std::string_view NotAllowedToBeUpdated(Language language);
[[nodiscard]] std::string_view AlreadyLatestFirmware();

// Start-up messages.
[[nodiscard]] std::string_view LowBatteryText(Language language);
[[nodiscard]] std::string_view NoImageText(Language language);
[[nodiscard]] std::string_view DeviceFailureText(Language language);
[[nodiscard]] std::string_view DeviceFailureCaption(Language language);
[[nodiscard]] std::string_view AccessDeniedText(Language language);
[[nodiscard]] std::string_view AccessDeniedCaption(Language language);
// The caption a self-closing access-denied message will carry (`autoCloseTitle`).
[[nodiscard]] std::string_view AccessDeniedAutoCloseTitle(Language language);

// The supported-drive notice for `displayName`; level 2 adds the third point.
[[nodiscard]] std::string SupportedDriveNotice(Language language, std::string_view displayName,
                                               int noticeLevel);
[[nodiscard]] std::string PreparationNotice(Language language);
// The no-match text; the detected drives follow when `detectedDrives` is not blank.
[[nodiscard]] std::string NoMatchText(Language language, std::string_view displayName,
                                      std::string_view detectedDrives);

// The help text of "/?".
[[nodiscard]] std::string_view HelpText();

}  // namespace zerdix::ui
