// SPDX-License-Identifier: MIT
// The flash worker end to end, one case per protocol it can choose: the image as the package holds
// it goes in, the drive's flash holds the firmware afterwards and the drive runs its new revision.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "tests/worker/ProtocolCases.h"
#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {
namespace {

TEST(Parser, EveryProtocolUpdatesTheDriveToItsNewRevision) {
  const std::vector<ProtocolCase> cases = ProtocolCases();
  for (const ProtocolCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench;
    WorkerDrive& d = bench.Add(c.config(), MakeImage(c.kind, c.sizeBytes));
    d.record.narvImage = c.narvImage;
    d.record.updateBootFirmware = c.bootCode;
    d.record.verifyAfterFlash = c.verify;
    const auto started = bench.clock.Now();

    EXPECT_EQ(bench.Run(), kFlashSucceeded);
    std::vector<std::string> tokens = c.tokens;
    // Without the read-back the success is logged as unverified, before the end token.
    if (!c.verify) tokens.insert(tokens.end() - 1, "UNVERIFIED=1");
    EXPECT_EQ(bench.LogLines(), tokens);
    for (const FlashPart& part : c.parts) {
      const std::size_t length =
          part.length != 0 ? part.length : d.original.size() - part.imageOffset;
      EXPECT_TRUE(bench.FlashHolds(
          0, part.flashAddress,
          std::span<const std::uint8_t>(d.original).subspan(part.imageOffset, length)))
          << "flash at " << part.flashAddress;
    }
    // The drive restarted by itself and runs the new firmware; nobody reset it.
    EXPECT_GE(d.drive->readiness().selfRestarts, 1);
    EXPECT_EQ(bench.RevisionNow(), kNewRevision);
    // The worker ran on its own thread, and it paused 2 s before its first command.
    EXPECT_TRUE(d.handlerCalled);
    EXPECT_NE(d.finishedOn, std::this_thread::get_id());
    ASSERT_FALSE(d.drive->history().empty());
    EXPECT_GE(std::chrono::nanoseconds(d.drive->history().front().atNs) - started,
              std::chrono::seconds(2));
  }
}

// Downloads that fail: 42, the protocol's failure token, and the drive's flash and revision as
// they were.
struct FailureCase {
  const char* name;
  std::function<EmulatedDriveConfig()> config;
  img::SyntheticKind kind;
  std::size_t sizeBytes;
  std::vector<FaultRule> faults;
  std::function<void(std::vector<std::uint8_t>&)> spoil;
  bool narvImage;
  std::vector<std::string> tokens;
};

FaultRule Always(std::uint8_t opcode, std::uint8_t subcode) {
  FaultRule rule;
  rule.opcode = opcode;
  rule.subcode = subcode;
  rule.always = true;
  return rule;
}

TEST(Parser, AFailedDownloadIsReportedAsFailedAndTheCheckStepsDoNotRun) {
  const std::vector<FailureCase> cases = {
      {"W1 read-backs that always differ",
       [] {
         EmulatedDriveConfig config = ExtendedDrive();
         config.download.corruptReadBacks = sim::DownloadConfig::kEveryReadBack;
         return config;
       },
       img::SyntheticKind::kW1,
       0x40000,
       {},
       nullptr,
       false,
       {"R3", "BW", "W1", "W1:W1", "W1:W1:W=0", "ER=1", "E_OF_PAR=1"}},
      {"NARV image whose sums do not match",
       [] { return PlainDrive(); },
       img::SyntheticKind::kNarv,
       36 + 2 * img::kNarvChunkSize + 4,
       {},
       [](std::vector<std::uint8_t>& image) { image[100] ^= 0x01; },
       true,
       {"R3", "BW", "W1", "W1:B=0", "ER=1", "E_OF_PAR=1"}},
      {"R1 drive refusing its main-part writes",
       [] { return PlatformDrive(); },
       img::SyntheticKind::kR1Main,
       0,
       {Always(dl::kOpcodePlatformWrite, dl::kPlatformChunkWrite | dl::kR1MainPart)},
       nullptr,
       false,
       {"R1", "BW", "W1", "W1:R1:R=0", "ER=1", "E_OF_PAR=1"}},
      {"O1 image on a drive that takes neither O1 nor R1",
       [] {
         EmulatedDriveConfig config = PlatformDrive();
         config.download.platformCode.reset();
         return config;
       },
       img::SyntheticKind::kO1Main,
       0,
       {},
       nullptr,
       false,
       {"R3", "BW", "W1", "W1:O1:O=0", "W1:O1:R1:R=0", "ER=1", "E_OF_PAR=1"}},
      {"F2 drive refusing the finish",
       [] { return PlainDrive(kUnreadableChip); },
       img::SyntheticKind::kTwoBank,
       0,
       {Always(dl::kOpcodeF2, dl::kF2Finish)},
       nullptr,
       false,
       {"R3", "BW", "ER=1", "E_OF_PAR=1"}},
      {"legacy model whose tray does not open",
       [] { return LegacyDrive(); },
       img::SyntheticKind::kLegacy,
       2 * img::kLegacyChunkSize,
       {Always(0x1B, 0x00)},
       nullptr,
       false,
       {"R3", "BW", "ER=1", "E_OF_PAR=1"}},
      {"legacy image with a byte 127 in its trailer",
       [] { return LegacyDrive(); },
       img::SyntheticKind::kLegacy,
       2 * img::kLegacyChunkSize,
       {},
       [](std::vector<std::uint8_t>& image) { image[image.size() - 3] = 127; },
       false,
       {"R3", "BW", "ER=1", "E_OF_PAR=1"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench;
    std::vector<std::uint8_t> image = MakeImage(c.kind, c.sizeBytes);
    if (c.spoil) c.spoil(image);
    WorkerDrive& d = bench.Add(c.config(), image, c.faults);
    d.record.narvImage = c.narvImage;
    d.record.powerOption = true;  // nothing after a failed download, not even the settings

    EXPECT_EQ(bench.Run(), kFlashFailed);
    EXPECT_EQ(bench.LogLines(), c.tokens);
    EXPECT_TRUE(std::all_of(d.drive->flash.begin(), d.drive->flash.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(bench.RevisionNow(), kOldRevision);
    EXPECT_EQ(bench.Received(0, data::kOpcodeVendorDrive, data::kDriveSettingsWriteBegin), 0);
  }
}

TEST(Parser, TheLegacyModelWaitsAtMostFiveSecondsForItsTrayAndSendsNothing) {
  WorkerBench bench;
  WorkerDrive& d =
      bench.Add(LegacyDrive(), MakeImage(img::SyntheticKind::kLegacy, 40000), {Always(0x1B, 0x00)});
  bench.Prepare();
  const auto started = bench.clock.Now();
  EXPECT_EQ(bench.Run(), kFlashFailed);
  const auto spent = bench.clock.Now() - started;
  EXPECT_GE(spent, std::chrono::seconds(7));  // the 2 s pause and the 5 s tray limit
  EXPECT_LT(spent, std::chrono::seconds(8));
  EXPECT_EQ(bench.Received(0, dl::kOpcodeLegacyQuery), 0);
  EXPECT_EQ(bench.Received(0, dl::kOpcodeChunkWrite), 0);
  EXPECT_FALSE(d.drive->tray().open);
}

}  // namespace
}  // namespace zerdix::app::testing
