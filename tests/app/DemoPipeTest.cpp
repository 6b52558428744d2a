// SPDX-License-Identifier: MIT
// The demo of examples/demo end to end: zerdix-pack makes the image and packs a copy of the built
// zerdix, which runs on the demo's simulated PC with its answers coming through a pipe.
#include <gtest/gtest.h>

#include "tests/support/ScratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class DemoPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<zerdix::test_support::ScratchDir>("zerdix-demo");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  // Runs a shell command line; its exit code, with standard output and error kept in files.
  int Shell(const std::string& command) {
    const std::string line = "(" + command + ") >'" + (dir_ / "out.txt").string() + "' 2>'" +
                             (dir_ / "err.txt").string() + "'";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() { return ReadText(dir_ / "out.txt"); }
  std::string Err() { return ReadText(dir_ / "err.txt"); }
  std::string Path(const char* name) { return "'" + (dir_ / name).string() + "'"; }

  std::unique_ptr<zerdix::test_support::ScratchDir> scratch_;
  fs::path dir_;
};

TEST_F(DemoPipe, PackedDemoRunsFromAPipe) {
  const fs::path demo = fs::path(ZERDIX_SOURCE_DIR) / "examples" / "demo";
  const std::string pack = std::string("'") + ZERDIX_PACK_PATH + "'";
  ASSERT_EQ(Shell(pack + " make-image w1 --size 1048576 --vendor ZX --product 'DVD-RW ZX-100'" +
                  " --revision 1.20 -o " + Path("zx100-1.20.bin")),
            0)
      << Err();
  fs::copy_file(demo / "manifest.json", dir_ / "manifest.json");
  ASSERT_EQ(Shell(pack + " build " + Path("manifest.json") + " --program '" + ZERDIX_PROGRAM_PATH +
                  "' -o " + Path("zerdix")),
            0)
      << Err();

  const std::string environment = "ZERDIX_SIMULATION='" + (demo / "scenario.json").string() +
                                  "' ZERDIX_SIMULATION_STATE=" + Path("state.json") + " ";
  ASSERT_EQ(Shell("printf '1\\nu\\nc\\n' | " + environment + Path("zerdix") + " /LOG"), 0) << Err();
  const std::string out = Out();
  EXPECT_NE(out.find("== Flash Program for ZX DVD-RW ZX-100(v1.20) [simulated PC] ==\n"),
            std::string::npos)
      << out;
  // Start-up preselects the last drive it may update: the one that is already up to date.
  EXPECT_NE(out.find(" > 2.  1-0-1-0 E:ZX      DVD-RW ZX-100    1.20\n"
                     "   3.  2-0-0-0 F:ZX      BD-RE ZX-900     3.02\n"
                     "This drive already has the latest firmware and does not need to be updated.\n"
                     "[Update: disabled]  [Close]\n"),
            std::string::npos)
      << out;
  // "1" picks the drive that may be updated.
  EXPECT_NE(out.find(" > 1.  1-0-0-0 D:ZX      DVD-RW ZX-100    1.10\n"
                     "   2.  1-0-1-0 E:ZX      DVD-RW ZX-100    1.20\n"
                     "   3.  2-0-0-0 F:ZX      BD-RE ZX-900     3.02\n"
                     "It will be updated from 1.10 To 1.20\n[Update]  [Close]\n"),
            std::string::npos)
      << out;

  std::ifstream stateFile(dir_ / "state.json");
  const nlohmann::json state = nlohmann::json::parse(stateFile, nullptr, false);
  ASSERT_FALSE(state.is_discarded());
  EXPECT_EQ(state["exitCode"], 0);
  EXPECT_EQ(state["scenario"], "demo PC");
  EXPECT_EQ(state["drives"].size(), 3u);
  // Update flashed the drive: the progress line ends with "Done." and the drive runs 1.20.
  EXPECT_NE(out.find("Done. [####################] 100 %"), std::string::npos) << out;
  EXPECT_NE(out.find("Firmware has been updated successfully !"), std::string::npos) << out;
  EXPECT_EQ(state["drives"][0]["revision"], "1.20");
  EXPECT_EQ(state["drives"][1]["revision"], "1.20");

  // Without the simulation the program works on this machine's real drives. Where it cannot
  // reach any it says why, prints nothing else and ends with 1. (A machine with a CD/DVD drive
  // would run the package against it for real: not checked here.)
#if defined(_WIN32)
  EXPECT_NE(Shell(Path("zerdix") + " </dev/null"), 0);
  EXPECT_EQ(Out(), "");
  EXPECT_NE(Err().find("no CD/DVD drive found on this system"), std::string::npos);
#else
  std::error_code code;
  bool anyDrive = false;
  for (std::filesystem::directory_iterator it("/sys/class/block", code), end;
       !code && it != end; it.increment(code)) {
    if (it->path().filename().string().rfind("sr", 0) == 0) anyDrive = true;
  }
  if (!anyDrive) {
    EXPECT_EQ(Shell(Path("zerdix") + " </dev/null"), 1);
    EXPECT_EQ(Out(), "");
    EXPECT_NE(Err().find("no CD/DVD drive found on this system"), std::string::npos) << Err();
  }
#endif
}

}  // namespace
