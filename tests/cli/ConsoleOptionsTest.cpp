// SPDX-License-Identifier: MIT
// The console's option table read in-process: long forms become the program's own switches, and
// the help and the manual page are written from the same rows.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontends/console/ConsoleOptions.h"

namespace zerdix::frontends {
namespace {

struct Case {
  std::vector<std::string> parameters;
  ConsoleAction action;
  std::vector<std::string> arguments;  // for kRun
};

TEST(ConsoleOptions, LongFormsBecomeSwitchesAndUnknownOptionsAreRefused) {
  const Case cases[] = {
      {{"--silent", "--log", "--result=out.json"}, ConsoleAction::kRun, {"/S", "/LOG", "/RESULT=out.json"}},
      {{"--result", "r.json", "--force"}, ConsoleAction::kRun, {"/RESULT=r.json", "/F"}},
      // The Windows forms, file names and a lone "-" pass unchanged.
      {{"/s", "/RESULT=a.json", "/home/u/fw.bin", "-"}, ConsoleAction::kRun,
       {"/s", "/RESULT=a.json", "/home/u/fw.bin", "-"}},
      // After "--" nothing is an option.
      {{"--", "--silent"}, ConsoleAction::kRun, {"--silent"}},
      {{"/S", "--help"}, ConsoleAction::kHelp, {}},
      {{"-h"}, ConsoleAction::kHelp, {}},
      {{"--version", "--bogus"}, ConsoleAction::kVersion, {}},
      {{"--bogus", "--help"}, ConsoleAction::kUsageError, {}},
      {{"-S"}, ConsoleAction::kUsageError, {}},
      {{"--silent=yes"}, ConsoleAction::kUsageError, {}},
      {{"--result"}, ConsoleAction::kUsageError, {}},
      {{"--result="}, ConsoleAction::kUsageError, {}},
  };
  for (const Case& c : cases) {
    const ConsoleCommandLine line = ReadConsoleCommandLine(c.parameters);
    const std::string shown = ::testing::PrintToString(c.parameters);
    EXPECT_EQ(line.action, c.action) << shown;
    if (c.action == ConsoleAction::kRun) {
      EXPECT_EQ(line.arguments, c.arguments) << shown;
    }
    EXPECT_EQ(line.error.empty(), c.action != ConsoleAction::kUsageError) << shown;
  }
}

TEST(ConsoleOptions, HelpAndManualPageNameEveryOptionOfTheTable) {
  std::ostringstream help;
  WriteHelp(help);
  std::ostringstream man;
  WriteManPage(man, "9.8.7");
  EXPECT_NE(man.str().find(".TH ZERDIX 1 \"\" \"zerdix 9.8.7\""), std::string::npos);
  for (const ConsoleOption& option : ConsoleOptions()) {
    EXPECT_NE(help.str().find(std::string(option.longName)), std::string::npos) << option.longName;
    EXPECT_NE(help.str().find(std::string(option.description)), std::string::npos);
    // roff writes a hyphen as "\-".
    std::string roffName;
    for (const char c : option.longName) roffName += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.str().find(roffName), std::string::npos) << option.longName;
    if (!option.switchForm.empty()) {
      EXPECT_NE(help.str().find(", " + std::string(option.switchForm)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zerdix::frontends
