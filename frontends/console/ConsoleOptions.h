// SPDX-License-Identifier: MIT
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zerdix::frontends {

// One option of the console program: its long form, the program's own switch it stands for (empty
// for the options the console answers by itself) and the text of the help and the manual page.
// Both are written from this one table, so they cannot say different things.
struct ConsoleOption {
  std::string_view longName;     // "--silent"
  std::string_view shortName;    // "-h", or empty
  std::string_view switchForm;   // "/S"; with an argument the switch's prefix, "/RESULT="
  std::string_view argument;     // "FILE" for an option that takes one, else empty
  std::string_view description;  // one paragraph
};
[[nodiscard]] std::span<const ConsoleOption> ConsoleOptions();

// What the command line asks of the console before anything else runs.
enum class ConsoleAction : unsigned char {
  kRun,         // run the program with `arguments`
  kHelp,        // print the help and end with 0
  kVersion,     // print the version and end with 0
  kUsageError,  // an option this program does not know: `error`, then kUsageExitCode
};

struct ConsoleCommandLine {
  ConsoleAction action = ConsoleAction::kRun;
  // The parameters in the program's own switch forms: every long option becomes its switch, the
  // switches and the other parameters pass unchanged.
  std::vector<std::string> arguments;
  std::string error;
};

// Exit code of a command line with an option this program does not know (sysexits' EX_USAGE).
inline constexpr int kUsageExitCode = 64;

// Reads the long and short options. A parameter starting with "-" must be one of the table's
// ("--result=FILE" or "--result FILE" for those with an argument); "--" ends the options, and what
// follows passes unchanged. A parameter starting with "/" is the program's own form and is left
// to the program, which ignores the ones it does not know (an absolute file name starts with "/").
[[nodiscard]] ConsoleCommandLine ReadConsoleCommandLine(std::span<const std::string> parameters);

// The help text (`--help`) and the manual page in roff (`zerdix.1`) for `version`.
void WriteHelp(std::ostream& out);
void WriteManPage(std::ostream& out, std::string_view version);

}  // namespace zerdix::frontends
