// SPDX-License-Identifier: MIT
// The detection step of a Windows deployment tool (examples/detect/detect.bat) under cmd.exe: it
// runs zerdix-console.exe's inventory run on a simulated PC and decides from its exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "data/SyntheticImage.h"
#include "tools/pack/PackCommands.h"

namespace zerdix {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs `commandLine` in `folder` on the simulated PC of `scenario`; its exit code and output. Each
// run writes an output file of its own: Wine may close a finished process's inherited handles a
// moment after the process reads as ended, and a file still open for writing cannot be recreated.
DWORD RunProcess(const std::string& folder, std::string commandLine, const std::string& scenario,
                 const std::string& outputName, std::string& output) {
  const std::string outputPath = folder + "\\" + outputName;
  ::SetEnvironmentVariableA("ZERDIX_SIMULATION", scenario.c_str());
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE out = ::CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  startup.hStdInput = nullptr;
  PROCESS_INFORMATION process{};
  const bool started =
      out != INVALID_HANDLE_VALUE &&
      ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, folder.c_str(), &startup, &process) != 0;
  const DWORD startError = ::GetLastError();
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  ::SetEnvironmentVariableA("ZERDIX_SIMULATION", nullptr);
  if (!started) {
    output = (out == INVALID_HANDLE_VALUE ? "output file not created, error "
                                          : "process not started, error ") +
             std::to_string(startError);
    return 999;
  }
  DWORD code = 998;
  if (::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.hProcess, &code);
  } else {
    ::TerminateProcess(process.hProcess, 99);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  output = ReadText(outputPath);
  return code;
}

TEST(WindowsDetectionScript, DecidesFromTheInventoryRun) {
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  const std::string folder =
      std::string(temp) + "zerdix-detect-" + std::to_string(::GetCurrentProcessId());
  ::CreateDirectoryA(folder.c_str(), nullptr);

  data::image::SyntheticImageSpec imageSpec;
  imageSpec.sizeBytes = 1048576;
  imageSpec.revision = "1.20";
  std::ostringstream toolOut;
  std::ostringstream toolErr;
  ASSERT_EQ(tools::RunMakeImage(imageSpec, folder + "\\image.bin", toolOut, toolErr), 0)
      << toolErr.str();
  WriteText(folder + "\\manifest.json", R"({
  "title": "Flash Program for ZX DVD-RW ZX-100", "version": "v1.20",
  "displayName": "ZX DVD-RW ZX-100", "edition": 0,
  "options": {"noticeLevel": 0, "refuseSameVersion": true},
  "images": [{"file": "image.bin", "newRevision": "1.20", "slots": [
    {"lowestRevision": "1.00", "highestRevision": "1.20", "vendor": "ZX",
     "product": "DVD-RW ZX-100", "attachment": ""}]}]
})");
  tools::BuildRequest build;
  build.manifest = folder + "\\manifest.json";
  build.program = ZERDIX_CONSOLE_PROGRAM;
  build.output = folder + "\\zerdix-console.exe";
  ASSERT_EQ(tools::RunBuild(build, toolOut, toolErr), 0) << toolErr.str();
  // The example, copied beside the program: cmd.exe takes a Windows path.
  const std::string batch = ReadText(ZERDIX_DETECT_BATCH);
  ASSERT_FALSE(batch.empty());
  WriteText(folder + "\\detect.bat", batch);

  const struct {
    const char* product;
    const char* revision;
    bool administrator;
    DWORD code;
    const char* word;
  } cases[] = {
      {"DVD-RW ZX-100", "1.10", true, 0, "needed"},
      {"DVD-RW ZX-100", "1.20", true, 1, "up-to-date"},
      {"BD-RE ZX-900", "3.02", true, 1, "not-applicable"},
      {"DVD-RW ZX-100", "1.10", false, 2, "cannot-run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string scenario = folder + "\\scenario-" + c.word + ".json";
    WriteText(scenario,
              std::string(R"({"name": "detection PC", "system": {"os": "xp", "administrator": )") +
                  (c.administrator ? "true" : "false") +
                  R"(, "power": {"ac": true, "battery": "none"}},
  "drives": [{"root": "D:\\", "address": {"adapter": 1, "path": 0, "target": 0, "lun": 0},
    "vendor": "ZX", "product": ")" + c.product + R"(", "revision": ")" + c.revision + R"(",
    "vendorFirmware": {"probeVariant": true}}]})");
    std::string output;
    const DWORD code = RunProcess(folder,
                                  "cmd.exe /c \"\"" + folder + "\\detect.bat\" \"" +
                                      folder + "\\zerdix-console.exe\"\"",
                                  scenario,
                                  std::string("output-") + c.word + ".txt", output);
    EXPECT_EQ(code, c.code) << output;
    EXPECT_EQ(output, std::string(c.word) + "\r\n");
  }
}

}  // namespace
}  // namespace zerdix
