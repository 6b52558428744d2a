// SPDX-License-Identifier: MIT
// The zerdix program run as a process, as a Linux user or a deployment tool runs it: help,
// version, a mistyped option and a machine without drives, each with its exit code.
#include <gtest/gtest.h>

#include "tests/support/ScratchDir.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

class ConsoleCli : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<zerdix::test_support::ScratchDir>("zerdix-cli");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  // Runs a shell command line with no input; its exit status, with standard output and error kept.
  int Shell(const std::string& command) {
    const std::string line = "(" + command + ") </dev/null >" + Quoted(dir_ / "out.txt") +
                             " 2>" + Quoted(dir_ / "err.txt");
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Out() { return ReadText(dir_ / "out.txt"); }
  std::string Err() { return ReadText(dir_ / "err.txt"); }

  // The demo package packed into a copy of zerdix.
  fs::path PackDemo() {
    const std::string pack = Quoted(ZERDIX_PACK_PATH);
    EXPECT_EQ(Shell(pack + " make-image w1 --size 1048576 --vendor ZX --product 'DVD-RW ZX-100'" +
                    " --revision 1.20 -o " + Quoted(dir_ / "zx100-1.20.bin")),
              0)
        << Err();
    fs::copy_file(fs::path(ZERDIX_SOURCE_DIR) / "examples/demo/manifest.json",
                  dir_ / "manifest.json");
    EXPECT_EQ(Shell(pack + " build " + Quoted(dir_ / "manifest.json") + " --program " +
                    Quoted(ZERDIX_PROGRAM_PATH) + " -o " + Quoted(dir_ / "zerdix")),
              0)
        << Err();
    return dir_ / "zerdix";
  }

  std::unique_ptr<zerdix::test_support::ScratchDir> scratch_;
  fs::path dir_;
};

TEST_F(ConsoleCli, HelpVersionAndUnknownOptionsAnswerBeforeAnythingElse) {
  // The unpacked program carries no usable package and this test asks for no simulated PC: help
  // and version still work, before any package, drive or rights check.
  const std::string program = Quoted(ZERDIX_PROGRAM_PATH);
  struct Case {
    std::string arguments;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // a part of standard error
  };
  const Case cases[] = {
      {"--help", 0, "Usage: zerdix [OPTION]...", ""},
      {"-h /S", 0, "  --silent, /S\n", ""},
      {"--version", 0, "zerdix 0.1.0\n", ""},
      {"--silent --frobnicate", 64, "", "zerdix: unknown option '--frobnicate'\n"},
      {"--log=yes", 64, "", "zerdix: option '--log' takes no value\n"},
      {"--result", 64, "", "zerdix: option '--result' needs a FILE\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shell(program + " " + c.arguments), c.status) << c.arguments << "\n" << Err();
    EXPECT_NE(Out().find(c.out), std::string::npos) << c.arguments << "\n" << Out();
    EXPECT_NE(Err().find(c.err), std::string::npos) << c.arguments << "\n" << Err();
    EXPECT_EQ(c.status == 0 ? Err() : Out(), "") << c.arguments;
  }
}

TEST_F(ConsoleCli, ManualPageIsWrittenFromTheHelpsTable) {
  ASSERT_EQ(Shell(Quoted(ZERDIX_PROGRAM_PATH) + " --help"), 0);
  const std::string help = Out();
  const std::string man = ReadText(ZERDIX_MANPAGE_PATH);
  ASSERT_FALSE(man.empty());
  EXPECT_NE(man.find(".TH ZERDIX 1 \"\" \"zerdix 0.1.0\""), std::string::npos);
  // Every option heading of the help appears in the manual page (roff writes "-" as "\-").
  std::istringstream lines(help);
  int headings = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -")) continue;
    ++headings;
    std::string roff;
    for (const char c : line.substr(2)) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(".B " + roff + "\n"), std::string::npos) << line;
  }
  EXPECT_GE(headings, 8);
}

TEST_F(ConsoleCli, NoDriveIsAnErrorOnTheSimulatedPc) {
  const fs::path program = PackDemo();
  std::ofstream(dir_ / "empty.json")
      << R"({"name": "PC without drives", "system": {"os": "xp", "administrator": true},
             "drives": []})";
  const std::string run = "ZERDIX_SIMULATION=" + Quoted(dir_ / "empty.json") + " " +
                          Quoted(program);
  // Interactively, silently with the long form and silently with the Windows form.
  EXPECT_EQ(Shell(run), 1) << Err();
  EXPECT_NE(Out().find("No matched drive detected !"), std::string::npos) << Out();
  EXPECT_EQ(Shell(run + " --silent --log"), 1) << Err();
  EXPECT_EQ(Shell(run + " /S /LOG"), 1) << Err();
}

TEST_F(ConsoleCli, NoDriveIsAnErrorOnThisMachine) {
  for (const auto& entry : fs::directory_iterator("/sys/class/block")) {
    if (entry.path().filename().string().starts_with("sr")) {
      GTEST_SKIP() << "this machine has a CD/DVD drive: " << entry.path();
    }
  }
  const fs::path program = PackDemo();
  EXPECT_EQ(Shell(Quoted(program) + " --silent"), 1) << Err();
  EXPECT_NE(Err().find("zerdix: no CD/DVD drive found on this system"), std::string::npos)
      << Err();
}

}  // namespace
