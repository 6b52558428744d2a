// SPDX-License-Identifier: MIT
// What an update will do, said before it starts: the inventory run's account and the window's
// status line give the method, the number of commands and the time from the typical drive's
// timing. Checked against what the same update then does on the simulated PC with a drive that
// takes those times.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "../app/AppTestSupport.h"
#include "tests/worker/ProtocolCases.h"
#include "app/UpdatePlan.h"
#include "data/ImageFormats.h"
#include "sim/EmulatedDriveConfig.h"
#include "ui/Texts.h"

namespace zerdix::testing {
namespace {

pkg::PackageContents PlanPackage(std::size_t imageBytes, bool verify) {
  pkg::PackageContents contents = ZxPackage(0);
  contents.images[0].bytes = RandomBytes(imageBytes, 5);
  SetOption(contents, "verifyAfterFlash", verify ? 1 : 0);
  return contents;
}

sim::DriveDefinition TypicalDrive(std::string revision) {
  sim::DriveDefinition drive = ZxDrive("D:\\", std::move(revision));
  drive.config.timing = sim::DriveTimingConfig::Realistic();
  return drive;
}

// The package of a protocol case: its image (revision 2.00) for the drive's model from 1.00.
pkg::PackageContents ProtocolPackage(const sim::EmulatedDriveConfig& drive,
                                     std::vector<std::uint8_t> image,
                                     const app::testing::ProtocolCase& c) {
  pkg::PackageContents contents = SampleContents();
  contents.editionCode = 0;
  auto& entry = contents.images[0];
  entry.bytes = std::move(image);
  entry.newRevision = app::testing::kNewRevision;
  entry.newBootRevision = c.bootCode ? "0.50" : app::testing::kOldRevision;
  if (c.narvImage) entry.marker10 = pkg::kPlainMarker10;
  entry.slots = {{app::testing::kOldRevision, app::testing::kNewRevision, drive.identity.vendor,
                  drive.identity.product, ""}};
  SetOption(contents, "verifyAfterFlash", c.verify ? 1 : 0);
  return contents;
}

TEST(UpdatePlan, EstimateAgreesWithTheUpdateItDescribes) {
  for (const app::testing::ProtocolCase& c : app::testing::ProtocolCases()) {
    if (!c.session) continue;
    SCOPED_TRACE(c.name);
    sim::DriveDefinition drive;
    drive.setup.root = "D:\\";
    drive.setup.address = {1, 0, 0, 0};
    drive.config = c.config();
    drive.config.medium.discPresent = false;
    // The drive takes the typical drive's time for each command, transfer and flash write.
    drive.config.timing = sim::DriveTimingConfig::Realistic();
    std::vector<std::uint8_t> image = app::testing::MakeImage(
        c.kind, c.sizeBytes, 7, drive.config.identity.vendor, drive.config.identity.product);
    const pkg::PackageContents contents = ProtocolPackage(drive.config, image, c);

    // The inventory run says what the update would do.
    SimulatedRun check(Pc({drive}), contents, {"/S", "/CHECK"});
    ASSERT_EQ(check.Run(), app::kCheckUpdateNeeded);
    ASSERT_EQ(check.window->PlanLines().size(), 1u);
    const std::string& line = check.window->PlanLines()[0];
    const app::UpdatePlan plan = app::EstimateUpdate(
        {.path = "command",
         .imageBytes = image.size(),
         .narvImage = c.narvImage,
         .legacyModel = drive.config.identity.product.find(data::image::kLegacyModelProduct) !=
                        std::string::npos,
         .verifyAfterFlash = c.verify});
    EXPECT_NE(line.find("would be updated to " + std::string(app::testing::kNewRevision) +
                        " (command path). " +
                        ui::UpdatePlanLine(ui::Language::kEnglish, plan.method, plan.commands,
                                           false, plan.seconds)),
              std::string::npos)
        << line;

    // The update itself.
    SimulatedRun update(Pc({drive}), contents, {"/S"});
    ASSERT_EQ(update.Run(), app::kExitSuccess) << update.Log();
    ASSERT_EQ(update.pc.passThrough.Drive(0).config().identity.revision,
              app::testing::kNewRevision);
    // What pressing Update adds: the update run less the inventory run, which goes through the
    // same start-up, discovery and matching.
    const auto commands =
        static_cast<double>(update.CommandsReceived()) - static_cast<double>(check.CommandsReceived());
    const double seconds = std::chrono::duration<double>(update.pc.clock.Now()).count() -
                           std::chrono::duration<double>(check.pc.clock.Now()).count();
    EXPECT_NEAR(static_cast<double>(plan.commands), commands, std::max(30.0, commands * 0.15))
        << plan.commands << " commands estimated, " << commands << " sent";
    EXPECT_NEAR(static_cast<double>(plan.seconds), seconds, std::max(3.0, seconds * 0.20))
        << plan.seconds << " s estimated, " << seconds << " s taken";
  }
}

TEST(UpdatePlan, WindowSaysThePlanBeforeUpdateOnlyForADriveItWouldUpdate) {
  const pkg::PackageContents contents = PlanPackage(0x100000, true);
  const app::UpdatePlan plan =
      app::EstimateUpdate({.path = "command", .imageBytes = 0x100000, .verifyAfterFlash = true});
  {
    SimulatedRun run(Pc({TypicalDrive("1.01")}), contents);
    const app::TZerdixMain& window = run.Start();
    EXPECT_TRUE(window.View().cmdUpdate.enabled);
    EXPECT_EQ(window.View().lblMsg.text,
              ui::UpdatePlanLine(ui::Language::kEnglish, "W1 download", plan.commands, false,
                                 plan.seconds));
  }
  {
    // Already at the package's revision: nothing to plan, the status line stays empty.
    pkg::PackageContents same = contents;
    SetOption(same, "refuseSameVersion", 1);
    SimulatedRun run(Pc({TypicalDrive("1.05")}), same);
    const app::TZerdixMain& window = run.Start();
    EXPECT_FALSE(window.View().cmdUpdate.enabled);
    EXPECT_EQ(window.View().lblMsg.text, "");
  }
}

TEST(UpdatePlan, PlanLineInEachLanguage) {
  const struct {
    ui::Language language;
    std::uint64_t steps;
    bool chip;
    std::int64_t seconds;
    std::string line;
  } cases[] = {
      {ui::Language::kEnglish, 8885, false, 27,
       "W1 download: about 8,900 commands, about 27 seconds. Do not interrupt the update."},
      {ui::Language::kEnglish, 16, true, 150,
       "W1 download: about 16 chip operations, about 3 minutes. Do not interrupt the update."},
      {ui::Language::kTraditionalChinese, 1234567, false, 5,
       "W1 download：約 1,234,600 個指令，約 5 秒。更新中請勿中斷。"},
      {ui::Language::kJapanese, 999, false, 120,
       "W1 download：約 999 コマンド、約 2 分。アップデート中は中断しないでください。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::UpdatePlanLine(c.language, "W1 download", c.steps, c.chip, c.seconds), c.line);
  }
}

}  // namespace
}  // namespace zerdix::testing
