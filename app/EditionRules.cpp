// SPDX-License-Identifier: MIT
#include "app/EditionRules.h"

#include <algorithm>

#include "app/ExitCodes.h"
#include "app/RunOptions.h"
#include "ui/Dialogs.h"

namespace zerdix::app {

namespace {

using A = AccessDeniedReport;
using D = DiscHandling;
using F = FailureReport;
using M = NoMatchReport;
using N = StartupNotice;
using R = RestartReport;
using S = SuccessKind;
using Z = NothingChosen;

// Every edition the packages carry, in ascending order; a column left out keeps the default the
// struct gives it. The last row is that of every edition not listed.
// clang-format off
constexpr EditionRule kEditionRules[] = {
    {.code = 0, .notice = N::kSupportedDrive, .noMatch = M::kMessageBox, .disc = D::kClearLoop,
     .success = S::kMessageThenR1, .promptTexts = true},
    {.code = 1, .notice = N::kPreparation, .accessDenied = A::kInvalidUserDialog,
     .noMatch = M::kNoProperDriveDialog, .latestFirmware = LatestFirmwareReport::kNotice,
     .disc = D::kConfirmAndEject, .success = S::kResetThenOemReboot, .promptTexts = true},
    {.code = 2, .notice = N::kSupportedDriveYesNo, .noMatch = M::kMessageBox,
     .listFormat = DriveListFormat::kRootName, .disc = D::kClearLoopPlain, .wizard = true,
     .promptTexts = true, .promptEnglishBig5 = true},
    {.code = 3, .notice = N::kSupportedDrive, .noMatch = M::kMessageBox, .disc = D::kClearLoop,
     .success = S::kMessageThenR2, .startButton = true, .warningBeforeUpdate = true},
    {.code = 4},
    {.code = 5, .notice = N::kSupportedDrive, .noMatch = M::kMessageBox, .disc = D::kClearLoop,
     .success = S::kMessageThenR2, .startButton = true, .warningBeforeUpdate = true,
     .promptTexts = true},
    {.code = 6, .success = S::kMessageThenR1},
    {.code = 7, .success = S::kMessageThenR1},
    {.code = 8, .initialExitCode = kExitNotApplicable, .notice = N::kSupportedDrive,
     .noMatch = M::kMessageBox, .success = S::kMessageThenR1, .restart = R::kRestartNeededOnly,
     .newerDriveExitCode = kExitSameOrNewer,
     .uninstallEntry = true, .promptTexts = true},
    {.code = 9, .accessDenied = A::kInvalidUserDialog, .noMatch = M::kNoProperDriveDialog,
     .disc = D::kConfirmAndEject, .success = S::kResetThenOemReboot, .promptTexts = true},
    {.code = 10, .initialExitCode = kExitNotApplicable, .notice = N::kSupportedDrive,
     .noMatch = M::kMessageBox,
     .disc = D::kClearOnce, .success = S::kMessageThenR1, .restart = R::kRestartNeeded,
     .sameVersionExitCode = kExitNotApplicable, .helpSwitches = true, .promptTexts = true},
    {.code = 11, .notice = N::kPreparation, .accessDenied = A::kInvalidUserDialog,
     .noMatch = M::kNoProperDriveDialog, .latestFirmware = LatestFirmwareReport::kNotice,
     .disc = D::kConfirmAndEject, .success = S::kResetThenR2, .promptTexts = true},
    {.code = 12},
    {.code = 13},
    {.code = 14, .initialExitCode = kExitNoModelMatch, .nothingChosen = Z::kWrongModel,
     .failure = F::kNothing, .sameVersionExitCode = kExitWrongModel,
     .failureExitCode = kExitRefused, .wrongModelMode = true},
    {.code = 15, .initialExitCode = kExitNoModelMatch, .noMatch = M::kOemNotice,
     .nothingChosen = Z::kWrongModelNotice, .failure = F::kOemNotice, .success = S::kOemNotice,
     .sameVersionExitCode = kExitWrongModel, .failureExitCode = kExitRefused,
     .wrongModelMode = true, .updateAtEnd = true},
    {.code = 16, .nothingChosen = Z::kExitCodeAsBefore, .sameVersionExitCode = kExitWrongModel,
     .failureExitCode = kExitNotUpdated, .resultFile = true},
    {},
};
// clang-format on

// The table's self-check, run by the compiler: every row's enum values are ones the code has a case
// for, the codes are unique and ascending with the default row last, every exit code is one a
// process can return, and only a prompt put into the run's language has a Big5 English font.
//
// Each returns true for a value the code has a case for; a value outside the enumeration (a cast
// from a number) falls through to false. No default: an enumerator added without a case warns.
constexpr bool Handled(StartupNotice value) {
  switch (value) {
    case N::kNone:
    case N::kSupportedDrive:
    case N::kSupportedDriveYesNo:
    case N::kPreparation:
      return true;
  }
  return false;
}
constexpr bool Handled(AccessDeniedReport value) {
  switch (value) {
    case A::kMessageBox:
    case A::kInvalidUserDialog:
      return true;
  }
  return false;
}
constexpr bool Handled(NoMatchReport value) {
  switch (value) {
    case M::kMessageBox:
    case M::kNoProperDriveDialog:
    case M::kOemNotice:
    case M::kNothing:
      return true;
  }
  return false;
}
constexpr bool Handled(DriveListFormat value) {
  switch (value) {
    case DriveListFormat::kAddressRootName:
    case DriveListFormat::kRootName:
      return true;
  }
  return false;
}
constexpr bool Handled(LatestFirmwareReport value) {
  switch (value) {
    case LatestFirmwareReport::kPrompt:
    case LatestFirmwareReport::kNotice:
      return true;
  }
  return false;
}
constexpr bool Handled(DiscHandling value) {
  switch (value) {
    case D::kClearLoop:
    case D::kClearOnce:
    case D::kClearLoopPlain:
    case D::kConfirmAndEject:
    case D::kNothing:
      return true;
  }
  return false;
}
constexpr bool Handled(NothingChosen value) {
  switch (value) {
    case Z::kSuccessUnlessRefused:
    case Z::kExitCodeAsBefore:
    case Z::kWrongModel:
    case Z::kWrongModelNotice:
      return true;
  }
  return false;
}
constexpr bool Handled(FailureReport value) {
  switch (value) {
    case F::kMessageBox:
    case F::kOemNotice:
    case F::kNothing:
      return true;
  }
  return false;
}
constexpr bool Handled(SuccessKind value) {
  switch (value) {
    case S::kMessageThenR1:
    case S::kResetThenOemReboot:
    case S::kMessageThenR2:
    case S::kResetThenR2:
    case S::kOemNotice:
    case S::kNothing:
      return true;
  }
  return false;
}
constexpr bool Handled(RestartReport value) {
  switch (value) {
    case R::kAsOptions:
    case R::kRestartNeeded:
    case R::kRestartNeededOnly:
      return true;
  }
  return false;
}

// An exit code a column may hold: one a process can return, or "unchanged" where allowed.
constexpr bool ExitCode(int code, bool unchangedAllowed) {
  return (code >= 0 && code <= 0xFFFF) || (unchangedAllowed && code == kExitCodeUnchanged);
}

constexpr bool RowConsistent(const EditionRule& rule) {
  return Handled(rule.notice) && Handled(rule.accessDenied) && Handled(rule.noMatch) &&
         Handled(rule.listFormat) && Handled(rule.latestFirmware) && Handled(rule.disc) &&
         Handled(rule.nothingChosen) && Handled(rule.failure) && Handled(rule.success) &&
         Handled(rule.restart) && ExitCode(rule.initialExitCode, false) &&
         ExitCode(rule.sameVersionExitCode, false) && ExitCode(rule.newerDriveExitCode, true) &&
         ExitCode(rule.failureExitCode, true) && (rule.promptTexts || !rule.promptEnglishBig5);
}

constexpr bool TableConsistent() {
  const std::size_t rows = std::size(kEditionRules);
  if (kEditionRules[rows - 1].code != -1) return false;
  for (std::size_t i = 0; i < rows; ++i) {
    if (!RowConsistent(kEditionRules[i])) return false;
    // Ascending codes are unique codes; the default row alone is below zero.
    if (i + 1 < rows - 1 && kEditionRules[i].code >= kEditionRules[i + 1].code) return false;
    if (i + 1 < rows && kEditionRules[i].code < 0) return false;
  }
  return true;
}

static_assert(TableConsistent(), "the edition table has an unhandled or inconsistent row");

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

ui::ShowMsgEdition ShowMsgEditionOf(const EditionRule& rule) {
  return {.setsTexts = rule.promptTexts, .englishInBig5 = rule.promptEnglishBig5};
}

void StoreEditionCode(RunOptions& options, std::uint8_t editionByte) {
  options.editionCode = editionByte;
}

}  // namespace zerdix::app
