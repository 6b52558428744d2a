// SPDX-License-Identifier: MIT
// Running a program as a child process under test: its output into a file, its input from NUL,
// the environment variables it is to see, and a time limit.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zerdix::test {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// What a child process did.
struct ChildRun {
  bool started = false;
  bool ended = false;  // within the time limit (otherwise it was terminated)
  DWORD exitCode = 0;  // as GetExitCodeProcess reports it
  std::string output;  // standard output and error together
  DWORD error = 0;     // the system's error when it could not be started
};

// Runs `commandLine` in `folder` and waits up to `limitMs` for it. Its standard output and error
// go to `folder`\`outputName`; give each run a name of its own: Wine may close a finished
// process's inherited handles a moment after the process reads as ended, and a file still open
// for writing cannot be created again. `environment` is set for the child (an empty value
// removes a variable) and removed again afterwards.
inline ChildRun RunChild(const std::string& folder, std::string commandLine,
                         const std::string& outputName,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         DWORD limitMs) {
  ChildRun run;
  const std::string outputPath = folder + "\\" + outputName;
  for (const auto& [name, value] : environment) {
    ::SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE out = ::CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  const DWORD outError = ::GetLastError();
  HANDLE nothing = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  startup.hStdInput = nothing;
  PROCESS_INFORMATION process{};
  run.started = out != INVALID_HANDLE_VALUE &&
                ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &process) != 0;
  run.error = out == INVALID_HANDLE_VALUE ? outError : ::GetLastError();
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
  for (const auto& entry : environment) ::SetEnvironmentVariableA(entry.first.c_str(), nullptr);
  if (!run.started) {
    run.output = (out == INVALID_HANDLE_VALUE ? "output file not created, error "
                                              : "process not started, error ") +
                 std::to_string(run.error);
    return run;
  }
  run.ended = ::WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0;
  if (!run.ended) ::TerminateProcess(process.hProcess, 99);
  ::GetExitCodeProcess(process.hProcess, &run.exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  run.output = ReadText(outputPath);
  return run;
}

}  // namespace zerdix::test
