// SPDX-License-Identifier: MIT
// The platform drives' downloads (O1 and R1) end to end on the emulated drive.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/protocols/ProtocolTestSupport.h"

namespace zerdix::device::testing {
namespace {

using namespace std::chrono_literals;

// Runs O1 and R1 downloads end to end on an emulated platform drive through a ProtocolBench. After
// each download it inspects the flash, the received commands and the revision the drive reports
// after a reset. The table test covers each image form with its boot-code and keep-mode choices.
// The other tests cover O1's settings-block changes and mode-code probing, and O1's wait for the
// drive to reopen, measured on the bench's virtual clock. They also cover R1's revision check and
// per-segment word sums, the segment count for a smaller chunk, and the refusal of unfit images
// and chunks before any command is sent.
constexpr std::size_t kMainAddress = img::kMainPartAddress;

enum class Protocol { kO1, kR1 };

struct PlatformCase {
  const char* name;
  Protocol protocol;
  img::SyntheticKind kind;
  // DownloadO1's second argument and DownloadR1's third.
  bool bootCode;
  // DownloadR1's second argument; O1 cases leave it false.
  bool keepMode;
  std::size_t bootOffset;  // where the boot part lies in the image, when it is written
  // Whether flash at 0 must equal the boot part afterwards; if false, its first 64 bytes must
  // still read 0xFF.
  bool bootWritten;
  std::size_t mainOffset;  // where the main part lies in the image
  int modeLeaves;          // mode selections with mode 0 the drive accepted
};

TEST(PlatformDownload, EveryFormProgramsItsPartsAndTheDriveRunsTheNewFirmware) {
  // An R1 boot image writes its boot part even with bootCode false. A full O1 or R1 image with
  // bootCode false leaves flash 0 erased and writes only the main part.
  const std::vector<PlatformCase> cases = {
      {"O1 main", Protocol::kO1, img::SyntheticKind::kO1Main, false, false, 0, false, 0, 1},
      {"O1 boot and main", Protocol::kO1, img::SyntheticKind::kO1Full, true, false, 0, true,
       kMainAddress, 1},
      {"O1 boot and main, boot code kept", Protocol::kO1, img::SyntheticKind::kO1Full, false, false,
       0, false, kMainAddress, 1},
      {"R1 boot", Protocol::kR1, img::SyntheticKind::kR1Boot, false, false, 0, true, 0, 0},
      {"R1 main", Protocol::kR1, img::SyntheticKind::kR1Main, false, false, 0, false, 0, 1},
      {"R1 boot and main", Protocol::kR1, img::SyntheticKind::kR1Full, true, false, 0, true,
       img::kR1FullMainOffset, 1},
      {"R1 boot and main, drive kept in its mode", Protocol::kR1, img::SyntheticKind::kR1Full, true,
       true, 0, true, img::kR1FullMainOffset, 0},
      {"R1 boot and main image, main only", Protocol::kR1, img::SyntheticKind::kR1Full, false,
       false, 0, false, img::kR1FullMainOffset, 1},
  };
  for (const PlatformCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolBench bench(PlatformDrive());
    const std::vector<std::uint8_t> image = MakeImage(c.kind);
    const bool ok = c.protocol == Protocol::kO1
                        ? bench.device->DownloadO1(image, c.bootCode, 0x8000)
                        : bench.device->DownloadR1(image, c.keepMode, c.bootCode, 0x8000);
    ASSERT_TRUE(ok);

    const auto boot =
        std::span<const std::uint8_t>(image).subspan(c.bootOffset, img::kBootPartSize);
    // Compared with EXPECT_EQ, so a boot part written when bootWritten is false fails the case as
    // well.
    EXPECT_EQ(bench.FlashHolds(0, boot), c.bootWritten);
    if (!c.bootWritten) {
      EXPECT_EQ(bench.Flash(0, 64), std::vector<std::uint8_t>(64, 0xFF));
    }
    // A boot-only R1 image has no main part to check.
    if (c.kind != img::SyntheticKind::kR1Boot) {
      EXPECT_TRUE(bench.FlashHolds(kMainAddress, std::span<const std::uint8_t>(image).subspan(
                                                     c.mainOffset, img::kMainPartSize)));
    }
    int leaves = 0;
    for (const auto& command : bench.Received(dl::kOpcodePlatformControl, dl::kSelectMode)) {
      // A selection counts only if byte 2 is kModeLeave and the drive returned no sense.
      leaves += command.cdb[2] == dl::kModeLeave && command.sense == sim::sense::kNone;
    }
    EXPECT_EQ(leaves, c.modeLeaves);
    // The drive must run the image's firmware after reset, not just hold it in flash.
    EXPECT_EQ(bench.RevisionAfterReset(), kNewRevision);
  }
}

TEST(PlatformDownload, O1SettlesTheSettingsAndFindsThePlatformCode) {
  ProtocolBench bench(PlatformDrive());
  // Bytes 192 and 704 past kO1SettingsAddress must end up 0, while byte 705 must keep its 0x77.
  bench.drive.settingsBlock[dl::kO1SettingsAddress + 192] = 0x55;
  bench.drive.settingsBlock[dl::kO1SettingsAddress + 704] = 0x66;
  bench.drive.settingsBlock[dl::kO1SettingsAddress + 705] = 0x77;
  ASSERT_TRUE(bench.device->DownloadO1(MakeImage(img::SyntheticKind::kO1Main), false, 0x8000));
  EXPECT_EQ(bench.drive.settingsBlock[dl::kO1SettingsAddress + 192], 0);
  EXPECT_EQ(bench.drive.settingsBlock[dl::kO1SettingsAddress + 704], 0);
  EXPECT_EQ(bench.drive.settingsBlock[dl::kO1SettingsAddress + 705], 0x77);
  // The drive answers to the third code: each selection tries the first two in vain.
  const auto selections = bench.Received(dl::kOpcodePlatformControl, dl::kSelectMode);
  // Nine selections are three selections of the mode with three codes tried each; only indices 2,
  // 5 and 8, the third code, are accepted.
  ASSERT_EQ(selections.size(), 9u);
  for (std::size_t i = 0; i < selections.size(); ++i) {
    EXPECT_EQ(selections[i].sense == sim::sense::kNone, i % 3 == 2);
  }
}

TEST(PlatformDownload, O1WaitsForTheDriveToComeBackSixTimesFiveSeconds) {
  struct ReopenCase {
    int failedOpens;
    bool succeeds;
  };
  for (const ReopenCase& c : {ReopenCase{5, true}, ReopenCase{6, false}}) {
    SCOPED_TRACE(c.failedOpens);
    ProtocolBench bench(PlatformDrive());
    // The first c.failedOpens reopens fail. With 5 failures, the sixth open succeeds after about 6
    // × 5 s = 30 s; with 6 failures, all six tries fail and the download fails.
    bench.pc.passThrough.Setup(0).openFailures = c.failedOpens;
    const int opensBefore = bench.pc.passThrough.OpenCount(0);
    const auto start = bench.pc.clock.Now();
    EXPECT_EQ(bench.device->DownloadO1(MakeImage(img::SyntheticKind::kO1Main), false, 0x8000),
              c.succeeds);
    const auto waited = bench.pc.clock.Now() - start;
    EXPECT_EQ(bench.pc.passThrough.OpenCount(0) - opensBefore, std::min(c.failedOpens + 1, 6));
    EXPECT_GE(waited, 5s * std::min(c.failedOpens + 1, 6));
    EXPECT_LT(waited, 5s * std::min(c.failedOpens + 1, 6) + 1s);
    if (!c.succeeds) {
      // A drive that never comes back must not get any chunk write.
      EXPECT_TRUE(bench.Received(dl::kOpcodePlatformWrite, dl::kPlatformChunkWrite).empty());
    }
  }
}

TEST(PlatformDownload, R1RefusesAnImageForAnotherRunningRevisionBeforeAnyWriteAndLeavesTheMode) {
  EmulatedDriveConfig config = PlatformDrive();
  config.identity.revision = "1.23";  // the image was made for "1.00"
  for (const auto kind : {img::SyntheticKind::kR1Main, img::SyntheticKind::kR1Full}) {
    ProtocolBench bench(config);
    EXPECT_FALSE(bench.device->DownloadR1(MakeImage(kind), false, false, 0x8000));
    EXPECT_TRUE(bench.Received(dl::kOpcodePlatformWrite).empty());
    // The mode is selected first, as the protocol has it, the revision read in it, and the drive
    // taken out of the mode again when the revision is another.
    const auto modes = bench.Received(dl::kOpcodePlatformControl, dl::kSelectMode);
    // Exactly one enter and one leave: the revision check fails between them, before any write.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].cdb[2], dl::kModeEnter);
    EXPECT_EQ(modes[1].cdb[2], dl::kModeLeave);
    // The first 64 bytes of the main part stay erased.
    EXPECT_EQ(bench.Flash(kMainAddress, 64), std::vector<std::uint8_t>(64, 0xFF));
  }
}

TEST(PlatformDownload, R1MainWritesCarryTheirWordSums) {
  ProtocolBench bench(PlatformDrive());
  const std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kR1Main);
  ASSERT_TRUE(bench.device->DownloadR1(image, false, false, 0x8000));
  const auto writes = bench.Received(dl::kOpcodePlatformWrite, dl::kPlatformChunkWrite | 0x10);
  ASSERT_EQ(writes.size(), 54u);  // 27 blocks, two 32 KiB segments each
  for (std::size_t k = 0; k < writes.size(); ++k) {
    // The address is in CDB bytes 2 to 5 and the sum in bytes 10 and 11. The k-th write goes to
    // kMainAddress + k × 0x8000, so its sum covers the image bytes from k × 0x8000.
    const std::uint32_t address = Field(writes[k].cdb, 2, 4);
    EXPECT_EQ(address, kMainAddress + k * 0x8000);
    EXPECT_EQ(
        Field(writes[k].cdb, 10, 2),
        img::WordSum(std::span<const std::uint8_t>(image).subspan(address - kMainAddress, 0x8000)));
  }
  // One commit per 64 KiB block.
  EXPECT_EQ(bench.Received(dl::kOpcodePlatformWrite, dl::kPlatformCommit | 0x10).size(), 27u);
}

TEST(PlatformDownload, R1WithASmallerChunkWritesTheWholeBootPartInSegments) {
  ProtocolBench bench(PlatformDrive());
  const std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kR1Full);
  // A 0x4000 chunk takes two boot writes, and 27 blocks × 4 segments = 108 main writes.
  ASSERT_TRUE(bench.device->DownloadR1(image, false, true, 0x4000));
  EXPECT_EQ(bench.Received(dl::kOpcodePlatformWrite, dl::kPlatformChunkWrite).size(), 2u);
  EXPECT_EQ(bench.Received(dl::kOpcodePlatformWrite, dl::kPlatformChunkWrite | 0x10).size(),
            27u * 4u);
  EXPECT_TRUE(bench.FlashHolds(0, std::span<const std::uint8_t>(image).first(img::kBootPartSize)));
}

TEST(PlatformDownload, ImagesOfOtherSizesAndUnfitChunksAreRefusedBeforeAnythingIsSent) {
  ProtocolBench bench(PlatformDrive());
  // A 1 MiB W1 image matches neither platform image layout.
  const std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kW1, 0x100000);
  EXPECT_FALSE(bench.device->DownloadO1(image, true, 0x8000));
  EXPECT_FALSE(bench.device->DownloadR1(image, false, true, 0x8000));
  // A chunk that does not divide a 64 KiB block would leave blocks partly written.
  EXPECT_FALSE(
      bench.device->DownloadR1(MakeImage(img::SyntheticKind::kR1Main), false, false, 0x6000));
  // No command reached the drive in any of the three calls.
  EXPECT_TRUE(bench.drive.history().empty());
}

}  // namespace
}  // namespace zerdix::device::testing
