// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

// The exit code a run that ended in a refusal returns when its code so far would read as success.
inline constexpr int kExitRefused = 1;
// The codes that tell a deployment tool an update succeeded.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRestartNeeded = 3010;

// The codes of an inventory run ("/CHECK"), which never writes to a drive.
inline constexpr int kCheckUpdateNeeded = 10;  // a drive would be updated
inline constexpr int kCheckUpToDate = 11;      // drives of the model, none would be updated
inline constexpr int kCheckNoDrive = 12;       // no drive of the package's model
inline constexpr int kCheckCannotRun = 13;     // no rights, no drive path, package unusable, ...

[[nodiscard]] std::span<const RunEndRule> RunEndRules();
// The exit code after `end`, given the code so far.
[[nodiscard]] int ExitCodeAfter(RunEnd end, int current);
[[nodiscard]] constexpr bool IsSuccessCode(int code) {
  return code == kExitSuccess || code == kExitRestartNeeded;
}

// What an exit code tells a deployment tool, in the words of docs/EXIT-CODES.md.
[[nodiscard]] std::string_view ExitCodeMeaning(int code);

// The process status a platform with 8-bit exit statuses returns for an exit code, and the table
// behind it: every code this program uses gets a status no other code gets.
struct StatusMapping {
  int exitCode;
  int status;
};
[[nodiscard]] std::span<const StatusMapping> EightBitStatuses();
[[nodiscard]] int EightBitStatus(int exitCode);

}  // namespace zerdix::app
