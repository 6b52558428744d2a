// SPDX-License-Identifier: MIT
#include "app/ExitCodes.h"

#include <iterator>

namespace zerdix::app {

namespace {

// Codes up to 255 keep their value as the process status; the codes above take statuses no other
// code uses.
// clang-format off
constexpr ExitCodeRow kExitCodes[] = {
    {kExitSuccess, 0,
     "updated, no restart needed (or closed without updating where runs start at 0)"},
    {kExitRefused, 1, "failed or refused: nothing was updated"},
    {kExitWrongModel, 2, "wrong model or drive already up to date: nothing was updated"},
    {kExitNoModelMatch, 3, "drives found, none of the package's model: nothing was updated"},
    {kExitNotUpdated, 4, "a drive was not updated"},
    {kExitNotRoot, 5,
     "not run as root: the drives cannot be commanded, nothing was updated"},
    {kCheckUpdateNeeded, 10,
     "inventory run: an update is needed and possible; nothing was written"},
    {kCheckUpToDate, 11,
     "inventory run: every drive of the package's model is up to date; nothing was written"},
    {kCheckNoDrive, 12, "inventory run: no drive of the package's model; nothing was written"},
    {kCheckCannotRun, 13, "inventory run: the update cannot run here; nothing was written"},
    {kExitUsage, 64, "an option the program does not know: nothing ran"},
    {kExitNotApplicable, 100, "nothing applicable was done: nothing was updated"},
    {kExitDiscPresent, 101, "a disc was in the drive: nothing was updated"},
    {kExitTrayOpen, 102, "the tray was open: nothing was updated"},
    {kExitSameOrNewer, 103,
     "the drive already runs the package's revision or a newer one: nothing was updated"},
    {kExitRestartNeeded, 104, "updated; a restart is needed"},
};
// clang-format on
// Any other code above 255.
constexpr int kOtherStatus = 125;

constexpr bool TableSound() {
  for (std::size_t i = 0; i < std::size(kExitCodes); ++i) {
    const ExitCodeRow& row = kExitCodes[i];
    // Statuses must fit in 8 bits and never take 125, which stands for codes outside the table, so
    // a table status can never be mistaken for an unknown code.
    if (row.status < 0 || row.status > 255 || row.status == kOtherStatus) return false;
    // A code of 0-255 must keep its own value as its status; only codes above 255 are remapped,
    // e.g. 1638 to 103.
    if (row.code <= 255 && row.status != row.code) return false;
    // Comparing each row with the one before it enforces strictly ascending codes, which also
    // rules out duplicate codes.
    if (i > 0 && kExitCodes[i - 1].code >= row.code) return false;
    // Every later row is checked against this one, so any two rows sharing a status fail the check
    // at compile time.
    for (std::size_t j = i + 1; j < std::size(kExitCodes); ++j) {
      if (row.status == kExitCodes[j].status) return false;
    }
  }
  return true;
}
static_assert(TableSound(), "exit codes must ascend, and no two may share a process status");

}  // namespace

std::span<const ExitCodeRow> ExitCodeTable() { return kExitCodes; }

std::string_view ExitCodeMeaning(int code) {
  for (const ExitCodeRow& row : kExitCodes) {
    // A linear scan, as in EightBitStatus; codes are unique, so the first hit is the only one.
    if (row.code == code) return row.meaning;
  }
  return "not a code of this program";
}

// The status comes from the table first, e.g. 3010 gives 104 and 259 gives 100.
int EightBitStatus(int exitCode) {
  for (const ExitCodeRow& row : kExitCodes) {
    if (row.code == exitCode) return row.status;
  }
  // A code not in the table passes through if it fits 8 bits (7 gives 7); anything else, such as
  // 300 or -1, gives 125.
  return exitCode >= 0 && exitCode <= 255 ? exitCode : kOtherStatus;
}

}  // namespace zerdix::app
