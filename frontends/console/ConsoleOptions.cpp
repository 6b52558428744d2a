// SPDX-License-Identifier: MIT
#include "frontends/console/ConsoleOptions.h"

#include <algorithm>

namespace zerdix::frontends {

namespace {

// Shared by WriteHelp and WriteManPage; the manual page passes each through Roff, while the help
// prints them as they are.
constexpr std::string_view kProgram = "zerdix";
constexpr std::string_view kSummary = "update the firmware of CD/DVD drives";
constexpr std::string_view kDescription =
    "zerdix finds the CD/DVD drives of this PC, matches them against the firmware package it "
    "carries and updates the drives the package is for. Without options it shows its window on "
    "the console and waits for a choice; with --silent it updates by itself and shows nothing "
    "that waits for an answer. Sending commands to the drives needs root. The switches of the "
    "Windows form (/S, /LOG, /RESULT=FILE, ...) work as well, in any case.";

// Table order is the order of both listings. Only --help and --version have no switch form, and
// ReadConsoleCommandLine answers them before it would emit a switch, so an empty switchForm never
// reaches the arguments.
constexpr ConsoleOption kOptions[] = {
    {"--help", "-h", "", "", "Print this help and end (exit code 0). Nothing else runs."},
    {"--version", "", "", "", "Print the program's version and end (exit code 0)."},
    {"--silent", "", "/S", "",
     "Update without asking: the drives are chosen the automatic way and no window waits for an "
     "answer."},
    {"--check", "", "/CHECK", "",
     "Inventory run: find the drives and say what an update would do, writing nothing to any "
     "drive. Standard output gives a line per drive: the update's method, about how many "
     "commands and how long, or why it would not be updated; the exit code says whether an update is needed (10), everything is up to date (11), "
     "no drive is of the package's model (12) or the update cannot run here (13)."},
    {"--log", "", "/LOG", "", "Write the run log (log.txt) beside the program."},
    {"--result", "", "/RESULT=", "FILE",
     "Write the run's result as JSON to FILE when the run ends: every drive found and what became "
     "of it, and the exit code."},
    {"--record", "", "/RECORD=", "FILE",
     "Record every command sent to the drives and every reply, with the drives' identities, into "
     "FILE: a scenario the simulated PC replays (ZERDIX_SIMULATION=FILE), its drives answering "
     "exactly as recorded. Disc content and serial numbers are left out unless ZERDIX_RECORD_ALL=1."},
    {"--force", "", "/F", "",
     "Update also a drive that already runs the package's revision."},
    {"--debug", "", "/DEBUG", "", "Messages do not close by themselves."},
    {"--power", "", "/PWR", "", "Power option of the package's edition."},
    {"--stay-closed", "", "/STAYCLOSED", "",
     "Editions with help switches: do not open the tray after the update."},
};

// A name with its one-paragraph text, used for the environment and exit-code tables; the name is
// text so that a range such as "10-13" fits.
struct Setting {
  std::string_view name;
  std::string_view description;
};

constexpr Setting kEnvironment[] = {
    {"ZERDIX_SIMULATION",
     "A scenario file: run on the simulated PC it describes instead of this machine's drives."},
    {"ZERDIX_SIMULATION_STATE", "Where to write the simulated PC's state when the run ends."},
    {"ZERDIX_RECORD", "Record the drives' commands into this file, as --record does."},
    {"ZERDIX_RECORD_ALL",
     "1: the recording keeps disc content (data read from a disc) and the drives' serial numbers "
     "too."},
    {"ZERDIX_DEVMGR_TRACE", "Where to write the device manager's debug trace."},
};

constexpr Setting kExitCodes[] = {
    {"0", "updated (or closed without updating in the editions starting at 0); help or version"},
    {"1", "failed or refused, nothing updated; no CD/DVD drive on this system"},
    {"3", "drives found, none of the package's model"},
    {"5", "drives found, but not running as root"},
    {"10-13", "inventory run (--check): update needed, up to date, no drive of the model, cannot "
              "run here"},
    {"64", "an option this program does not know"},
    {"100-104", "the codes 259, 359, 459, 1638 and 3010 (the full code is the last output line)"},
};
constexpr std::string_view kExitCodesDocument =
    "docs/EXIT-CODES.md lists every code; the result file (--result) holds the full code.";

// Builds the left column: "-h, --help" for --help and "--log, /LOG" for --log. For --result it is
// the long form, the argument, then the switch prefix with the argument again: "--result=FILE,
// /RESULT=FILE".
std::string OptionHeading(const ConsoleOption& option) {
  std::string heading;
  if (!option.shortName.empty()) heading = std::string(option.shortName) + ", ";
  heading += option.longName;
  if (!option.argument.empty()) heading += "=" + std::string(option.argument);
  if (!option.switchForm.empty()) {
    heading += ", " + std::string(option.switchForm);
    if (!option.argument.empty()) heading += option.argument;
  }
  return heading;
}

// Matches the whole name against the long or the short form; nullptr when no entry has it, which
// the reader turns into a usage error.
const ConsoleOption* FindOption(std::string_view name) {
  const auto* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                   [name](const ConsoleOption& option) {
                                     return option.longName == name || (!option.shortName.empty() &&
                                                                        option.shortName == name);
                                   });
  return found == std::end(kOptions) ? nullptr : found;
}

// roff text: a leading dot or quote would be read as a request, and a backslash as an escape.
std::string Roff(std::string_view text) {
  std::string out;
  // Each backslash becomes \e, which prints a backslash, and each hyphen becomes \-, so "--log"
  // comes out as "\-\-log" and prints as the minus signs the user types.
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // The loop leaves dots and quotes alone, so the first output character is the text's own; \& is
  // a zero-width character that keeps the line from starting a request.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

// The span covers the whole static table and stays valid for the life of the program.
std::span<const ConsoleOption> ConsoleOptions() {
  return kOptions;
}

ConsoleCommandLine ReadConsoleCommandLine(std::span<const std::string> parameters) {
  ConsoleCommandLine line;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const std::string& parameter = parameters[i];
    // A lone "-", a parameter not starting with "-" (such as "/S" or a file name) and anything
    // after "--" pass unchanged, in order.
    if (optionsEnded || parameter.size() < 2 || parameter.front() != '-') {
      line.arguments.push_back(parameter);
      continue;
    }
    if (parameter == "--") {
      optionsEnded = true;
      continue;
    }
    // Without '=', npos makes the name the whole parameter; with it, "--result=a=b" splits at the
    // first '=' into the name "--result" and the value "a=b".
    const std::size_t equals = parameter.find('=');
    const std::string name = parameter.substr(0, equals);
    const ConsoleOption* option = FindOption(name);
    // The first unknown option stops the reading; the arguments gathered so far are returned with
    // it, but the action says to end.
    if (option == nullptr) {
      line.action = ConsoleAction::kUsageError;
      line.error = "unknown option '" + parameter + "'";
      return line;
    }
    if (option->argument.empty() && equals != std::string::npos) {
      line.action = ConsoleAction::kUsageError;
      line.error = "option '" + name + "' takes no value";
      return line;
    }
    // Help and version end the reading at once, so parameters after them are not checked: "--help
    // --bogus" shows the help, while "--bogus --help" is a usage error.
    if (option->longName == "--help") {
      line.action = ConsoleAction::kHelp;
      return line;
    }
    if (option->longName == "--version") {
      line.action = ConsoleAction::kVersion;
      return line;
    }
    // A flag becomes its switch: "--silent" adds "/S".
    if (option->argument.empty()) {
      line.arguments.emplace_back(option->switchForm);
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = parameter.substr(equals + 1);
    } else if (i + 1 < parameters.size()) {
      value = parameters[++i];
    }
    // Both "--result=" and a trailing "--result" with nothing after it leave the value empty and
    // are refused.
    if (value.empty()) {
      line.action = ConsoleAction::kUsageError;
      line.error = "option '" + name + "' needs a " + std::string(option->argument);
      return line;
    }
    // The switch prefix carries its own '=', so "--record out.scn" becomes "/RECORD=out.scn".
    line.arguments.push_back(std::string(option->switchForm) + value);
  }
  return line;
}

// Plain-text help: the usage line, the summary and the description, then the three tables; each
// exit-code line is the code and its text separated by a tab.
void WriteHelp(std::ostream& out) {
  out << "Usage: " << kProgram << " [OPTION]... [FIRMWARE-FILE]\n"
      << kProgram << ": " << kSummary << ".\n\n"
      << kDescription << "\n\nOptions:\n";
  for (const ConsoleOption& option : kOptions) {
    out << "  " << OptionHeading(option) << "\n      " << option.description << "\n";
  }
  out << "\nEnvironment:\n";
  for (const Setting& setting : kEnvironment) {
    out << "  " << setting.name << "\n      " << setting.description << "\n";
  }
  out << "\nExit status:\n";
  for (const Setting& code : kExitCodes) {
    out << "  " << code.name << "\t" << code.description << "\n";
  }
  out << kExitCodesDocument << "\n";
}

// The same tables as the help, in roff: each entry is a .TP tagged paragraph with a bold heading,
// and every table text goes through Roff; the .TH date field is left empty.
void WriteManPage(std::ostream& out, std::string_view version) {
  out << ".TH ZERDIX 1 \"\" \"zerdix " << Roff(version) << "\" \"User Commands\"\n"
      << ".SH NAME\n" << kProgram << " \\- " << Roff(kSummary) << "\n"
      << ".SH SYNOPSIS\n.B " << kProgram << "\n[\\fIOPTION\\fR]... [\\fIFIRMWARE\\-FILE\\fR]\n"
      << ".SH DESCRIPTION\n" << Roff(kDescription) << "\n.SH OPTIONS\n";
  for (const ConsoleOption& option : kOptions) {
    out << ".TP\n.B " << Roff(OptionHeading(option)) << "\n" << Roff(option.description) << "\n";
  }
  out << ".SH ENVIRONMENT\n";
  for (const Setting& setting : kEnvironment) {
    out << ".TP\n.B " << Roff(setting.name) << "\n" << Roff(setting.description) << "\n";
  }
  out << ".SH EXIT STATUS\n";
  for (const Setting& code : kExitCodes) {
    out << ".TP\n.B " << Roff(code.name) << "\n" << Roff(code.description) << "\n";
  }
  out << ".PP\n" << Roff(kExitCodesDocument) << "\n";
}

}  // namespace zerdix::frontends
