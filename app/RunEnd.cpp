// SPDX-License-Identifier: MIT
#include "app/RunEnd.h"

#include <algorithm>

namespace zerdix::app {

namespace {

// clang-format off
constexpr RunEndRule kRunEndRules[] = {
    {RunEnd::kHelp, ExitRule::kKeep},
    {RunEnd::kSecondInstance, ExitRule::kKeep},
    {RunEnd::kPackageUnusable, ExitRule::kRefusal},
    {RunEnd::kLowBattery, ExitRule::kRefusal},
    {RunEnd::kRefusedFile, ExitRule::kRefusal},
    {RunEnd::kNoImage, ExitRule::kRefusal},
    {RunEnd::kDeviceFailure, ExitRule::kRefusal},
    {RunEnd::kAccessDenied, ExitRule::kRefusal},
    {RunEnd::kImagesUnreadable, ExitRule::kRefusal},
    {RunEnd::kNoticeDeclined, ExitRule::kKeep},
    {RunEnd::kBootContinuation, ExitRule::kKeep},
    {RunEnd::kNoBootContinuation, ExitRule::kRefusal},
};

// Codes 0-4 pass unchanged; the codes above 255 take statuses no other code uses.
constexpr StatusMapping kStatuses[] = {
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},
    {259, 100},   // not applicable / nothing done
    {359, 101},   // a disc was in the drive
    {459, 102},   // the tray was open
    {1638, 103},  // the drive runs the same or a newer revision
    {3010, 104},  // updated; a restart is needed
};
// clang-format on
// Any other code above 255.
constexpr int kOtherStatus = 125;

constexpr bool StatusesDistinct() {
  for (std::size_t i = 0; i < std::size(kStatuses); ++i) {
    if (kStatuses[i].status < 0 || kStatuses[i].status > 255) return false;
    if (kStatuses[i].status == kOtherStatus) return false;
    for (std::size_t j = i + 1; j < std::size(kStatuses); ++j) {
      if (kStatuses[i].status == kStatuses[j].status) return false;
      if (kStatuses[i].exitCode == kStatuses[j].exitCode) return false;
    }
  }
  return true;
}
static_assert(StatusesDistinct(), "two exit codes share a process status");

}  // namespace

std::span<const RunEndRule> RunEndRules() {
  return kRunEndRules;
}

int ExitCodeAfter(RunEnd end, int current) {
  const auto* rule = std::find_if(std::begin(kRunEndRules), std::end(kRunEndRules),
                                  [end](const RunEndRule& row) { return row.end == end; });
  if (rule == std::end(kRunEndRules) || rule->rule == ExitRule::kKeep) return current;
  return IsSuccessCode(current) ? kExitRefused : current;
}

std::string_view ExitCodeMeaning(int code) {
  switch (code) {
    case 0:
      return "updated, no restart needed (or closed without updating where runs start at 0)";
    case 1:
      return "failed or refused: nothing was updated";
    case 2:
      return "wrong model or drive already up to date: nothing was updated";
    case 3:
      return "drives found, none of the package's model: nothing was updated";
    case 4:
      return "a drive was not updated";
    case 259:
      return "nothing applicable was done: nothing was updated";
    case 359:
      return "a disc was in the drive: nothing was updated";
    case 459:
      return "the tray was open: nothing was updated";
    case 1638:
      return "the drive already runs the package's revision or a newer one: nothing was updated";
    case 3010:
      return "updated; a restart is needed";
    case kCheckUpdateNeeded:
      return "inventory run: an update is needed and possible; nothing was written";
    case kCheckUpToDate:
      return "inventory run: every drive of the package's model is up to date; nothing was written";
    case kCheckNoDrive:
      return "inventory run: no drive of the package's model; nothing was written";
    case kCheckCannotRun:
      return "inventory run: the update cannot run here; nothing was written";
    default:
      return "not a code of this program";
  }
}

std::span<const StatusMapping> EightBitStatuses() {
  return kStatuses;
}

int EightBitStatus(int exitCode) {
  for (const auto& row : kStatuses) {
    if (row.exitCode == exitCode) return row.status;
  }
  return exitCode >= 0 && exitCode <= 255 ? exitCode : kOtherStatus;
}

}  // namespace zerdix::app
