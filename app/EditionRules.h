// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "app/ExitCodes.h"

namespace zerdix::ui {
struct ShowMsgEdition;
}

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

// How a line of the drive list reads.
enum class DriveListFormat : std::uint8_t {
  kAddressRootName,  // "a-p-t-l D:  vendor product revision"
  kRootName,         // the same without the address
};

// What the selection shows when a chosen drive already runs the newest firmware.
enum class LatestFirmwareReport : std::uint8_t {
  kPrompt,  // TShowMsg: "already the most updated", continue Yes/No
  kNotice,  // TMostUpdate: "does not need update", and the run ends
};

// How an edition treats the disc and the tray before the flash.
enum class DiscHandling : std::uint8_t {
  kClearLoop,        // remove the disc and close the tray until both hold, with the UP:CD token
  kClearOnce,        // one pass of that loop; "/STAYCLOSED" leaves a drive with a disc unflashed
  kClearLoopPlain,   // the loop without the token
  kConfirmAndEject,  // TUpdateCfm, then eject a disc and keep the tray out
  kNothing,
};

// What the Update action does when the choice left no drive to update.
enum class NothingChosen : std::uint8_t {
  kSuccessUnlessRefused,  // exit code 0, unless the choice refused a drive and set its code
  kExitCodeAsBefore,      // the exit code the action found
  kWrongModel,            // exit code 2
  kWrongModelNotice,      // exit code 2 and the OEM notice "due to wrong model"
};

// How an edition reports a session in which a drive was not updated.
enum class FailureReport : std::uint8_t {
  kMessageBox,  // "Unable to flash firmware ..." with the drives (259 with quietAccessDenied)
  kOemNotice,   // TfrmKvWebSilent with "FW can NOT be updated, please contact ..."
  kNothing,
};

// What an edition does after a successful session.
enum class SuccessKind : std::uint8_t {
  kMessageThenR1,       // the success message (self-closing), restart handling R1
  kResetThenOemReboot,  // no message; the OEM reboot dialog when a restart is asked for
  kMessageThenR2,       // the success message, restart handling R2
  kResetThenR2,         // no message, restart handling R2
  kOemNotice,           // the OEM notice window
  kNothing,
};

// How restart handling R1 ends when a restart is asked for.
enum class RestartReport : std::uint8_t {
  kAsOptions,          // the reboot dialog as the options say; unattended runs restart
  kRestartNeeded,      // the reboot dialog always, exit code 3010; unattended runs restart
  kRestartNeededOnly,  // the same, but an unattended run leaves the restart to the caller
};

// An exit code column that leaves the exit code as it is.
inline constexpr int kExitCodeUnchanged = -1;

// One row of the edition table: the behaviour the package's edition byte selects. This table is
// the only place that knows edition numbers; everything else asks it for a column.
struct EditionRule {
  int code = -1;  // -1: the row of every edition not listed
  int initialExitCode = kExitSuccess;
  StartupNotice notice = StartupNotice::kNone;
  AccessDeniedReport accessDenied = AccessDeniedReport::kMessageBox;
  NoMatchReport noMatch = NoMatchReport::kNothing;
  DriveListFormat listFormat = DriveListFormat::kAddressRootName;
  LatestFirmwareReport latestFirmware = LatestFirmwareReport::kPrompt;
  DiscHandling disc = DiscHandling::kNothing;
  NothingChosen nothingChosen = NothingChosen::kSuccessUnlessRefused;
  FailureReport failure = FailureReport::kMessageBox;
  SuccessKind success = SuccessKind::kNothing;
  RestartReport restart = RestartReport::kAsOptions;
  int sameVersionExitCode = kExitSameOrNewer;  // a drive refused for running the package's revision
  int newerDriveExitCode = kExitCodeUnchanged;  // an unattended run skipping a newer drive
  int failureExitCode = kExitCodeUnchanged;     // a session in which a drive was not updated
  bool startButton = false;                     // the Update button reads "Start"
  bool warningBeforeUpdate = false;             // TfrmWarning before an interactive update
  bool uninstallEntry = false;                  // the uninstall entry is written at start-up
  bool resultFile = false;      // "setup.log" is deleted at start-up and written at exit
  bool wrongModelMode = false;  // device-failure and no-match boxes are not shown
  bool helpSwitches = false;    // "/?" and "/STAYCLOSED" are accepted
  bool updateAtEnd = false;     // the update action runs at the end of start-up as in silent mode
  bool wizard = false;          // the OEM wizard replaces the window; "/KVCHECK" handling
  bool promptTexts = false;     // the latest-firmware prompt is put into the run's language
  bool promptEnglishBig5 = false;  // its English message then in the Big5 character set
};

struct RunOptions;

[[nodiscard]] std::span<const EditionRule> EditionRules();
// The row of `code`, or the default row when the table has none.
[[nodiscard]] const EditionRule& EditionRuleFor(int code);
// The latest-firmware prompt's edition properties, from the row's columns.
[[nodiscard]] ui::ShowMsgEdition ShowMsgEditionOf(const EditionRule& rule);
// Takes the run's edition code from the package's edition byte.
void StoreEditionCode(RunOptions& options, std::uint8_t editionByte);

}  // namespace zerdix::app
