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

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Each test gets a fresh scratch directory, removed in TearDown. out.txt and err.txt in it are
// overwritten by every Shell call, so Out and Err always describe the last command.
class ConsoleCli : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<zerdix::test_support::ScratchDir>("zerdix-cli");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  // Runs a shell command line with no input; its exit status, with standard output and error kept.
  int Shell(const std::string& command) {
    // The parentheses make a subshell, so the redirections cover the whole command line, including
    // "VAR=... program" and "sh script" forms. Input comes from /dev/null, so the program reads
    // end-of-file at once.
    const std::string line = "(" + command + ") </dev/null >" + Quoted(dir_ / "out.txt") +
                             " 2>" + Quoted(dir_ / "err.txt");
    const int status = std::system(line.c_str());
    // std::system returns a wait status. An exit that is not normal, such as one by signal, maps
    // to -1, which no case expects.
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

// The unpacked program is used here. Usage errors exit with 64 and write only to standard error;
// help and version exit with 0 and write only to standard output.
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
    // For failures standard output must be empty, for successes standard error; an empty c.out or
    // c.err always matches, since find("") returns 0.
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

// A simulated PC with no drives exits 1 in all three forms; only the interactive run's message on
// standard output is checked.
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
  // Any sr* block device is taken as an optical drive and skips the test, since the real machine
  // must have none for the expected error.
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

// The drives of the inventory table's PCs: the package is for the "DVD-RW ZX-100" at 1.20.
constexpr char kOld[] = R"({"root": "D:\\", "address": {"adapter": 1, "path": 0, "target": 0, "lun": 0},
  "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.10",
  "vendorFirmware": {"probeVariant": true}, "extendedIdentification": {"chipId": "BF D6 00 01"},
  "readiness": {"restartsAfterDownload": true}})";
constexpr char kCurrent[] = R"({"root": "E:\\", "address": {"adapter": 1, "path": 0, "target": 1, "lun": 0},
  "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.20", "vendorFirmware": {"probeVariant": true}})";
constexpr char kNewer[] = R"({"root": "E:\\", "address": {"adapter": 1, "path": 0, "target": 1, "lun": 0},
  "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.30", "vendorFirmware": {"probeVariant": true}})";
constexpr char kOther[] = R"({"root": "F:\\", "address": {"adapter": 2, "path": 0, "target": 0, "lun": 0},
  "vendor": "ZX", "product": "BD-RE ZX-900", "revision": "3.02", "busType": "usb"})";

// drives is a comma-joined list of drive objects, and "" gives an empty array. Every scenario has
// AC power and no battery.
std::string Scenario(const std::string& drives, bool administrator = true) {
  return std::string(R"({"name": "inventory PC", "system": {"os": "xp", "administrator": )") +
         (administrator ? "true" : "false") + R"(, "power": {"ac": true, "battery": "none"}},
         "drives": [)" + drives + "]}";
}

// The --check exit codes: 10 when some drive would be updated, 11 when the drives are only up to
// date, 12 when nothing applies or there is no drive, and 13 without rights, where no drive is
// listed.
TEST_F(ConsoleCli, InventoryRunSaysWhatAnUpdateWouldDoAndWritesNothing) {
  const fs::path program = PackDemo();
  struct Drive {
    std::string root;
    bool wouldUpdate;
    std::string path;    // "" for null
    std::string reason;  // "" for null
  };
  struct Case {
    std::string name;
    std::string scenario;
    std::string arguments;
    int status;
    std::vector<Drive> drives;
  };
  const Case cases[] = {
      {"update needed", Scenario(std::string(kOld) + "," + kCurrent + "," + kOther), "--check", 10,
       {{"D:\\", true, "command", ""},
        {"E:\\", false, "command", "the drive already runs the package's revision"},
        {"F:\\", false, "", "the package has no firmware for this drive"}}},
      // The silent switch changes nothing: the check still updates nothing.
      {"update needed, silent", Scenario(kOld), "/S /CHECK", 10, {{"D:\\", true, "command", ""}}},
      {"up to date", Scenario(std::string(kCurrent) + "," + kOther), "--check", 11,
       {{"E:\\", false, "command", "the drive already runs the package's revision"},
        {"F:\\", false, "", "the package has no firmware for this drive"}}},
      // 1.30 lies above the package's revision range for the model: matching gives it no image.
      {"newer drive", Scenario(kNewer), "--check", 12,
       {{"E:\\", false, "", "the package has no firmware for this drive"}}},
      {"other model only", Scenario(kOther), "--check", 12,
       {{"F:\\", false, "", "the package has no firmware for this drive"}}},
      {"no drive", Scenario(""), "--check", 12, {}},
      {"no rights", Scenario(kOld, false), "--check", 13, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir_ / "pc.json", std::ios::trunc) << c.scenario;
    const std::string run = "ZERDIX_SIMULATION=" + Quoted(dir_ / "pc.json") +
                            " ZERDIX_SIMULATION_STATE=" + Quoted(dir_ / "state.json") + " " +
                            Quoted(program) + " " + c.arguments + " --result=result.json";
    ASSERT_EQ(Shell(run), c.status) << Err() << Out();
    const auto state = nlohmann::json::parse(ReadText(dir_ / "state.json"));
    // Every drive still runs the revision it had: nothing was downloaded.
    const auto scenario = nlohmann::json::parse(c.scenario);
    ASSERT_EQ(state.at("drives").size(), scenario.at("drives").size());
    // The revisions are compared index by index, so the state must list its drives in scenario
    // order.
    for (std::size_t i = 0; i < scenario.at("drives").size(); ++i) {
      EXPECT_EQ(state.at("drives")[i].at("revision"), scenario.at("drives")[i].at("revision"));
    }
    EXPECT_FALSE(state.at("restartRequested").get<bool>());
    EXPECT_FALSE(state.at("shutdownRequested").get<bool>());
    // The result file, as the simulated PC's file system holds it.
    nlohmann::json result;
    for (const auto& file : state.at("files")) {
      if (file.at("path") == "result.json") result = nlohmann::json::parse(file.at("text").get<std::string>());
    }
    ASSERT_FALSE(result.is_null()) << state.at("files").dump();
    EXPECT_EQ(result.at("exitCode"), c.status);
    ASSERT_EQ(result.at("drives").size(), c.drives.size());
    for (std::size_t i = 0; i < c.drives.size(); ++i) {
      const auto& drive = result.at("drives")[i];
      const Drive& expected = c.drives[i];
      EXPECT_EQ(drive.at("root"), expected.root);
      // Whatever the case, no drive may report the outcome "updated".
      EXPECT_EQ(drive.at("outcome") == "updated", false);
      const auto& check = drive.at("check");
      EXPECT_EQ(check.at("wouldUpdate"), expected.wouldUpdate) << drive.dump();
      if (expected.path.empty()) {
        EXPECT_TRUE(check.at("path").is_null());
        EXPECT_TRUE(check.at("toRevision").is_null());
      } else {
        EXPECT_EQ(check.at("path"), expected.path);
        EXPECT_EQ(check.at("toRevision"), "1.20");
      }
      // The check's starting revision must equal the revision the result records for the drive
      // before the run.
      EXPECT_EQ(check.at("fromRevision"), drive.at("revisionBefore"));
      if (expected.reason.empty()) {
        EXPECT_TRUE(drive.at("reason").is_null()) << drive.dump();
      } else {
        EXPECT_EQ(drive.at("reason"), expected.reason);
      }
    }
  }
}

// detect.sh receives the packed program as its argument. It exits 0 when an update is needed, 1
// when the drive is up to date or the package does not apply, and 2 when it cannot run, and prints
// exactly one word line.
TEST_F(ConsoleCli, DetectionScriptDecidesFromTheInventoryRun) {
  const fs::path program = PackDemo();
  const std::string script =
      Quoted(fs::path(ZERDIX_SOURCE_DIR) / "examples/detect/detect.sh") + " " + Quoted(program);
  const struct {
    std::string scenario;
    int status;
    std::string word;
  } cases[] = {
      {Scenario(std::string(kOld) + "," + kOther), 0, "needed\n"},
      {Scenario(kCurrent), 1, "up-to-date\n"},
      {Scenario(kOther), 1, "not-applicable\n"},
      {Scenario(kOld, false), 2, "cannot-run\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir_ / "pc.json", std::ios::trunc) << c.scenario;
    EXPECT_EQ(Shell("ZERDIX_SIMULATION=" + Quoted(dir_ / "pc.json") + " sh " + script), c.status)
        << c.word << Err();
    EXPECT_EQ(Out(), c.word);
  }
}

TEST_F(ConsoleCli, RecordedUpdateReplaysWithTheSameCommandsAndADifferentOneIsNamed) {
  const fs::path program = PackDemo();
  // The drive to update takes 0.7 ms a command, so the recording holds times as well.
  std::string old = kOld;
  // The latency is inserted before kOld's last '}', which closes the drive object, adding a
  // commandLatencyUs field of 700.
  old.insert(old.rfind('}'), R"(, "commandLatencyUs": 700)");
  std::ofstream(dir_ / "pc.json") << Scenario(old + "," + kOther);
  const std::string silent = Quoted(program) + " --silent";
  // The first run records with --record=. The second replays first.json and records again with the
  // Windows form /RECORD=.
  ASSERT_EQ(Shell("ZERDIX_SIMULATION=" + Quoted(dir_ / "pc.json") + " " + silent + " --record=" +
                  Quoted(dir_ / "first.json")),
            0)
      << Err() << Out();
  // The recording is itself a simulated PC: the update runs again against it, recorded again.
  ASSERT_EQ(Shell("ZERDIX_SIMULATION=" + Quoted(dir_ / "first.json") + " " + silent +
                  " /RECORD=" + Quoted(dir_ / "second.json")),
            0)
      << Err() << Out();
  // No "replay" on standard error means the second run's commands matched the recording.
  EXPECT_EQ(Err().find("replay"), std::string::npos) << Err();
  const auto first = nlohmann::json::parse(ReadText(dir_ / "first.json"));
  const auto second = nlohmann::json::parse(ReadText(dir_ / "second.json"));
  ASSERT_EQ(first.at("drives").size(), 2u);
  ASSERT_EQ(second.at("drives").size(), 2u);
  const auto& updated = first.at("drives")[0];
  EXPECT_EQ(updated.at("root"), "D:\\");
  EXPECT_EQ(updated.at("product"), "DVD-RW ZX-100");
  EXPECT_EQ(updated.at("revision"), "1.10");
  EXPECT_EQ(updated.at("replay").at(0).at("microseconds"), 700);
  // A whole update: the firmware went out in data-out commands.
  std::size_t dataOut = 0;
  // contains returns a bool, which adds 0 or 1 per command.
  for (const auto& command : updated.at("replay")) dataOut += command.contains("dataOut");
  EXPECT_GT(dataOut, 10u);
  // The replay lists of both drives, including the untouched other model, must be equal across the
  // two recordings.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(first.at("drives")[i].at("replay"), second.at("drives")[i].at("replay")) << i;
  }

  // One byte of one recorded CDB changed: the replay fails and names that command.
  auto altered = first;
  auto& commands = altered.at("drives")[0].at("replay");
  std::size_t index = 0;
  while (!commands.at(index).contains("dataOut")) ++index;
  // The altered command is the second one after the first data-out command.
  index += 2;
  const std::string cdb = commands.at(index).at("cdb");
  std::string changed = cdb;
  // A last character of '0' becomes '1' and anything else becomes '0', so the CDB always differs
  // from the recorded one.
  changed.back() = changed.back() == '0' ? '1' : '0';
  commands.at(index)["cdb"] = changed;
  std::ofstream(dir_ / "altered.json") << altered.dump();
  EXPECT_EQ(Shell("ZERDIX_SIMULATION=" + Quoted(dir_ / "altered.json") + " " + silent), 1)
      << Err() << Out();
  // The error names the command's index and gives the altered CDB as expected and the program's
  // own CDB as got.
  EXPECT_NE(Err().find("zerdix: replay of D:\\: command " + std::to_string(index) +
                       " differs from the recording: expected CDB " + changed + ", got CDB " +
                       cdb + "\n"),
            std::string::npos)
      << Err();
}

}  // namespace
