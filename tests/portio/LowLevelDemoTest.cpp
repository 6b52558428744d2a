// SPDX-License-Identifier: MIT
// The two low-level demos of examples/ as a user runs them: zerdix-pack makes the image and packs
// the demo's manifest into a copy of the built zerdix, which runs on the demo's simulated PC.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so a failure
// message simply prints nothing.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One demo folder under examples/, with the image the pack tool makes for it and the drive list
// the program must print before updating.
struct Demo {
  const char* folder;
  const char* imageName;
  const char* product;
  unsigned sizeBytes;
  const char* listLines;  // the drive list before the update
};

TEST(LowLevelDemo, EachDemoUpdatesItsDriveToTheImage) {
  const Demo demos[] = {
      {"portio-demo", "zx300-1.20.bin", "DVD-RW ZX-300", 524288,
       " > 2. [0170/B0] ZX      DVD-RW ZX-300   1.10\n"},
      {"kerneldriver-demo", "zx400-1.20.bin", "DVD-RW ZX-400", 1048576,
       " > 1.  0-0-1-0 ZX      DVD-RW ZX-400    1.10\n"
       "   2.  1-0-0-0 ZX      CD-ROM ZX-52     2.00\n"},
  };
  for (const Demo& demo : demos) {
    SCOPED_TRACE(demo.folder);
    zerdix::test_support::ScratchDir scratch("zerdix-lowlevel-demo");
    const fs::path dir = scratch.path();
    const fs::path source = fs::path(ZERDIX_SOURCE_DIR) / "examples" / demo.folder;
    // Runs the command in a subshell, with stdout and stderr going to out.txt and err.txt in the
    // scratch folder. Each call overwrites both files, so a file must be read before the next
    // call. The result is the exit status, or -1 if the shell did not exit normally.
    const auto shell = [&](const std::string& command) {
      const std::string line = "(" + command + ") >'" + (dir / "out.txt").string() + "' 2>'" +
                               (dir / "err.txt").string() + "'";
      const int status = std::system(line.c_str());
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string pack = std::string("'") + ZERDIX_PACK_PATH + "'";
    const std::string image = "'" + (dir / demo.imageName).string() + "'";
    ASSERT_EQ(shell(pack + " make-image w1 --size " + std::to_string(demo.sizeBytes) +
                    " --vendor ZX --product '" + demo.product + "' --revision 1.20 -o " + image),
              0)
        << ReadText(dir / "err.txt");
    // The driver files the manifests name, as the demo script makes them.
    for (const auto& [name, file] :
         {std::pair{"portLibrary", "ntport.dll"}, std::pair{"portDriver", "zntport.sys"},
          std::pair{"flashChipDriver", "MTK.SYS"}, std::pair{"flashChipDriver9x", "MTKVXD.VXD"}}) {
      ASSERT_EQ(shell(pack + " make-stand-in " + name + " -o '" + (dir / file).string() + "'"), 0)
          << ReadText(dir / "err.txt");
    }
    fs::copy_file(source / "manifest.json", dir / "manifest.json");
    ASSERT_EQ(shell(pack + " build '" + (dir / "manifest.json").string() + "' --program '" +
                    ZERDIX_PROGRAM_PATH + "' -o '" + (dir / "zerdix").string() + "'"),
              0)
        << ReadText(dir / "err.txt");
    // printf feeds "u" and then "c" to the program's input. The two variables point the program at
    // the demo's scenario and at the state file it writes on exit.
    ASSERT_EQ(shell("printf 'u\\nc\\n' | ZERDIX_SIMULATION='" +
                    (source / "scenario.json").string() + "' ZERDIX_SIMULATION_STATE='" +
                    (dir / "state.json").string() + "' '" + (dir / "zerdix").string() + "' /LOG"),
              0)
        << ReadText(dir / "err.txt");
    const std::string out = ReadText(dir / "out.txt");
    // The expected list must be followed directly by the line announcing the update from 1.10 to
    // 1.20.
    EXPECT_NE(out.find(std::string(demo.listLines) + "It will be updated from 1.10 To 1.20\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Firmware has been updated successfully !"), std::string::npos) << out;

    std::ifstream stateFile(dir / "state.json");
    const nlohmann::json state = nlohmann::json::parse(stateFile, nullptr, false);
    ASSERT_FALSE(state.is_discarded());
    EXPECT_EQ(state["exitCode"], 0);
    // The drive's chip holds the image and the drive runs it.
    ASSERT_EQ(shell("sha256sum " + image), 0);
    // sha256sum prints the 64 hex digits first. This depends on the call just above having
    // rewritten out.txt.
    const std::string imageSha = ReadText(dir / "out.txt").substr(0, 64);
    bool updated = false;
    // At least one chip in the saved state must hold exactly the image and report revision 1.20
    // for the drive.
    for (const auto& chip : state["flashChips"]) {
      if (chip["sha256"] == imageSha && chip["revision"] == "1.20") updated = true;
    }
    EXPECT_TRUE(updated) << state["flashChips"].dump();
  }
}

}  // namespace
