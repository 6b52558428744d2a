// SPDX-License-Identifier: MIT
// Drives that misbehave in ways a download must never mistake for success: replies that bring
// fewer bytes than asked with GOOD status, a platform drive that restarts between its parts and
// must be unlocked again, and handshake words at the top of their range.
#include <gtest/gtest.h>

#include <vector>

#include "sim/FaultPlan.h"
#include "tests/protocols/ProtocolTestSupport.h"

namespace zerdix::device::testing {
namespace {

FaultRule ShortReply(std::uint8_t opcode, std::optional<std::uint8_t> subcode,
                     std::uint32_t replyBytes, bool always) {
  FaultRule rule;
  rule.opcode = opcode;
  rule.subcode = subcode;
  rule.always = always;
  rule.action = FaultRule::Action::kShortReply;
  rule.replyBytes = replyBytes;
  return rule;
}

// A drive that keeps only half of each 4 KiB segment and reads back only that half, with GOOD
// status, behind a transport that pads the short reply from its bounce buffer (which still holds
// the segment just sent). The buffer then looks right; only the bytes moved show that half of the
// segment never came back, so nothing is committed and the flash keeps its old contents.
TEST(ShortReplies, HalfReadBacksFailTheW1DownloadBeforeAnyCommit) {
  EmulatedDriveConfig config = ExtendedDrive(kRow2Chip);
  config.download.keepSegmentBytes = kChunk / 2;
  FaultRule halfReadBack = ShortReply(dl::kOpcodeReadBuffer, dl::kReadBufferModeVendor,
                                      kChunk / 2, /*always=*/true);
  halfReadBack.padFromLastDataOut = true;
  ProtocolBench bench(config, {halfReadBack});
  const std::vector<std::uint8_t> original = bench.Flash(0, 4 * kChunk);
  std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kW1, 4 * kChunk);
  EXPECT_FALSE(bench.device->DownloadW1(image, nullptr, false, {}, kChunk, false));
  EXPECT_EQ(bench.device->DownloadErrorStep(), dl::kStepMismatch);
  EXPECT_TRUE(bench.Commits().empty());
  EXPECT_EQ(bench.Flash(0, 4 * kChunk), original);
}

// The O1 settings read brings 1 KiB of the 4 KiB: writing 4 KiB back would put leftover buffer
// bytes into the drive's settings, so the download stops before anything is written.
TEST(ShortReplies, ShortSettingsReadStopsO1BeforeAnythingIsWritten) {
  ProtocolBench bench(PlatformDrive(), {ShortReply(data::kOpcodeSettingsBlockRead, std::nullopt,
                                                   1024, /*always=*/false)});
  bench.drive.settingsBlock[dl::kO1SettingsAddress + 2000] = 0x5A;
  const std::vector<std::uint8_t> settings = bench.drive.settingsBlock;
  const std::vector<std::uint8_t> flash = bench.drive.flash;
  const std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kO1Main);
  EXPECT_FALSE(bench.device->DownloadO1(image, false, 0x8000));
  EXPECT_TRUE(bench.Received(data::kOpcodeSettingsBlockWrite).empty());
  EXPECT_EQ(bench.drive.settingsBlock, settings);
  EXPECT_EQ(bench.drive.flash, flash);
}

// An O1 drive that restarts into its new boot code comes back not ready, with its power-on notice
// pending and its vendor commands locked again. The download waits for it, clears the notice,
// unlocks it again and writes the main part; the drive then runs the whole new image.
TEST(PlatformRestart, O1WaitsForTheRestartedDriveAndUnlocksItAgain) {
  EmulatedDriveConfig config = PlatformDrive();
  config.vendor.requireUnlock = true;
  config.download.o1RestartsAfterBoot = true;
  config.readiness.restartNotReadyMs = 12000;
  ProtocolBench bench(config);
  const std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kO1Full);
  ASSERT_TRUE(bench.device->DownloadO1(image, true, 0x8000));
  EXPECT_GE(bench.drive.readiness().selfRestarts, 1);
  EXPECT_TRUE(bench.FlashHolds(0, std::span<const std::uint8_t>(image).first(img::kBootPartSize)));
  EXPECT_TRUE(bench.FlashHolds(
      img::kMainPartAddress,
      std::span<const std::uint8_t>(image).subspan(img::kO1FullMainOffset, img::kMainPartSize)));
}

// Settings words of FFFFh: every operation the challenge can select, multiplication included, is
// computed in 16 bits without overflow, and the drive accepts the response.
TEST(RegisterHandshakeWords, TopOfRangeWordsAreAcceptedForEverySelector) {
  for (std::uint32_t seed = 0; seed < 24; ++seed) {
    SCOPED_TRACE(seed);
    EmulatedDriveConfig config = PlainDrive();
    config.vendor.settings.assign(8192, 0);
    std::fill_n(config.vendor.settings.begin(), 12, 0xFF);
    config.vendor.challengeSeed = seed * 0x9E37;
    ProtocolBench bench(config);
    EXPECT_TRUE(bench.device->RegisterHandshake());
    EXPECT_EQ(bench.drive.vendor().handshakesAccepted, 1);
  }
}

}  // namespace
}  // namespace zerdix::device::testing
