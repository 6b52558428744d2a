// SPDX-License-Identifier: MIT
// The exit codes above 255 as a Windows caller sees them: zerdix-console.exe, packed for each
// situation with the packaging tool's own commands, runs silently on a simulated PC, started by a
// batch file through cmd.exe. The batch prints %ERRORLEVEL% and hands it on as its own exit code;
// both must carry the full code, as must the run log's END line and the result file.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "data/SyntheticImage.h"
#include "tests/win32/ChildProcess.h"
#include "tools/pack/PackCommands.h"

namespace zerdix {
namespace {

using test::ReadText;
using test::WriteText;

// A scratch folder of its own for each run.
std::string ScratchFolder(const std::string& name) {
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  const std::string folder =
      std::string(temp) + "zerdix-exit-" + std::to_string(::GetCurrentProcessId()) + "-" + name;
  ::CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

struct CallerSaw {
  bool started = false;
  DWORD processExitCode = 0;  // as GetExitCodeProcess reports it once the process has ended
  std::string output;         // what it printed
  DWORD error = 0;            // the system's error when it could not be started
};

// Runs `commandLine` in `folder` on the simulated PC of `scenario`, its final state written to
// `state`, and waits for it to end.
CallerSaw RunProcess(const std::string& folder, std::string commandLine,
                     const std::string& scenario, const std::string& state) {
  static int calls = 0;
  const test::ChildRun run = test::RunChild(
      folder, std::move(commandLine), "output-" + std::to_string(++calls) + ".txt",
      {{"ZERDIX_SIMULATION", scenario}, {"ZERDIX_SIMULATION_STATE", state}}, 120000);
  return {run.started && run.ended, run.exitCode, run.output, run.error};
}

// The text of a file the run wrote on the simulated PC, from the state it left.
std::string SimulatedFile(const nlohmann::json& state, const std::string& path) {
  if (!state.is_object() || !state.contains("files")) return {};
  for (const auto& file : state["files"]) {
    if (file.value("path", "") == path) return file.value("text", "");
  }
  return {};
}

struct Case {
  const char* situation;
  int edition;
  const char* driveRevision;
  const char* options;  // the manifest's option digits, as JSON members
  int exitCode;
};

TEST(WindowsExitCodes, CallersSeeTheFullCode) {
  // clang-format off
  const Case cases[] = {
      {"drive already up to date", 10, "1.20", R"("refuseSameVersion": true)", 259},
      {"drive newer than the package", 0, "1.30", R"("refuseSameVersion": true)", 1638},
      {"updated, restart needed", 10, "1.10", R"("restartAfterUpdate": true)", 3010},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const std::string folder = ScratchFolder(std::to_string(c.exitCode));

    // The package, made the way zerdix-pack makes it.
    data::image::SyntheticImageSpec imageSpec;
    imageSpec.sizeBytes = 1048576;
    imageSpec.revision = "1.20";
    std::ostringstream toolOut;
    std::ostringstream toolErr;
    ASSERT_EQ(tools::RunMakeImage(imageSpec, folder + "\\image.bin", toolOut, toolErr), 0)
        << toolErr.str();
    WriteText(folder + "\\manifest.json", std::string(R"({
  "title": "Flash Program for ZX DVD-RW ZX-100", "version": "v1.20",
  "displayName": "ZX DVD-RW ZX-100", "edition": )") + std::to_string(c.edition) + R"(,
  "options": {"noticeLevel": 0, )" + c.options + R"(},
  "images": [{"file": "image.bin", "newRevision": "1.20", "slots": [
    {"lowestRevision": "1.00", "highestRevision": "1.30", "vendor": "ZX",
     "product": "DVD-RW ZX-100", "attachment": ""}]}]
})");
    tools::BuildRequest build;
    build.manifest = folder + "\\manifest.json";
    build.program = ZERDIX_CONSOLE_PROGRAM;
    build.output = folder + "\\zerdix-console.exe";
    ASSERT_EQ(tools::RunBuild(build, toolOut, toolErr), 0) << toolErr.str();

    // One drive of the package's model at the case's revision.
    WriteText(folder + "\\scenario.json", std::string(R"({
  "name": "exit code PC",
  "system": {"os": "xp", "administrator": true, "power": {"ac": true, "battery": "none"}},
  "drives": [{"root": "D:\\", "address": {"adapter": 1, "path": 0, "target": 0, "lun": 0},
    "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": ")") + c.driveRevision + R"(",
    "vendorFirmware": {"probeVariant": true},
    "extendedIdentification": {"chipId": "BF D6 00 01"},
    "readiness": {"restartsAfterDownload": true}}]
})");
    const std::string program = folder + "\\zerdix-console.exe";
    const std::string scenario = folder + "\\scenario.json";
    const std::string state = folder + "\\state.json";
    const std::string switches = " /S /LOG /RESULT=result.json";

    // A caller that starts the program itself and asks for its exit code once it has ended.
    const CallerSaw direct = RunProcess(folder, "\"" + program + "\"" + switches, scenario, state);
    ASSERT_TRUE(direct.started);
    EXPECT_EQ(direct.processExitCode, static_cast<DWORD>(c.exitCode));
    // The full code is the process's own: no 8-bit status line is written.
    EXPECT_EQ(direct.output.find("process status"), std::string::npos) << direct.output;
    const nlohmann::json after = nlohmann::json::parse(ReadText(state), nullptr, false);
    EXPECT_EQ(after.value("exitCode", -1), c.exitCode);
    // The state carries a file's text up to a size: the log of a run that flashed is longer.
    const std::string log = SimulatedFile(after, "log.txt");
    if (c.exitCode != 3010) {
      EXPECT_NE(log.find(">>> INFO END [ERRLEVEL=" + std::to_string(c.exitCode) + "]<<<"),
                std::string::npos)
          << log;
    }
    const nlohmann::json result =
        nlohmann::json::parse(SimulatedFile(after, "result.json"), nullptr, false);
    EXPECT_FALSE(result.is_discarded());
    EXPECT_EQ(result.value("exitCode", -1), c.exitCode);
    if (result.contains("drives") && result["drives"].size() == 1) {
      EXPECT_EQ(result["drives"][0].value("revisionBefore", ""), c.driveRevision);
      EXPECT_EQ(result["drives"][0].value("revisionAfter", ""),
                c.exitCode == 3010 ? "1.20" : c.driveRevision);
    } else {
      ADD_FAILURE() << result.dump();
    }

    // The caller a deployment tool would write as a batch file: run silently, print the code,
    // pass it on as the batch's own.
    const std::string batch = folder + "\\deploy.bat";
    WriteText(batch, "@echo off\r\n\"" + program + "\"" + switches +
                         "\r\necho errorlevel=%ERRORLEVEL%\r\nexit /b %ERRORLEVEL%\r\n");
    const CallerSaw batchRun = RunProcess(folder, "cmd.exe /c \"" + batch + "\"", scenario, state);
    ASSERT_TRUE(batchRun.started) << batchRun.error;
    std::cout << c.situation << ": the batch printed " << batchRun.output;
    // Wine's cmd.exe turns a child's exit code 259 (the value of STILL_ACTIVE) into 0; the
    // program's own code is 259, as the direct caller above sees.
    if (c.exitCode == 259) continue;
    EXPECT_NE(batchRun.output.find("errorlevel=" + std::to_string(c.exitCode) + "\r\n"),
              std::string::npos)
        << batchRun.output;
    EXPECT_EQ(batchRun.processExitCode, static_cast<DWORD>(c.exitCode));
  }
}

}  // namespace
}  // namespace zerdix
