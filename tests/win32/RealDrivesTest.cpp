// SPDX-License-Identifier: MIT
// zerdix-console.exe on this system's real drives, under Wine: it lists the drives through the
// Windows pass-through, finds none (Wine offers no CD/DVD drive), says so in the system's own words
// and ends with the documented code, leaving the result file it was asked for.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/win32/ChildProcess.h"

namespace zerdix {
namespace {

using test::ReadText;

struct ProgramRun {
  bool ended = false;
  DWORD exitCode = 0;
  std::string output;  // standard output and error together
};

// Runs zerdix-console.exe with `switches` in `folder`, with no simulated PC, and waits for it.
ProgramRun RunOnRealDrives(const std::string& folder, const std::string& switches) {
  const test::ChildRun run =
      test::RunChild(folder, "\"" + std::string(ZERDIX_CONSOLE_PROGRAM) + "\" " + switches,
                     "output.txt", {{"ZERDIX_SIMULATION", ""}, {"ZERDIX_SIMULATION_STATE", ""}},
                     60000);
  if (!run.started) return {};
  return {run.ended, run.exitCode, run.output};
}

TEST(WindowsConsoleOnRealDrives, FindsNoDriveAndSaysSo) {
  struct Case {
    const char* name;
    const char* switches;
    DWORD exitCode;  // docs/EXIT-CODES.md: 1 refused, nothing updated; 12 no drive (inventory)
  };
  const Case cases[] = {
      {"update run", "/S /RESULT=result.json", 1},
      {"inventory run", "/CHECK /RESULT=result.json", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "zerdix-real-" +
                               std::to_string(::GetCurrentProcessId()) + "-" +
                               std::to_string(c.exitCode);
    ::CreateDirectoryA(folder.c_str(), nullptr);
    ::DeleteFileA((folder + "\\result.json").c_str());

    const ProgramRun run = RunOnRealDrives(folder, c.switches);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find("zerdix: no CD/DVD drive found on this system (no drive letter of "
                              "this system is a CD/DVD drive)."),
              std::string::npos)
        << run.output;
    // Nothing of another system's listing, and no refusal of drive access as such.
    EXPECT_EQ(run.output.find("/sys"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("no real drive access"), std::string::npos) << run.output;
    // The run that ended before its window still leaves this run's result file.
    const nlohmann::json result =
        nlohmann::json::parse(ReadText(folder + "\\result.json"), nullptr, false);
    ASSERT_FALSE(result.is_discarded());
    EXPECT_EQ(result.value("exitCode", -1), static_cast<int>(c.exitCode));
    // A real machine: no simulated PC named.
    EXPECT_TRUE(result.contains("simulatedPc") && result["simulatedPc"].is_null())
        << result.dump();
  }
}

}  // namespace
}  // namespace zerdix
