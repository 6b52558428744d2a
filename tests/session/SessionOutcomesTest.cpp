// SPDX-License-Identifier: MIT
// Update sessions on the simulated PC for every download protocol the worker can choose, the
// worker's failure results as the session reports them, and the restart-class drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "../app/AppTestSupport.h"
#include "tests/worker/ProtocolCases.h"
#include "tests/worker/WorkerTestSupport.h"
#include "ui/Texts.h"

namespace zerdix::app {
namespace {

namespace img = data::image;
using sim::DriveDefinition;
using sim::EmulatedDrive;
using sim::EmulatedDriveConfig;
using zerdix::testing::Pc;
using zerdix::testing::SetOption;
using zerdix::testing::SimulatedRun;

// A message as an English package shows it.
std::string Text(ui::TextId id) {
  return std::string(ui::English(id));
}

constexpr char kUnableToFlash[] = "Unable to flash firmware. Please contact with your vendor !";

// The drive of a worker bench set-up, placed at D: with its disc out.
DriveDefinition SessionDrive(EmulatedDriveConfig config) {
  DriveDefinition drive;
  drive.setup.root = "D:\\";
  drive.setup.address = {1, 0, 0, 0};
  drive.config = std::move(config);
  drive.config.medium.discPresent = false;
  return drive;
}

// A package installing `image` (revision 2.00) on the drive's model from revision 1.00.
data::package::PackageContents PackageFor(const EmulatedDriveConfig& drive,
                                          std::vector<std::uint8_t> image,
                                          const app::testing::ProtocolCase& c) {
  data::package::PackageContents contents = zerdix::testing::SampleContents();
  contents.editionCode = 0;
  auto& entry = contents.images[0];
  entry.bytes = std::move(image);
  entry.newRevision = app::testing::kNewRevision;
  // The boot code is flashed when the running revision differs from the image's boot revision.
  entry.newBootRevision = c.bootCode ? "0.50" : app::testing::kOldRevision;
  if (c.narvImage) entry.marker10 = data::package::kPlainMarker10;
  entry.slots = {{app::testing::kOldRevision, app::testing::kNewRevision, drive.identity.vendor,
                  drive.identity.product, ""}};
  SetOption(contents, "verifyAfterFlash", c.verify ? 1 : 0);
  SetOption(contents, "recheckRevision", 1);
  return contents;
}

bool FlashHolds(EmulatedDrive& drive, std::size_t address, std::span<const std::uint8_t> bytes) {
  return address + bytes.size() <= drive.flash.size() &&
         std::equal(bytes.begin(), bytes.end(),
                    drive.flash.begin() + static_cast<std::ptrdiff_t>(address));
}

// The run log's lines that are session or worker tokens (no command traces or drive lines).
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

TEST(SessionProtocols, EveryProtocolUpdatesTheDriveInteractiveAndSilent) {
  using namespace app::testing;
  for (const ProtocolCase& c : ProtocolCases()) {
    if (!c.session) continue;
    for (const bool silent : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (silent ? ", silent" : ", interactive"));
      const EmulatedDriveConfig config = c.config();
      // The image's firmware is the drive's own model's.
      const std::vector<std::uint8_t> image =
          MakeImage(c.kind, c.sizeBytes, 7, config.identity.vendor, config.identity.product);
      std::vector<std::string> arguments = {"/LOG"};
      if (silent) arguments.push_back("/S");
      SimulatedRun run(Pc({SessionDrive(config)}), PackageFor(config, image, c), arguments);
      if (!silent) run.ui.ClickUpdate();
      EXPECT_EQ(run.Run(), 0);

      const std::string log = run.Log();
      std::vector<std::string> expected = {"PP=1"};
      expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
      expected.push_back("TD=1");
      expected.push_back("TD:DONE");
      EXPECT_TRUE(InOrder(Tokens(log), expected)) << log;
      EmulatedDrive& drive = run.pc.passThrough.Drive(0);
      for (const FlashPart& part : c.parts) {
        const std::size_t length = part.length != 0 ? part.length : image.size() - part.imageOffset;
        EXPECT_TRUE(
            FlashHolds(drive, part.flashAddress,
                       std::span<const std::uint8_t>(image).subspan(part.imageOffset, length)))
            << "flash at " << part.flashAddress;
      }
      EXPECT_EQ(drive.config().identity.revision, kNewRevision);
      // No box stopped either run: the interactive one has nothing to confirm for this drive.
      EXPECT_TRUE(run.ui.Messages().empty());
    }
  }
}

// A ZX drive that takes the W1 download and restarts with its new firmware, with its disc out.
DriveDefinition W1Drive(std::string revision, std::string product = "DVD-RW ZX-100") {
  DriveDefinition drive =
      zerdix::testing::ZxDrive("D:\\", std::move(revision), 0, std::move(product));
  drive.config.extended.present = true;
  drive.config.extended.chipId = app::testing::kRow2Chip;
  drive.config.readiness.restartsAfterDownload = true;
  drive.config.medium.discPresent = false;
  return drive;
}

data::package::PackageContents W1Package(int edition, std::string lowest = "1.00") {
  auto contents = zerdix::testing::ZxPackage(edition);
  contents.images[0].bytes = app::testing::MakeImage(img::SyntheticKind::kW1, 0x40000);
  contents.images[0].newRevision = app::testing::kNewRevision;
  contents.images[0].slots[0].lowestRevision = std::move(lowest);
  contents.images[0].slots[0].highestRevision = app::testing::kNewRevision;
  SetOption(contents, "verifyAfterFlash", 1);
  SetOption(contents, "recheckRevision", 1);
  return contents;
}

// A worker that ends with a failure result: the session reports the drive by its address and
// name, and the exit code is the edition's failure code, never 0.
TEST(SessionOutcomes, WorkerFailuresAreReportedWithTheDriveByEdition) {
  struct ResultCase {
    const char* name;
    std::function<void(DriveDefinition&)> arrange;
    bool powerOption;
    int result;
    // The worker's tokens from the download's end to its finish, in this order (the main thread's
    // own tokens may come between); the end token only where the worker got that far.
    std::vector<std::string> tail;
    const char* revisionAfter;
  };
  const std::vector<ResultCase> results = {
      {"revision unchanged (42)",
       [](DriveDefinition& d) { d.config.readiness.restartsAfterDownload = false; },
       false,
       app::kFlashFailed,
       {"ER=0", "TD=1"},
       app::testing::kOldRevision},
      {"verify mismatch (208)",
       nullptr,
       false,
       app::kVerifyMismatch,
       {"ER=0", "TD=1"},
       app::testing::kNewRevision},
      {"settings write refused (215)",
       [](DriveDefinition& d) { d.config.vendor.settingsWritable = false; },
       true,
       app::kSettingsWriteRefused,
       {"ER=0", "KP=0", "E_OF_PAR=1", "TD=1"},
       app::testing::kNewRevision},
      {"settings write failed (220)",
       [](DriveDefinition& d) {
         sim::FaultRule rule;
         rule.opcode = data::kOpcodeVendorDrive;
         rule.subcode = data::kDriveWriteSettingByte;
         rule.occurrence = 3;
         d.faults.push_back(rule);
       },
       true,
       app::kSettingsWriteFailed,
       {"ER=0", "KP_E2=0", "KP=1", "E_OF_PAR=1", "TD=1"},
       app::testing::kNewRevision},
  };
  struct EditionCase {
    int edition;
    int exitCode;
    bool box;
  };
  const EditionCase editions[] = {{0, 1, true}, {14, 1, false}, {16, 4, true}};
  for (const ResultCase& r : results) {
    for (const EditionCase& e : editions) {
      SCOPED_TRACE(std::string(r.name) + ", edition " + std::to_string(e.edition));
      DriveDefinition drive = W1Drive("1.00");
      if (r.arrange) r.arrange(drive);
      std::vector<std::string> arguments = {"/LOG"};
      if (r.powerOption) arguments.push_back("/PWR");
      SimulatedRun run(Pc({drive}), W1Package(e.edition), arguments);
      if (r.result == app::kVerifyMismatch) {
        // A flash cell that loses its value when the drive restarts with its new firmware.
        run.pc.passThrough.Drive(0).AddResetHandler(
            [](EmulatedDrive& d) { d.flash[0x23456] ^= 0x08; });
      }
      run.ui.ClickUpdate();
      EXPECT_EQ(run.Run(), e.exitCode);

      const std::string log = run.Log();
      const std::vector<std::string> tokens = Tokens(log);
      EXPECT_TRUE(InOrder(tokens, r.tail)) << log;
      const bool finished = std::find(r.tail.begin(), r.tail.end(), "E_OF_PAR=1") != r.tail.end();
      EXPECT_EQ(std::find(tokens.begin(), tokens.end(), "E_OF_PAR=1") != tokens.end(), finished);
      EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision, r.revisionAfter);
      EXPECT_NE(log.find("TD:E=1,"), std::string::npos) << log;
      EXPECT_NE(log.find("TD:E=2"), std::string::npos) << log;
      EXPECT_EQ(log.find("TD:DONE"), std::string::npos) << log;
      EXPECT_EQ(run.Shown(kUnableToFlash), e.box);
      if (e.box) {
        EXPECT_TRUE(run.Shown(std::string(kUnableToFlash) + "\n\n 1-0-0-0 ZX      DVD-RW ZX-100"));
      }
    }
  }
}

// A drive of a restart model with an old boot revision takes its firmware only after a power
// cycle: the session ends with a shutdown request, exit code 0 and no success token.
TEST(SessionOutcomes, RestartClassDriveEndsInAShutdownRequest) {
  const std::string oldBoot = std::string(data::product::kOldBootPrefix);
  SimulatedRun run(Pc({W1Drive(oldBoot, "DVD-RW ZX-501")}),
                   [&] {
                     auto contents = W1Package(0, oldBoot);
                     contents.images[0].slots[0].product = "DVD-RW ZX-501";
                     contents.images[0].bytes = app::testing::MakeImage(
                         img::SyntheticKind::kW1, 0x40000, 7, "ZX", "DVD-RW ZX-501");
                     return contents;
                   }(),
                   {"/LOG"});
  run.ui.ClickUpdate();
  EXPECT_EQ(run.Run(), 0);

  const std::string log = run.Log();
  EXPECT_NE(log.find("UP:AW=1"), std::string::npos) << log;
  // The user confirmed the restart class before the flash and was told of the power cycle after.
  EXPECT_TRUE(run.Shown(Text(ui::TextId::kRestartClassQuestion)));
  EXPECT_TRUE(run.Shown(Text(ui::TextId::kPowerCycleNotice)));
  EXPECT_NE(log.find("TD=1"), std::string::npos) << log;
  EXPECT_EQ(log.find("TD:DONE"), std::string::npos) << log;
  EXPECT_EQ(run.pc.system.exitRequests,
            std::vector<platform::ExitKind>{platform::ExitKind::kShutdown});
  EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision, app::testing::kNewRevision);
}

// PREVENT ALLOW MEDIUM REMOVAL (MMC-5 6.13) sent to the drive by another program.
bool PreventRemoval(EmulatedDrive& drive, bool prevent) {
  platform::ScsiRequest request;
  request.cdb[0] = 0x1E;
  request.cdb[4] = prevent ? 0x01 : 0x00;
  const platform::ScsiOutcome outcome = drive.Execute(request);
  return outcome.delivered && outcome.scsiStatus == platform::kStatusGood;
}

// Another program holds the tray locked: every eject fails, the user is told to take the disc
// out by hand, and the session asks again until the disc is gone; only then does it flash.
TEST(SessionOutcomes, ADiscThatCannotBeEjectedIsAskedForUntilItIsRemoved) {
  DriveDefinition definition = W1Drive("1.00");
  definition.config.medium.discPresent = true;
  auto contents = W1Package(0);
  SetOption(contents, "checkDiscAndTray", 1);
  SimulatedRun run(Pc({definition}), contents, {"/LOG"});
  EmulatedDrive& drive = run.pc.passThrough.Drive(0);
  ASSERT_TRUE(PreventRemoval(drive, true));
  int cannotEject = 0;
  run.ui.OnMessage([&](const platform::MessageRequest& message) {
    if (message.text == Text(ui::TextId::kCannotEject)) {
      ++cannotEject;
      // The other program lets go after the third request (or the test would loop for ever).
      if (cannotEject >= 3) {
        EXPECT_TRUE(PreventRemoval(drive, false));
      }
    }
    // Now the tray comes out and the user takes the disc.
    if (message.text == Text(ui::TextId::kRemoveDisc)) {
      EXPECT_TRUE(drive.RemoveDisc());
    }
  });
  run.ui.ClickUpdate();
  EXPECT_EQ(run.Run(), 0);

  std::vector<std::string> warnings;
  for (const auto& shown : run.ui.Messages()) {
    if (shown.request.caption == Text(ui::TextId::kWarningCaption))
      warnings.push_back(shown.request.text);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          Text(ui::TextId::kCannotEject), Text(ui::TextId::kCannotEject),
                          Text(ui::TextId::kCannotEject), Text(ui::TextId::kRemoveDisc)}));
  const std::string log = run.Log();
  // The disc loop ran before the worker did.
  const std::vector<std::string> tokens = Tokens(log);
  const auto loop = std::find(tokens.begin(), tokens.end(), "UP:CD=1");
  const auto worker = std::find(tokens.begin(), tokens.end(), "TD=1");
  EXPECT_NE(worker, tokens.end()) << log;
  EXPECT_LT(loop, worker) << log;
  EXPECT_NE(log.find("TD:DONE"), std::string::npos) << log;
  EXPECT_FALSE(drive.medium().present);
  EXPECT_FALSE(drive.tray().open);
  EXPECT_EQ(drive.config().identity.revision, app::testing::kNewRevision);
}

}  // namespace
}  // namespace zerdix::app
