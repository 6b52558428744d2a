// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string_view>

namespace zerdix::app {

// Every exit code this program returns, by name. The edition table, the session, the start-up
// ends and the front-ends use these names; ExitCodeTable() gives each its 8-bit process status and
// its meaning (docs/EXIT-CODES.md has a row for every one).
inline constexpr int kExitSuccess = 0;         // updated, no restart needed
inline constexpr int kExitRefused = 1;         // failed or refused: nothing updated
inline constexpr int kExitFailed = kExitRefused;
inline constexpr int kExitWrongModel = 2;      // wrong model or drive up to date
inline constexpr int kExitNoModelMatch = 3;    // drives found, none of the package's model
inline constexpr int kExitNotUpdated = 4;      // a session in which a drive was not updated
inline constexpr int kExitNotRoot = 5;         // Linux: not root, so no drive can be commanded
// The codes of an inventory run ("/CHECK"), which never writes to a drive.
inline constexpr int kCheckUpdateNeeded = 10;  // a drive would be updated
inline constexpr int kCheckUpToDate = 11;      // drives of the model, none would be updated
inline constexpr int kCheckNoDrive = 12;       // no drive of the package's model
inline constexpr int kCheckCannotRun = 13;     // no rights, no drive path, package unusable, ...
inline constexpr int kExitUsage = 64;          // console: an option it does not know; nothing ran
inline constexpr int kExitNotApplicable = 259;  // nothing applicable was done
inline constexpr int kExitDiscPresent = 359;    // a disc was in the drive
inline constexpr int kExitTrayOpen = 459;       // the tray was open
inline constexpr int kExitSameOrNewer = 1638;   // the drive runs the same or a newer revision
inline constexpr int kExitRestartNeeded = 3010;  // updated; a restart is needed

struct ExitCodeRow {
  int code;
  // The status a platform with 8-bit process statuses returns for it; no two codes share one.
  int status;
  // What the code tells a deployment tool, in the words of docs/EXIT-CODES.md.
  std::string_view meaning;
};

// Every code, ascending.
[[nodiscard]] std::span<const ExitCodeRow> ExitCodeTable();

// The codes that tell a deployment tool an update succeeded.
[[nodiscard]] constexpr bool IsSuccessCode(int code) {
  return code == kExitSuccess || code == kExitRestartNeeded;
}

// What an exit code tells a deployment tool; "not a code of this program" for any other value.
[[nodiscard]] std::string_view ExitCodeMeaning(int code);

// The process status a platform with 8-bit exit statuses returns for an exit code: the table's
// status, a code of 0-255 not in it unchanged, any other code 125.
[[nodiscard]] int EightBitStatus(int exitCode);

}  // namespace zerdix::app
