// SPDX-License-Identifier: MIT
// Update sessions on the simulated PC: a packed package, emulated drives that take a W1 download,
// a scripted user. What the user sees, the exit code, the run log and the drives' flash afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "../app/AppTestSupport.h"
#include "data/SyntheticImage.h"

namespace zerdix::app {
namespace {

using platform::DialogKind;
using platform::ExitKind;
using platform::MessageAnswer;
using sim::DriveDefinition;
using testing::Pc;
using testing::SetFlag;
using testing::SetOption;
using testing::SimulatedRun;
using testing::ZxDrive;
using testing::ZxPackage;

constexpr char kNewRevision[] = "1.05";
constexpr char kUnableToFlash[] = "Unable to flash firmware. Please contact with your vendor !";

std::vector<std::uint8_t> W1Image(std::uint32_t seed = 3) {
  data::image::SyntheticImageSpec imageSpec;
  imageSpec.kind = data::image::SyntheticKind::kW1;
  imageSpec.sizeBytes = 0x40000;
  imageSpec.revision = kNewRevision;
  imageSpec.seed = seed;
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_TRUE(data::image::MakeSyntheticImage(imageSpec, image, error)) << error;
  return image;
}

// A ZX drive that takes the W1 download (extended identification, a chip with a profile) and
// restarts with its new firmware afterwards.
DriveDefinition W1Drive(std::string root, std::string revision, std::int16_t target = 0) {
  DriveDefinition drive = ZxDrive(std::move(root), std::move(revision), target);
  drive.config.extended.present = true;
  drive.config.extended.chipId = {0xBF, 0xD6, 0x00, 0x01};
  drive.config.readiness.restartsAfterDownload = true;
  drive.config.medium.discPresent = false;
  return drive;
}

data::package::PackageContents W1Package(int edition) {
  auto contents = ZxPackage(edition);
  contents.images[0].bytes = W1Image();
  contents.images[0].newRevision = kNewRevision;
  SetOption(contents, "verifyAfterFlash", 1);
  SetOption(contents, "recheckRevision", 1);
  return contents;
}

// The run log's lines that are session tokens (no command traces or drive lines).
std::vector<std::string> Tokens(const std::string& log) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  for (std::size_t end = log.find('\n'); end != std::string::npos;
       start = end + 1, end = log.find('\n', start)) {
    std::string line = log.substr(start, end - start);
    if (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.starts_with("CDB[") || line.starts_with("AW1>") || line.starts_with(">>>")) continue;
    tokens.push_back(line);
  }
  return tokens;
}

// `expected` appear in `tokens` in this order (others may lie between).
bool InOrder(const std::vector<std::string>& tokens, const std::vector<std::string>& expected) {
  auto at = tokens.begin();
  for (const auto& token : expected) {
    at = std::find(at, tokens.end(), token);
    if (at == tokens.end()) return false;
    ++at;
  }
  return true;
}

bool FlashHolds(SimulatedRun& run, std::size_t drive, const std::vector<std::uint8_t>& image) {
  const auto& flash = run.pc.passThrough.Drive(drive).flash;
  return flash.size() >= image.size() && std::equal(image.begin(), image.end(), flash.begin());
}

std::string RevisionOf(SimulatedRun& run, std::size_t drive) {
  return run.pc.passThrough.Drive(drive).config().identity.revision;
}

TEST(UpdateSession, InteractiveUpdateFlashesTheDriveAndReportsSuccess) {
  auto contents = W1Package(0);
  SetOption(contents, "showSuccessMessage", 1);
  SimulatedRun run(Pc({W1Drive("D:\\", "1.02")}), contents, {"/LOG"});
  run.ui.ClickUpdate();
  // Closing the window while the worker writes the flash is refused.
  run.ui.CloseWindow();
  run.ui.PowerBroadcast(0);
  run.ui.PowerBroadcast(4);
  EXPECT_EQ(run.Run(), 0);

  EXPECT_TRUE(FlashHolds(run, 0, contents.images[0].bytes));
  EXPECT_EQ(RevisionOf(run, 0), kNewRevision);
  EXPECT_TRUE(InOrder(Tokens(run.Log()), {"SP=1,EDRV=1", "SP=2", "SP=3", "PP=1", "BW", "W1", "ER=0",
                                          "E_OF_PAR=1", "TD=1", "TD:DONE"}))
      << run.Log();
  EXPECT_TRUE(run.Shown("Firmware has been updated successfully !"));
  EXPECT_EQ(run.ui.View().lblMsg.text, "");  // the display reset after the message

  ASSERT_EQ(run.ui.CloseAnswers().size(), 1u);
  EXPECT_FALSE(run.ui.CloseAnswers()[0]);
  // Suspend is denied while the update runs; the notice appears once.
  EXPECT_EQ(run.ui.PowerResults(), (std::vector<std::uint32_t>{TZerdixMain::kBroadcastQueryDeny,
                                                               TZerdixMain::kBroadcastQueryDeny}));
  EXPECT_EQ(run.ui.Notices().size(), 1u);
  // The progress ran on the 100 ms timer and the end handler set 100 %.
  ASSERT_FALSE(run.ui.ProgressTicks().empty());
  EXPECT_EQ(run.ui.ProgressTicks()[0].percent, "0 %");
  EXPECT_EQ(run.ui.ProgressTicks()[0].status, "Programming .");
  EXPECT_TRUE(run.pc.system.exitRequests.empty());
}

// After the update the drive's parent node is removed and, after the wait, the whole tree is
// enumerated again: the drive leaves the system and comes back.
TEST(UpdateSession, RescanAfterUpdateRemovesTheDrivesParentAndBringsItBack) {
  auto contents = W1Package(0);
  SetFlag(contents, "rescanDevicesAfterUpdate");
  SimulatedRun run(Pc({W1Drive("D:\\", "1.02", 0), W1Drive("E:\\", "1.01", 1)}), contents,
                   {"/S"});
  EXPECT_EQ(run.Run(), 0);
  ASSERT_NE(run.window->devMgr(), nullptr);
  EXPECT_EQ(run.window->devMgr()->RecordCount(), 2);
  EXPECT_EQ(run.pc.deviceTree.Removals(), 1);
  EXPECT_EQ(run.pc.deviceTree.Reenumerations(), 1);
  EXPECT_EQ(run.pc.passThrough.ListCdromRoots()->size(), 2u);
  const std::string trace = run.pc.files.Text("C:\\DEBUG.TXT").value_or("");
  EXPECT_NE(trace.find("sTargetDrvId: PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1\nDeviceInfoData"),
            std::string::npos)
      << trace;
  // Removed first, the whole tree enumerated again afterwards.
  const auto removed = trace.find("fpSetupDiCallClassInstaller OK\n");
  const auto rescanned = trace.find("RescanPC OK: \\\\ZERDIX-PC\n");
  ASSERT_NE(removed, std::string::npos);
  ASSERT_NE(rescanned, std::string::npos);
  EXPECT_LT(removed, rescanned);
}

TEST(UpdateSession, ProgressBarShowsTwentySevenPercentAfterTenSeconds) {
  auto drive = W1Drive("D:\\", "1.02");
  // A slow drive keeps the worker busy for well over ten seconds of virtual time.
  drive.setup.commandLatencyUs = 20000;
  SimulatedRun run(Pc({drive}), W1Package(0));
  run.ui.ClickUpdate();
  EXPECT_EQ(run.Run(), 0);
  const auto& ticks = run.ui.ProgressTicks();
  ASSERT_GE(ticks.size(), 100u);
  const std::int64_t first = ticks[0].dueNs;
  const auto tenth = std::find_if(ticks.begin(), ticks.end(), [&](const auto& tick) {
    return tick.dueNs - first == 9'900'000'000;  // the 100th tick, 10 s after the start
  });
  ASSERT_NE(tenth, ticks.end());
  EXPECT_EQ(tenth->percent, "27 %");
  EXPECT_EQ(tenth->status, "Programming ");
  EXPECT_EQ(run.ui.View().lblPercent.text, "100 %");
}

// The timer ticks on for as long as the drive works, long after the bar has reached its end: a
// tick that shows nothing new leaves the window undrawn.
TEST(UpdateSession, TicksAtTheEndOfTheBarDoNotRedrawTheWindow) {
  auto drive = W1Drive("D:\\", "1.02");
  // Slow enough for the download to outlast the bar many times over.
  drive.setup.commandLatencyUs = 200000;
  SimulatedRun run(Pc({drive}), W1Package(0));
  run.ui.ClickUpdate();
  EXPECT_EQ(run.Run(), 0);
  EXPECT_GT(run.ui.ProgressTickCount(), 3000);
  EXPECT_LT(run.ui.RenderCount(), 1000);
  EXPECT_EQ(run.ui.View().lblPercent.text, "100 %");
}

TEST(UpdateSession, SilentRunUpdatesSeveralDrivesEachWithItsOwnWorker) {
  SimulatedRun run(Pc({W1Drive("D:\\", "1.02", 0), W1Drive("E:\\", "1.01", 1)}), W1Package(0),
                   {"/S", "/LOG"});
  EXPECT_EQ(run.Run(), 0);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(FlashHolds(run, i, W1Package(0).images[0].bytes));
    EXPECT_EQ(RevisionOf(run, i), kNewRevision);
  }
  const auto tokens = Tokens(run.Log());
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "TD=1"), 2);
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "TD:DONE"), 1);
  EXPECT_TRUE(run.ui.Messages().empty());
}

TEST(UpdateSession, FailedDownloadIsReportedWithTheDriveAndNeverEndsWithZero) {
  struct Case {
    int edition;
    int exitCode;
    bool box;
  };
  const Case cases[] = {{0, 1, true}, {14, 1, false}, {15, 1, false}, {16, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edition);
    auto drive = W1Drive("D:\\", "1.02");
    drive.config.extended.present = false;  // no W1 identification: the download fails
    drive.config.extended.chipId = {0, 0, 0, 0};
    SimulatedRun run(Pc({drive}), W1Package(c.edition), {"/LOG"});
    run.ui.ClickUpdate();
    EXPECT_EQ(run.Run(), c.exitCode);
    EXPECT_EQ(RevisionOf(run, 0), "1.02");
    EXPECT_TRUE(InOrder(Tokens(run.Log()), {"PP=1", "TD=1", "TD:E=2"})) << run.Log();
    EXPECT_EQ(run.Log().find("TD:DONE"), std::string::npos);
    EXPECT_EQ(run.Shown(kUnableToFlash), c.box);
    if (c.box) {
      EXPECT_TRUE(run.Shown(std::string(kUnableToFlash) +
                            "\n\n 1-0-0-0 ZX      DVD-RW ZX-100       1.02\n"));
    }
  }
}

TEST(UpdateSession, AutomaticRefusalsStartNoWorker) {
  struct Case {
    const char* name;
    int edition;
    std::string driveRevision;
    std::vector<std::pair<const char*, int>> options;
    std::vector<const char*> flags;
    bool trayOpen;
    bool disc;
    int exitCode;
    const char* token;
  };
  const Case cases[] = {
      {"same version, edition 10",
       10,
       "1.05",
       {{"refuseSameVersion", 1}},
       {},
       false,
       false,
       259,
       "UP:NA=1"},
      {"newer drive, edition 8",
       8,
       "1.09",
       {{"unattendedMessages", 1}},
       {},
       false,
       false,
       1638,
       nullptr},
      {"disc in a closed tray", 0, "1.02", {}, {"quietAccessDenied"}, false, true, 359, "UP:A=359"},
      {"open tray", 0, "1.02", {}, {"quietAccessDenied"}, true, false, 459, "UP:A=459"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto contents = W1Package(c.edition);
    // The newer drive must still be listed and allowed.
    contents.images[0].slots = {{"1.00", "1.09", "ZX", "DVD-RW ZX-100", ""}};
    for (const auto& [name, value] : c.options) SetOption(contents, name, value);
    for (const char* flag : c.flags) SetFlag(contents, flag);
    auto drive = W1Drive("D:\\", c.driveRevision);
    drive.config.medium.trayOpen = c.trayOpen;
    drive.config.medium.discPresent = c.disc;
    SimulatedRun run(Pc({drive}), contents, {"/S", "/LOG"});
    EXPECT_EQ(run.Run(), c.exitCode);
    if (c.token != nullptr) {
      EXPECT_NE(run.Log().find(std::string(c.token) + " \n"), std::string::npos) << run.Log();
    }
    EXPECT_EQ(run.Log().find("TD=1"), std::string::npos);
    EXPECT_EQ(RevisionOf(run, 0), c.driveRevision);
  }
}

TEST(UpdateSession, RestartAfterUpdateEndsWith3010) {
  for (const int edition : {8, 10}) {
    SCOPED_TRACE(edition);
    auto contents = W1Package(edition);
    SetOption(contents, "restartAfterUpdate", 1);
    SetOption(contents, "unattendedMessages", 1);
    SetOption(contents, "autoCloseSeconds", 3);
    SimulatedRun run(Pc({W1Drive("D:\\", "1.02")}), contents);
    run.ui.ClickUpdate();
    EXPECT_EQ(run.Run(), 3010);
    ASSERT_FALSE(run.ui.Dialogs().empty());
    const auto& reboot = run.ui.Dialogs().back();
    EXPECT_EQ(reboot.request.kind, DialogKind::kReboot);
    EXPECT_TRUE(reboot.request.buttonsHidden);
    EXPECT_TRUE(reboot.closedByTimer);
    // Edition 8 leaves the restart to the deployment tool; edition 10 restarts.
    EXPECT_EQ(run.pc.system.exitRequests,
              edition == 10 ? std::vector<ExitKind>{ExitKind::kRestart} : std::vector<ExitKind>{});
  }
}

TEST(UpdateSession, ProfileFileIsReadUpTo16KiBAndUsedAbove1KiB) {
  struct Case {
    std::size_t bytes;
    bool read;
    bool used;
  };
  for (const Case c : {Case{900, true, false}, Case{20000, false, false}}) {
    SCOPED_TRACE(c.bytes);
    SimulatedRun run(Pc({W1Drive("D:\\", "1.02")}), W1Package(0));
    run.pc.files.Put("C:\\Zerdix\\xprofile.bin", std::string(c.bytes, 'P'));
    run.ui.ClickUpdate();
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.window->ProfileOverride().size(), c.read ? c.bytes : 0u);
    EXPECT_EQ(run.window->ProfileUsed(), c.used);
  }
}

// The message box with `text`, or null.
const platform::MessageRequest* BoxWith(SimulatedRun& run, std::string_view text) {
  for (const auto& message : run.ui.Messages()) {
    if (message.request.text == text) return &message.request;
  }
  return nullptr;
}

// A Japanese package: the progress line and the success message are Japanese; the box keeps its
// English caption.
TEST(UpdateSession, JapanesePackageShowsTheSessionInJapanese) {
  auto contents = W1Package(0);
  SetOption(contents, "showSuccessMessage", 1);
  SetOption(contents, "language", 2);
  SimulatedRun run(Pc({W1Drive("D:\\", "1.02")}), contents);
  run.ui.ClickUpdate();
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(RevisionOf(run, 0), kNewRevision);
  ASSERT_FALSE(run.ui.ProgressTicks().empty());
  EXPECT_EQ(run.ui.ProgressTicks()[0].status, "ファームウェアをアップデートしています.");
  const platform::MessageRequest* success =
      BoxWith(run, "ファームウェアのアップデートが正常に終了しました。");
  ASSERT_NE(success, nullptr);
  EXPECT_EQ(success->caption, "Information");
  EXPECT_FALSE(run.Shown("Firmware has been updated successfully !"));
}

// A Traditional Chinese package whose download fails: the failure message is Chinese, followed by
// the drive that was not updated.
TEST(UpdateSession, TraditionalChinesePackageReportsAFailureInChinese) {
  auto drive = W1Drive("D:\\", "1.02");
  drive.config.extended.present = false;  // no W1 identification: the download fails
  drive.config.extended.chipId = {0, 0, 0, 0};
  auto contents = W1Package(0);
  SetOption(contents, "language", 1);
  SimulatedRun run(Pc({drive}), contents);
  run.ui.ClickUpdate();
  EXPECT_EQ(run.Run(), 1);
  const platform::MessageRequest* failure = BoxWith(
      run, "無法更新韌體 ! 請與您的經銷商聯絡 !\n\n 1-0-0-0 ZX      DVD-RW ZX-100       1.02\n");
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->caption, "Error");
  EXPECT_FALSE(run.Shown(kUnableToFlash));
  ASSERT_FALSE(run.ui.ProgressTicks().empty());
  EXPECT_EQ(run.ui.ProgressTicks()[0].status, "寫入快閃記憶體中 .");
}

}  // namespace
}  // namespace zerdix::app
