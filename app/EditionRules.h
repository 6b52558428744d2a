// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

namespace zerdix::app {

// What an edition shows when start-up found a drive to update.
enum class StartupNotice : std::uint8_t {
  kNone,
  kSupportedDrive,       // "This flash utility only supports ...", Yes/No (OK with auto-close)
  kSupportedDriveYesNo,  // the same, always Yes/No
  kPreparation,          // "Before updating the firmware, ...", OK/Cancel
};

// How an edition reports that the user lacks administrator rights.
enum class AccessDeniedReport : std::uint8_t { kMessageBox, kInvalidUserDialog };

// How an edition reports that no drive may be updated.
enum class NoMatchReport : std::uint8_t {
  kMessageBox,           // "No matched drive detected !" with the detected drives
  kNoProperDriveDialog,  // TNoProperDrive
  kOemNotice,            // TfrmKvWebSilent with "FW can NOT be updated due to wrong model"
  kNothing,
};

// One row of the edition table: the behaviour the package's edition byte selects.
struct EditionRule {
  int code;  // -1: the row of every edition not listed
  int initialExitCode;
  StartupNotice notice;
  AccessDeniedReport accessDenied;
  NoMatchReport noMatch;
  bool startButton;     // the Update button reads "Start"
  bool uninstallEntry;  // the uninstall entry is written at start-up
  bool resultFile;      // "setup.log" is deleted at start-up and written at exit
  bool wrongModelMode;  // device-failure and no-match boxes are not shown
  bool helpSwitches;    // "/?" and "/STAYCLOSED" are accepted
  bool updateAtEnd;     // the update action runs at the end of start-up as in silent mode
  bool wizard;          // the OEM wizard replaces the window; "/KVCHECK" handling
};

[[nodiscard]] std::span<const EditionRule> EditionRules();
// The row of `code`, or the default row when the table has none.
[[nodiscard]] const EditionRule& EditionRuleFor(int code);

}  // namespace zerdix::app
