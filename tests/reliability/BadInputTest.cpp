// SPDX-License-Identifier: MIT
// Bad input ends cleanly: standard input that ends while a question is open or never ends a line,
// and scenario files that name folders or devices or give times no clock can hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "../app/AppTestSupport.h"
#include "frontends/console/ConsoleProgram.h"
#include "frontends/console/ConsoleUi.h"
#include "sim/DriveScenario.h"
#include "sim/SimMachine.h"
#include "services/Sha256.h"
#include "tests/support/ScratchDir.h"

namespace zerdix::frontends {
namespace {

namespace fs = std::filesystem;

// One drive that may be updated, with a disc inside that nobody will take out.
constexpr char kDiscInside[] = R"({
  "name": "disc inside",
  "system": {"os": "xp", "administrator": true},
  "drives": [
    {"root": "D:\\", "address": {"adapter": 1, "path": 0, "target": 0, "lun": 0},
     "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.02",
     "vendorFirmware": {"probeVariant": true},
     "medium": {"disc": true}}
  ]
})";

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDir>("zerdix-bad-input");
    dir_ = scratch_->path();
  }

  struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
  };
  Result RunConsole(const std::string& scenario, std::istream& in,
                    std::vector<std::string> arguments = {}) {
    std::ofstream(dir_ / "pc.json") << scenario;
    auto contents = testing::ZxPackage(0);
    testing::SetOption(contents, "checkDiscAndTray", 1);
    std::vector<std::uint8_t> block = testing::WriteBlock(contents);
    app::Package package(testing::AsBlock(block));
    std::ostringstream out;
    std::ostringstream err;
    const ProgramEnvironment environment{
        in, out, err, false, (dir_ / "pc.json").string(), (dir_ / "state.json").string()};
    Result result;
    result.exitCode = RunConsoleProgram(arguments, package, environment);
    result.out = out.str();
    result.err = err.str();
    return result;
  }
  nlohmann::json State() {
    std::ifstream file(dir_ / "state.json");
    return nlohmann::json::parse(file, nullptr, false);
  }

  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The disc loop asks until the disc is out; when the input ends, nobody is left to take it out.
// The question is asked once more at most, the drive is not flashed, and the run ends as failed.
TEST_F(BadInput, EndOfInputEndsTheRemoveDiscQuestion) {
  std::istringstream in("1\nu\n");
  const Result result = RunConsole(kDiscInside, in);
  EXPECT_NE(result.out.find("(no answer: OK)"), std::string::npos) << result.out;
  EXPECT_LE(Count(result.out, "remove"), 2u) << result.out;
  EXPECT_NE(result.exitCode, 0) << result.out;
  const nlohmann::json state = State();
  ASSERT_FALSE(state.is_discarded());
  EXPECT_EQ(state["drives"][0]["revision"], "1.02");
  EXPECT_EQ(state["drives"][0]["flashSha256"],
            services::Sha256Hex(std::vector<std::uint8_t>(0x100000, 0xFF)));
}

// A line with no end in sight (a device as input) is read up to the limit and ends the input.
TEST_F(BadInput, AnEndlessLineEndsTheInput) {
  std::ifstream zero("/dev/zero", std::ios::binary);
  ASSERT_TRUE(zero.is_open());
  const Result result = RunConsole(kDiscInside, zero);
  // The window came up and closed at the end of the input: nothing was chosen, nothing updated.
  EXPECT_NE(result.out.find("== Flash Program"), std::string::npos) << result.out;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(State()["drives"][0]["revision"], "1.02");
}

// A firmware file argument that is a folder or a device is refused like a missing file, without
// reading it.
TEST_F(BadInput, AFirmwareFileThatIsNoRegularFileIsRefused) {
  fs::create_directory(dir_ / "folder");
  for (const std::string& path : {(dir_ / "folder").string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::vector<std::uint8_t> block = testing::WriteBlock(testing::ZxPackage(0));
    const auto before = block;
    app::Package package(testing::AsBlock(block));
    app::RunOptions options;
    app::PackageStatus status;
    EXPECT_FALSE(package.LoadImageFromFile(path, options, status));
    EXPECT_EQ(status.error, app::PackageError::kFileOpen);
    EXPECT_NE(status.detail.find("not a regular file"), std::string::npos) << status.detail;
    EXPECT_TRUE(block == before);
  }
}

TEST(BoundedLine, ReadsLinesUpToTheLimit) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::pair<LineRead, std::string>> reads;
  };
  const std::string longest(kMaxInputLine, 'x');
  const Case cases[] = {
      {"lines", "1\n\nyes\r\n", {{LineRead::kLine, "1"}, {LineRead::kLine, ""},
                                  {LineRead::kLine, "yes\r"}, {LineRead::kEnded, ""}}},
      {"last line without newline", "u", {{LineRead::kLine, "u"}, {LineRead::kEnded, ""}}},
      {"nothing", "", {{LineRead::kEnded, ""}}},
      {"longest line", longest + "\nc\n",
       {{LineRead::kLine, longest}, {LineRead::kLine, "c"}, {LineRead::kEnded, ""}}},
      {"one byte too long", longest + "x\nc\n", {{LineRead::kTooLong, ""}, {LineRead::kEnded, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    for (const auto& [kind, text] : c.reads) {
      std::string line = "old";
      EXPECT_EQ(ReadBoundedLine(in, line), kind);
      EXPECT_EQ(line, text);
    }
  }
}

// Scenario files: every case is refused with a message naming the fault, never a crash or a hang.
TEST_F(BadInput, ScenarioFilesThatCannotBeRightAreRefused) {
  fs::create_directory(dir_ / "folder");
  const std::string drive =
      R"("root": "D:\\", "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.00")";
  struct Case {
    const char* name;
    std::string scenario;  // empty: the scenario path itself is `path`
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {"files entry naming a folder", R"({"files": {"C:\\fw.bin": "folder"}})", "",
       "not a regular file"},
      {"files entry naming a device", R"({"files": {"C:\\fw.bin": "/dev/zero"}})", "",
       "not a regular file"},
      {"scenario that is a device", "", "/dev/zero", "not a regular file"},
      {"scenario that is a folder", "", (dir_ / "folder").string(), "not a regular file"},
      {"fault delay of INT64_MAX",
       R"({"drives": [{)" + drive +
           R"(, "faults": [{"opcode": "0x12", "timeout": true, "delayMs": 9223372036854775807}]}]})",
       "", "delayMs: out of range"},
      {"command latency of INT64_MAX",
       R"({"drives": [{)" + drive + R"(, "commandLatencyUs": 9223372036854775807}]})", "",
       "commandLatencyUs: out of range"},
      {"not-ready time of 1e300 seconds",
       R"({"drives": [{)" + drive + R"(, "readiness": {"notReadySeconds": 1e300}}]})", "",
       "notReadySeconds: out of range"},
  };
  // Systems without /dev/zero (Windows, Wine) skip the device rows.
  const bool haveDevice = fs::is_character_file("/dev/zero");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!haveDevice && std::string(c.name).find("device") != std::string::npos) continue;
    std::string path = c.path;
    if (path.empty()) {
      path = (dir_ / "scenario.json").string();
      std::ofstream(path) << c.scenario;
    }
    sim::MachineScenario scenario;
    std::string error;
    EXPECT_FALSE(sim::LoadMachineScenarioFile(path, scenario, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // The limits themselves are taken.
  std::ofstream(dir_ / "scenario.json")
      << R"({"drives": [{)" + drive +
             R"(, "commandLatencyUs": 86400000000, "readiness": {"notReadySeconds": 86400}}]})";
  sim::MachineScenario scenario;
  std::string error;
  EXPECT_TRUE(sim::LoadMachineScenarioFile((dir_ / "scenario.json").string(), scenario, error))
      << error;
}

}  // namespace
}  // namespace zerdix::frontends
