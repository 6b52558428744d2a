// SPDX-License-Identifier: MIT
// The console front-end driven through its streams, as a pipe drives it.
#include <gtest/gtest.h>

#include "tests/support/ScratchDir.h"

#include <filesystem>
#include <memory>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "AppTestSupport.h"
#include "frontends/console/ConsoleProgram.h"
#include "frontends/console/ConsoleUi.h"
#include "services/Sha256.h"

namespace zerdix::frontends {
namespace {

namespace fs = std::filesystem;
using testing::SetOption;
using testing::ZxPackage;

constexpr char kScenario[] = R"({
  "name": "console test PC",
  "system": {"os": "xp", "administrator": true},
  "drives": [
    {"root": "D:\\", "address": {"adapter": 1, "path": 0, "target": 0, "lun": 0},
     "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.02",
     "vendorFirmware": {"probeVariant": true},
     "extendedIdentification": {"chipId": "BF D6 00 01"},
     "readiness": {"restartsAfterDownload": true}},
    {"root": "E:\\", "address": {"adapter": 1, "path": 0, "target": 1, "lun": 0},
     "vendor": "ZX", "product": "BD-RE ZX-900", "revision": "3.00"}
  ]
})";

class ConsoleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<zerdix::test_support::ScratchDir>("zerdix-console");
    dir_ = scratch_->path();
    std::ofstream(dir_ / "pc.json") << kScenario;
  }
  void TearDown() override { scratch_.reset(); }

  struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
  };

  // Runs the program with `input` as its standard input (a pipe: no terminal).
  Result Run(const data::package::PackageContents& contents, const std::string& input,
             std::vector<std::string> arguments = {}, bool simulated = true) {
    std::vector<std::uint8_t> block = testing::WriteBlock(contents);
    app::Package package(testing::AsBlock(block));
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const ProgramEnvironment environment{in,
                                         out,
                                         err,
                                         false,
                                         simulated ? (dir_ / "pc.json").string() : "",
                                         (dir_ / "state.json").string()};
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

  std::unique_ptr<zerdix::test_support::ScratchDir> scratch_;
  fs::path dir_;
};

TEST_F(ConsoleProgram, PipedChoicesDriveTheWindow) {
  const Result result = Run(ZxPackage(0), "2\n1\nu\nc\n", {"/LOG"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  EXPECT_NE(out.find("== Flash Program for ZX DVD-RW ZX-100(v1.2.3) [simulated PC] ==\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" > 1.  1-0-0-0 D:ZX      DVD-RW ZX-100    1.02\n"), std::string::npos);
  EXPECT_NE(out.find("It will be updated from 1.02 To 1.05\n[Update]  [Close]\n"),
            std::string::npos);
  // Row 2 is another model: the window says so and disables Update.
  EXPECT_NE(out.find(" > 2.  1-0-1-0 E:ZX      BD-RE ZX-900     3.00\n"
                     "This drive is not allowed to be updated.\n[Update: disabled]  [Close]\n"),
            std::string::npos);
  // Update on row 1 flashes the drive: a progress line, then "Done.".
  EXPECT_NE(out.find("Inquiry ... [####################] 100 %"), std::string::npos) << out;
  EXPECT_NE(out.find("Done. [####################] 100 %"), std::string::npos) << out;

  const nlohmann::json state = State();
  ASSERT_FALSE(state.is_discarded());
  EXPECT_EQ(state["exitCode"], 0);
  EXPECT_EQ(state["scenario"], "console test PC");
  ASSERT_EQ(state["drives"].size(), 2u);
  // The sample image carries no identification record: the drive reports its old revision.
  EXPECT_EQ(state["drives"][0]["revision"], "1.02");
  EXPECT_EQ(state["drives"][0]["address"]["target"], 0);
  EXPECT_EQ(state["drives"][1]["root"], "E:\\");
  EXPECT_EQ(state["drives"][0]["trayOpen"], false);
  EXPECT_EQ(state["drives"][0]["discPresent"], true);
  // The updated drive no longer holds erased flash; the other one was not touched.
  const std::vector<std::uint8_t> erased(0x100000, 0xFF);
  EXPECT_NE(state["drives"][0]["flashSha256"], services::Sha256Hex(erased));
  EXPECT_EQ(state["drives"][1]["flashSha256"], services::Sha256Hex(erased));
  EXPECT_EQ(state["restartRequested"], false);
  EXPECT_EQ(state["shutdownRequested"], false);
  // The run log and the device manager's two debug traces.
  ASSERT_EQ(state["files"].size(), 3u);
  EXPECT_EQ(state["files"][0]["path"], "C:\\DEBUG.TXT");
  EXPECT_EQ(state["files"][1]["path"], "C:\\WINDOWS\\TEMP\\DEBUG.TXT");
  const std::string trace = state["files"][0]["text"];
  EXPECT_EQ(trace.find("Constructor ok \n"), 0u);
  EXPECT_NE(trace.find("dwCount = 2\n"), std::string::npos);
  EXPECT_EQ(state["files"][2]["path"], "log.txt");
  EXPECT_EQ(state["files"][2]["written"], true);
  const std::string log = state["files"][2]["text"];
  EXPECT_EQ(log.find(">>> INFO START [2026-12-12 09:30:00] <<< \nSIMULATED=console test PC"), 0u)
      << log;
  // The chosen drive's own object scans the drives between SP=1 and SP=2.
  EXPECT_NE(log.find("CHG:E=1 \nXF=1 \nCHG:E=0 \nCHG:E=1 \nSP=1,EDRV=1 \nSELP=1 \n"),
            std::string::npos)
      << log;
  EXPECT_LT(log.find("SDEV="), log.find("SP=2 \n")) << log;
  EXPECT_NE(log.find("TD=1 \n"), std::string::npos);
  EXPECT_NE(log.find("TD:DONE \n>>> INFO END [ERRLEVEL=0]<<< \n"), std::string::npos)
      << log;
}

TEST_F(ConsoleProgram, NoticeAnsweredFromThePipe) {
  auto contents = ZxPackage(8);
  SetOption(contents, "noticeLevel", 1);
  const Result refused = Run(contents, "maybe\nn\n");
  EXPECT_EQ(refused.exitCode, 259);
  EXPECT_NE(refused.out.find("-- Warning (Information) --\nThis flash utility only supports"),
            std::string::npos);
  EXPECT_NE(refused.out.find("(not an answer: \"maybe\")"), std::string::npos);
  EXPECT_EQ(refused.out.find("== Flash Program"), std::string::npos);  // never shown

  // The end of the input refuses a question and closes the window.
  const Result ended = Run(contents, "");
  EXPECT_EQ(ended.exitCode, 259);
  EXPECT_NE(ended.out.find("(no answer: No)"), std::string::npos);

  const Result accepted = Run(contents, "y\nc\n");
  EXPECT_NE(accepted.out.find("== Flash Program"), std::string::npos);
  EXPECT_EQ(accepted.exitCode, 259);  // edition 8 keeps 259 until an update succeeds
}

TEST_F(ConsoleProgram, SilentRunPrintsNothing) {
  const Result matched = Run(ZxPackage(0), "", {"/S"});
  EXPECT_EQ(matched.exitCode, 0);
  EXPECT_EQ(matched.out, "");
  EXPECT_EQ(matched.err, "");

  auto otherModel = ZxPackage(0);
  otherModel.images[0].slots = {{"", "", "ZY", "NOT HERE", ""}};
  const Result unmatched = Run(otherModel, "", {"/S"});
  EXPECT_EQ(unmatched.exitCode, 3);
  EXPECT_EQ(unmatched.out, "");

  // With messages in silent mode the no-match box appears.
  SetOption(otherModel, "messagesInSilent", 1);
  const Result told = Run(otherModel, "\n", {"/S"});
  EXPECT_EQ(told.exitCode, 3);
  EXPECT_NE(told.out.find("-- Error (Error) --\nNo matched drive detected !"), std::string::npos);
}

#if defined(_WIN32)
// Without a scenario the drives are listed through the Windows pass-through; Wine has none.
TEST_F(ConsoleProgram, WithoutASimulationTheRealDrivesAreListed) {
  const Result result = Run(ZxPackage(0), "c\n", {}, false);
  EXPECT_EQ(result.exitCode, kNoDriveAccessExitCode);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("no CD/DVD drive found on this system"), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "state.json"));
}
#endif

// What a user without the rights to command the drives is told, in the system's own words.
#if defined(_WIN32)
constexpr char kNeedRights[] = "administrator rights are needed";
#else
constexpr char kNeedRights[] = "root rights are needed";
#endif

// On a real machine the run starts only with a drive to work on and the rights to command it;
// otherwise the reason is named and the exit code is the documented one.
TEST(ConsoleRealMachine, NeedsADriveAndTheRightsToCommandIt) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> roots;
    bool administrator;
    int exitCode;
    const char* says;
    bool portIo = false;
  };
  const Case cases[] = {
      {"drive and root", std::vector<std::string>{"/dev/sr0"}, true, 0, ""},
      {"no drive", std::vector<std::string>{}, true, kNoDriveAccessExitCode,
       "no CD/DVD drive found on this system"},
      // With no ATA driver loaded the kernel lists no drive; the port-I/O path may still reach one.
      {"no drive, root, port-I/O package", std::vector<std::string>{}, true, 0,
       "only the port-I/O path", true},
      {"no drive, not root, port-I/O package", std::vector<std::string>{}, false,
       kNoDriveAccessExitCode, "no CD/DVD drive found on this system", true},
      {"no drive, not root", std::vector<std::string>{}, false, kNoDriveAccessExitCode,
       "no CD/DVD drive found"},
      {"drive, not root", std::vector<std::string>{"/dev/sr0"}, false, kNoRightsExitCode,
       kNeedRights},
      {"no listing", std::nullopt, true, kNoDriveAccessExitCode, "cannot list the CD/DVD drives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream err;
    EXPECT_EQ(CheckRealMachine(c.roots, c.administrator, err, c.portIo), c.exitCode);
    if (*c.says == '\0') {
      EXPECT_EQ(err.str(), "");
    } else {
      EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }
  }
}

TEST_F(ConsoleProgram, BadScenarioIsNamed) {
  std::ofstream(dir_ / "pc.json") << R"({"drives": [{"root": "D:\\", "colour": "red"}]})";
  const Result result = Run(ZxPackage(0), "c\n");
  EXPECT_EQ(result.exitCode, kNoDriveAccessExitCode);
  EXPECT_NE(result.err.find("pc.json"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("colour"), std::string::npos) << result.err;
}

// A window whose Update button runs a progress display, as the update session will.
class ProgressEvents final : public platform::MainWindowEvents {
 public:
  explicit ProgressEvents(ConsoleUi& ui) : ui_(ui) {}
  void FormShow() override {}
  void DriveRowChosen(int) override {}
  void UpdateClicked() override {
    for (int percent : {10, 60, 100}) {
      view.progressPercent = percent;
      view.lblPercent.text = std::to_string(percent) + " %";
      view.lblMsg.text = percent < 100 ? "Programming ...." : "Done.";
      ui_.Render(view);
    }
  }
  void CloseClicked() override { ui_.Quit(); }
  platform::MainWindowView view;

 private:
  ConsoleUi& ui_;
};

TEST(ConsoleUi, ProgressRedrawsInPlaceOnATerminalOnly) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    std::istringstream in("u\nc\n");
    std::ostringstream out;
    std::ostringstream err;
    {
      ConsoleUi ui(in, out, err, terminal);
      ProgressEvents events(ui);
      events.view.caption = "Progress";
      events.view.cmdUpdate.caption = "Update";
      events.view.cmdClose.caption = "Close";
      ui.Render(events.view);
      ui.Run(events);
    }
    const std::string text = out.str();
    const auto at = text.find("Programming .... [##");
    ASSERT_NE(at, std::string::npos) << text;
    if (terminal) {
      EXPECT_NE(text.find("\rProgramming .... [############        ] 60 %"), std::string::npos);
      EXPECT_NE(text.find("\rDone. [####################] 100 %"), std::string::npos);
    } else {
      EXPECT_NE(text.find("\nProgramming .... [############        ] 60 %\n"), std::string::npos);
      EXPECT_EQ(text.find('\r'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zerdix::frontends
