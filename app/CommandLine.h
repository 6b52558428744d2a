// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/Package.h"
#include "app/RunOptions.h"
#include "platform/FileSystem.h"

namespace zerdix::app {

// What reading the command line asks of start-up besides the options it set.
struct CommandLineOutcome {
  bool showHelp = false;  // "/?" where the edition has help switches: the help box, then quit
  bool quit = false;      // the help was asked for, or a firmware file was refused
  bool fileLoaded = false;
  PackageStatus fileStatus;  // why a firmware file was refused
};

// The program's switches: compared in this order with each upper-cased parameter, the first that
// matches applies. Only editions with help switches know "/?" and "/STAYCLOSED".
struct SwitchRule {
  std::string_view text;
  bool helpSwitch;
  void (*apply)(RunOptions& options, CommandLineOutcome& outcome);
};
[[nodiscard]] std::span<const SwitchRule> SwitchRules();

// The file named by the last "/RESULT=<file>" parameter (the switch in any case), where the run's
// machine-readable result is written when it ends; empty when there is none. It is read apart from
// the other switches so that runs ending before the command line is parsed still write it.
[[nodiscard]] std::string ResultFileSwitch(std::span<const std::string> arguments);
// The file named by the last "/RECORD=<file>" parameter: the front-end records the run's drive
// commands into it; empty when there is none. Like the result file's, never a firmware file.
[[nodiscard]] std::string RecordFileSwitch(std::span<const std::string> arguments);

// Whether "/S" (in any case) is among `arguments`: for the steps of start-up that run before the
// command line is read and must still not wait for an answer in a silent run.
[[nodiscard]] bool SilentSwitchGiven(std::span<const std::string> arguments);
// Whether "/LOG" (in any case) is among `arguments`: for a start-up that ends before the command
// line can be read (an unusable package) and still owes the run log.
[[nodiscard]] bool LogSwitchGiven(std::span<const std::string> arguments);

// Whether "/CHECK" (in any case) is among `arguments`: the inventory run shows nothing that waits
// for an answer, also before the command line is read.
[[nodiscard]] bool CheckSwitchGiven(std::span<const std::string> arguments);

// Reads `arguments` (without the program name) in order. A parameter that is no switch is, in the
// wizard's edition with exactly three parameters of which the first is exactly "/KVCHECK", the end of
// parsing (the OEM wizard reads them); otherwise, when it names an existing file, that file is
// loaded as the firmware image (a refused file ends parsing and asks to quit); anything else is
// ignored.
[[nodiscard]] CommandLineOutcome ParseCommandLine(std::span<const std::string> arguments,
                                                  RunOptions& options, Package& package,
                                                  platform::FileSystem& files);

}  // namespace zerdix::app
