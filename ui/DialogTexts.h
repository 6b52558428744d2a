// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "ui/Texts.h"

namespace zerdix::ui {

// The texts one of the program's own dialog windows shows: its caption and its labels, top to
// bottom (a hidden label is left out). Dialogs that bear the main window's caption in Traditional
// Chinese take it as `ownerCaption`.
struct DialogTexts {
  std::string caption;
  std::vector<std::string> lines;
};

// TInvalidUser: the user lacks administrator rights.
[[nodiscard]] DialogTexts InvalidUserTexts(Language language, const std::string& ownerCaption);
// TNoProperDrive: no drive this package supports was found.
[[nodiscard]] DialogTexts NoProperDriveTexts(Language language, const std::string& ownerCaption);
// TfrmKvWebSilent: the OEM notice window, English in every language.
[[nodiscard]] DialogTexts OemNoticeTexts(TextId message);
// TShortMsg: shown while the port-I/O path starts.
[[nodiscard]] DialogTexts ShortMessageTexts();

}  // namespace zerdix::ui
