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

namespace zerdix {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ProgramRun {
  bool ended = false;
  DWORD exitCode = 0;
  std::string output;  // standard output and error together
};

// Runs zerdix-console.exe with `switches` in `folder`, with no simulated PC, and waits for it.
ProgramRun RunOnRealDrives(const std::string& folder, const std::string& switches) {
  ProgramRun run;
  const std::string outputPath = folder + "\\output.txt";
  ::SetEnvironmentVariableA("ZERDIX_SIMULATION", nullptr);
  ::SetEnvironmentVariableA("ZERDIX_SIMULATION_STATE", nullptr);
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE out = ::CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  HANDLE nothing = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  startup.hStdInput = nothing;
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + std::string(ZERDIX_CONSOLE_PROGRAM) + "\" " + switches;
  const bool started =
      out != INVALID_HANDLE_VALUE &&
      ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, folder.c_str(), &startup, &process) != 0;
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
  if (!started) return run;
  run.ended = ::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!run.ended) ::TerminateProcess(process.hProcess, 99);
  ::GetExitCodeProcess(process.hProcess, &run.exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  run.output = ReadText(outputPath);
  return run;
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
