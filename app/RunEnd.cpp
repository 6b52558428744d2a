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

// clang-format on

}  // namespace

// The rule table in its declared order, one row for each RunEnd value; the span views a static
// table, so it stays valid for the whole run.
std::span<const RunEndRule> RunEndRules() {
  return kRunEndRules;
}

int ExitCodeAfter(RunEnd end, int current) {
  const auto* rule = std::find_if(std::begin(kRunEndRules), std::end(kRunEndRules),
                                  [end](const RunEndRule& row) { return row.end == end; });
  // An end without a row, or with a kKeep row, leaves the code as it is: kHelp, for example,
  // returns `current` unchanged.
  if (rule == std::end(kRunEndRules) || rule->rule == ExitRule::kKeep) return current;
  // A refusal replaces only a success code, which becomes kExitRefused; a code that is not a
  // success code stays as it is.
  return IsSuccessCode(current) ? kExitRefused : current;
}

}  // namespace zerdix::app
