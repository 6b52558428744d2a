// SPDX-License-Identifier: MIT
#include "app/EditionRules.h"

#include <algorithm>

namespace zerdix::app {

namespace {

using A = AccessDeniedReport;
using M = NoMatchReport;
using N = StartupNotice;

// code, exit, notice, access denied, no match, Start, uninstall, setup.log, wrong model, help,
// update at end, wizard
// clang-format off
constexpr EditionRule kEditionRules[] = {
    {0,  0,   N::kSupportedDrive,      A::kMessageBox,        M::kMessageBox,          false, false, false, false, false, false, false},
    {1,  0,   N::kPreparation,         A::kInvalidUserDialog, M::kNoProperDriveDialog, false, false, false, false, false, false, false},
    {2,  0,   N::kSupportedDriveYesNo, A::kMessageBox,        M::kMessageBox,          false, false, false, false, false, false, true},
    {3,  0,   N::kSupportedDrive,      A::kMessageBox,        M::kMessageBox,          true,  false, false, false, false, false, false},
    {5,  0,   N::kSupportedDrive,      A::kMessageBox,        M::kMessageBox,          true,  false, false, false, false, false, false},
    {8,  259, N::kSupportedDrive,      A::kMessageBox,        M::kMessageBox,          false, true,  false, false, false, false, false},
    {9,  0,   N::kNone,                A::kInvalidUserDialog, M::kNoProperDriveDialog, false, false, false, false, false, false, false},
    {10, 259, N::kSupportedDrive,      A::kMessageBox,        M::kMessageBox,          false, false, false, false, true,  false, false},
    {11, 0,   N::kPreparation,         A::kInvalidUserDialog, M::kNoProperDriveDialog, false, false, false, false, false, false, false},
    {14, 3,   N::kNone,                A::kMessageBox,        M::kNothing,             false, false, false, true,  false, false, false},
    {15, 3,   N::kNone,                A::kMessageBox,        M::kOemNotice,           false, false, false, true,  false, true,  false},
    {16, 0,   N::kNone,                A::kMessageBox,        M::kNothing,             false, false, true,  false, false, false, false},
    {-1, 0,   N::kNone,                A::kMessageBox,        M::kNothing,             false, false, false, false, false, false, false},
};
// clang-format on

}  // namespace

std::span<const EditionRule> EditionRules() {
  return kEditionRules;
}

const EditionRule& EditionRuleFor(int code) {
  const auto rules = EditionRules();
  const auto found = std::find_if(rules.begin(), rules.end() - 1,
                                  [code](const EditionRule& rule) { return rule.code == code; });
  return *found;  // the last row is the default one
}

}  // namespace zerdix::app
