// SPDX-License-Identifier: MIT
// The detection step of a Windows deployment tool (examples/detect/detect.bat) under cmd.exe: it
// runs zerdix-console.exe's inventory run on a simulated PC and decides from its exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "data/SyntheticImage.h"
#include "tests/win32/ChildProcess.h"
#include "tools/pack/PackCommands.h"

namespace zerdix {
namespace {

using test::ReadText;
using test::WriteText;

// Runs `commandLine` in `folder` on the simulated PC of `scenario`; its exit code and output (999
// when it did not start, 998 when it did not end in time).
DWORD RunProcess(const std::string& folder, std::string commandLine, const std::string& scenario,
                 const std::string& outputName, std::string& output) {
  const test::ChildRun run = test::RunChild(folder, std::move(commandLine), outputName,
                                            {{"ZERDIX_SIMULATION", scenario}}, 120000);
  output = run.output;
  if (!run.started) return 999;
  return run.ended ? run.exitCode : 998;
}

TEST(WindowsDetectionScript, DecidesFromTheInventoryRun) {
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  // Each test process gets its own folder because the process id is in the name; if the folder
  // already exists, CreateDirectoryA does nothing and the folder is reused.
  const std::string folder =
      std::string(temp) + "zerdix-detect-" + std::to_string(::GetCurrentProcessId());
  ::CreateDirectoryA(folder.c_str(), nullptr);

  data::image::SyntheticImageSpec imageSpec;
  // The image is 1 MiB at revision 1.20, which matches the manifest's newRevision, so the packed
  // program treats 1.20 as the target.
  imageSpec.sizeBytes = 1048576;
  imageSpec.revision = "1.20";
  std::ostringstream toolOut;
  std::ostringstream toolErr;
  ASSERT_EQ(tools::RunMakeImage(imageSpec, folder + "\\image.bin", toolOut, toolErr), 0)
      << toolErr.str();
  // With the slot covering 1.00 to 1.20 and refuseSameVersion set, a ZX-100 drive at 1.10 needs
  // the update, the same drive at 1.20 is up to date, and any other product matches no slot.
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
  // Packs the manifest and image into a copy of the console program beside detect.bat, which
  // receives that copy's path as its argument.
  ASSERT_EQ(tools::RunBuild(build, toolOut, toolErr), 0) << toolErr.str();
  // The example, copied beside the program: cmd.exe takes a Windows path.
  const std::string batch = ReadText(ZERDIX_DETECT_BATCH);
  // An empty read means the example was not found; stopping here avoids running an empty batch.
  ASSERT_FALSE(batch.empty());
  WriteText(folder + "\\detect.bat", batch);

  // Each row gives the simulated drive, whether the user is an administrator, the exit code
  // expected from detect.bat, and the one word it must print.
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
    // Each case writes its own scenario and output files, so a failed case's files are not
    // overwritten by the next case.
    const std::string scenario = folder + "\\scenario-" + c.word + ".json";
    WriteText(scenario,
              std::string(R"({"name": "detection PC", "system": {"os": "xp", "administrator": )") +
                  (c.administrator ? "true" : "false") +
                  R"(, "power": {"ac": true, "battery": "none"}},
  "drives": [{"root": "D:\\", "address": {"adapter": 1, "path": 0, "target": 0, "lun": 0},
    "vendor": "ZX", "product": ")" + c.product + R"(", "revision": ")" + c.revision + R"(",
    "vendorFirmware": {"probeVariant": true}}]})");
    std::string output;
    // cmd /c strips only the outermost pair of quotes, leaving "...\detect.bat"
    // "...\zerdix-console.exe" with both paths still quoted.
    const DWORD code = RunProcess(folder,
                                  "cmd.exe /c \"\"" + folder + "\\detect.bat\" \"" +
                                      folder + "\\zerdix-console.exe\"\"",
                                  scenario,
                                  std::string("output-") + c.word + ".txt", output);
    // 999 and 998 never match the expected codes 0 to 2, so a run that failed to start or timed
    // out fails here and shows its output.
    EXPECT_EQ(code, c.code) << output;
    // The batch must print exactly one line: the word, ended by CRLF.
    EXPECT_EQ(output, std::string(c.word) + "\r\n");
  }
}

}  // namespace
}  // namespace zerdix
