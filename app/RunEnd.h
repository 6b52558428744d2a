// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "app/ExitCodes.h"

namespace zerdix::app {

// Every way a run can end before or without an update session. Each row of the table below says
// what the run's exit code becomes; the session's own ends (updated, refused drive, failure) set
// their codes in the session.
enum class RunEnd : std::uint8_t {
  kHelp,            // "/?": the help was shown; nothing was to be updated
  kSecondInstance,  // another instance runs and goes on
  kPackageUnusable, // the package header cannot be read
  kLowBattery,      // on battery with a low charge: refused
  kRefusedFile,     // a firmware file named on the command line was refused
  kNoImage,         // the package carries no image
  kDeviceFailure,   // no drive path can start in this build
  kAccessDenied,    // no administrator rights
  kImagesUnreadable,  // the images cannot be deciphered
  kNoticeDeclined,  // the user answered No to the start-up notice
  kBootContinuation,  // no drive found: the flash was set to run at the next boot
  kNoBootContinuation,  // no drive found, and the flash could not be set for the next boot
};

// What an end does to the exit code.
enum class ExitRule : std::uint8_t {
  kKeep,     // the exit code stays what it is (the edition's initial code)
  kRefusal,  // the run was to update a drive and updated nothing: never a success code
};

struct RunEndRule {
  RunEnd end;
  ExitRule rule;
};

[[nodiscard]] std::span<const RunEndRule> RunEndRules();
// The exit code after `end`, given the code so far.
[[nodiscard]] int ExitCodeAfter(RunEnd end, int current);

}  // namespace zerdix::app
