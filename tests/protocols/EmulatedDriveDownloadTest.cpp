// SPDX-License-Identifier: MIT
// The emulated drive refuses download sequences a firmware would refuse: each case sends a
// sequence with one fault through the download commands and expects CHECK CONDITION with the
// drive's sense on the faulty command, and the flash as it was.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "device/download/DownloadCommands.h"
#include "platform/ByteOrder.h"
#include "tests/protocols/ProtocolTestSupport.h"

namespace zerdix::device::testing {
namespace {

using platform::SenseTriple;
namespace sense = platform::sense;

// Drives the emulated drive through hand-built download sequences, each ending in one command a
// firmware would refuse, and checks that refusal. The helpers send the valid start of a sequence
// through DownloadCommands and SendFlashProfile. Each RefusalCase pairs a drive config, an image
// kind and a sequence with the sense the drive must report. For each case the loop derives the
// drive's key, clears the command history and runs the sequence. It then finds the first command
// in the history whose CDB equals the refused one, compares that command's sense, and requires the
// flash to be unchanged.
constexpr std::size_t kBank = img::kBankSize;
// O1 main writes and R1 chunk writes in these cases send 0x8000 bytes per command.
constexpr std::uint32_t kSegment = 0x8000;

// Sends `length` bytes of `image` from `from` as W1 body segments of one pass; false at the first
// refused one.
bool Body(AtapiDevice& d, const std::vector<std::uint8_t>& image, std::size_t from,
          std::size_t length, int bank) {
  // Offsets count from 0 within the pass while the bytes come from image[from + offset]; with from
  // = kBank, bank 1's bytes go out at offsets 0, kChunk and so on. Each step copies a full kChunk,
  // so length should be a multiple of kChunk.
  for (std::size_t offset = 0; offset < length; offset += kChunk) {
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(from + offset), kChunk,
                d.OutBuffer().begin());
    // `bank` goes into the command as given; the first refused segment ends the pass and makes
    // Body return false.
    if (!DownloadCommands(d).WriteBufferChunk(static_cast<std::uint32_t>(offset), kChunk, 0, bank, false)) {
      return false;
    }
  }
  return true;
}

bool Profile(AtapiDevice& d) {
  // Plain profile: empty key and IV, not enciphered.
  return d.SendFlashProfile(kChunk, {}, {}, false, false, {});
}

bool EncipheredProfile(AtapiDevice& d) {
  // Reads the key and IV that UpdateDriveAuth stored on the device, so the test loop has to call
  // UpdateDriveAuth before any sequence runs.
  const auto& auth = d.Auth();
  return d.SendFlashProfile(kChunk, auth.authKey, auth.authIv, true, false, {});
}

// O1 main part: enter, all main writes; the caller goes on.
bool O1MainWritten(AtapiDevice& d, const std::vector<std::uint8_t>& image) {
  // Enters the platform mode first, then writes the main part one kSegment at a time to
  // kMainPartAddress + offset, taking the bytes from the same offset in the image.
  if (!DownloadCommands(d).SelectPlatformMode(dl::kModeEnter)) return false;
  for (std::uint32_t offset = 0; offset < img::kMainPartSize; offset += kSegment) {
    std::copy_n(image.begin() + offset, kSegment, d.OutBuffer().begin());
    if (!DownloadCommands(d).MainWriteO1(static_cast<std::uint32_t>(img::kMainPartAddress) + offset, kSegment)) {
      return false;
    }
  }
  return true;
}

struct RefusalCase {
  const char* name;
  EmulatedDriveConfig config;
  img::SyntheticKind kind;
  // Runs the sequence; returns the result of the command that must be refused (all before it
  // must succeed).
  std::function<bool(AtapiDevice&, const std::vector<std::uint8_t>&)> sequence;
  // The sense the drive must record on the first try of the refused command.
  SenseTriple sense;
};

// The enciphered W1 drive, with the same chip, mode and bank divisor as the W1 setup of the fault
// table.
EmulatedDriveConfig Enciphered() {
  EmulatedDriveConfig config = ExtendedDrive(kRow5Chip, 0, 0x81);
  config.extended.bankDivisor = 1;
  return config;
}

TEST(EmulatedDriveDownload, RefusesFaultySequences) {
  // Used where a case needs a checksum that is not the part's.
  const std::uint16_t badSum = 0x1234;
  const std::vector<RefusalCase> cases = {
      {"W1: a MAC that is not the bank's", Enciphered(), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(EncipheredProfile(d));
         EXPECT_TRUE(Body(d, image, 0, kBank, 255));
         // A whole bank of body data has arrived, so the 16 zero bytes sent as the commit's MAC
         // are the only thing at fault.
         std::fill_n(d.OutBuffer().begin(), 16, 0);
         return DownloadCommands(d).WriteBufferChunk(0, 16, dl::kControlCommit, 255, false);
       },
       sense::kInvalidParameter},
      {"W1: a commit without the MAC on an enciphered drive", Enciphered(),
       img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(EncipheredProfile(d));
         EXPECT_TRUE(Body(d, image, 0, kBank, 255));
         // A commit with zero data bytes, so it carries no MAC for the enciphered drive.
         return DownloadCommands(d).WriteBufferChunk(0, 0, dl::kControlCommit, 255, false);
       },
       sense::kInvalidField},
      {"W1: bank 1 first on a drive that wants ascending banks",
       ExtendedDrive(kRow2Chip, dl::kFlagsBankWise), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(Profile(d));
         // Bank 1's bytes, taken from image offset kBank, are staged and committed as bank 1
         // before bank 0 was ever sent.
         EXPECT_TRUE(Body(d, image, kBank, kBank, 1));
         return DownloadCommands(d).WriteBufferChunk(0, 0, dl::kControlCommit, 1, false);
       },
       sense::kSequenceError},
      {"W1: a bank committed before it is whole", ExtendedDrive(kRow2Chip, dl::kFlagsBankWise),
       img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(Profile(d));
         // The pass stops one chunk short of the bank before the commit.
         EXPECT_TRUE(Body(d, image, 0, kBank - kChunk, 0));
         return DownloadCommands(d).WriteBufferChunk(0, 0, dl::kControlCommit, 0, false);
       },
       sense::kInvalidParameter},
      {"W1: a skipped segment", ExtendedDrive(), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto&) {
         EXPECT_TRUE(Profile(d));
         EXPECT_TRUE(DownloadCommands(d).WriteBufferChunk(0, kChunk, 0, 255, false));
         // Offset 2 * kChunk follows offset 0 directly, so the segment at kChunk is missing.
         return DownloadCommands(d).WriteBufferChunk(2 * kChunk, kChunk, 0, 255, false);
       },
       sense::kInvalidField},
      {"W1: the boot code with bank 1", PlainDrive(), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(Profile(d));
         EXPECT_TRUE(Body(d, image, kBank, kBank, 1));
         return DownloadCommands(d).WriteBufferChunk(0, 0, dl::kControlCommitWithBoot, 1, false);
       },
       sense::kInvalidField},
      {"W1: a body before its profile", ExtendedDrive(), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto& image) { return Body(d, image, 0, kChunk, 255); },
       sense::kInvalidParameter},
      {"profile: another chip's frame", ExtendedDrive(kRow3Chip), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto&) {
         // Row 2's frame (as a drive with chip BF D6 would get it) to a BF B6 drive.
         const std::array<std::uint8_t, 6> header{0xBF, 0xD6, 0x00, 0x01, 0x05, 0x00};
         std::fill_n(d.OutBuffer().begin(), 1280, 0x11);
         // A 1280-byte frame of 0x11 bytes with the header over its start, sent as the last
         // profile segment in one command.
         std::copy(header.begin(), header.end(), d.OutBuffer().begin());
         return DownloadCommands(d).WriteBufferSegment(0, 1280, dl::kControlLastProfileSegment);
       },
       sense::kInvalidParameter},
      {"profile: a size field that does not fit the frame", ExtendedDrive(),
       img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto&) {
         // Differs from the row-2 header that FlashProfileSendTest expects only in the sixth byte.
         const std::array<std::uint8_t, 6> header{0xBF, 0xD6, 0x00, 0x01, 0x05, 0x02};
         std::fill_n(d.OutBuffer().begin(), 1280, 0x11);
         std::copy(header.begin(), header.end(), d.OutBuffer().begin());
         return DownloadCommands(d).WriteBufferSegment(0, 1280, dl::kControlLastProfileSegment);
       },
       sense::kInvalidParameter},
      {"F2: a chunk whose sum is wrong", PlainDrive(), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(DownloadCommands(d).F2Begin());
         std::copy_n(image.begin(), dl::kF2ChunkBytes, d.OutBuffer().begin());
         d.OutBuffer()[dl::kF2ChunkBytes] ^= 0xFF;  // not the chunk's sum
         d.OutBuffer()[dl::kF2ChunkBytes + 1] = 0;
         // The CDB is built by hand to send the chunk plus its two sum bytes, kF2ChunkBytes + 2 in
         // all, with that length written big-endian in two bytes at CDB offset 8.
         platform::Cdb cdb{dl::kOpcodeF2, dl::kF2WriteChunk};
         platform::WriteBe(cdb, 8, 2, dl::kF2ChunkBytes + 2);
         return d.ExecuteCdb(cdb, platform::kDataOut, dl::kF2ChunkBytes + 2);
       },
       sense::kInvalidParameter},
      {"F2: a chunk before the begin", PlainDrive(), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto&) { return DownloadCommands(d).F2WriteChunk(0, dl::kF2ChunkBytes); },
       sense::kSequenceError},
      {"NARV: a chunk out of order", PlainDrive(), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto&) {
         EXPECT_TRUE(DownloadCommands(d).NarvEnter());
         return DownloadCommands(d).NarvWriteChunk(1, 2, 1, 2);
       },
       sense::kInvalidField},
      {"O1: a block committed before it is prepared", PlatformDrive(), img::SyntheticKind::kO1Main,
       [](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(O1MainWritten(d, image));
         // The checksum is read from the image at kO1MainChecksumOffset so that this step is
         // accepted, leaving only the skipped BlockPrepareO1 at fault.
         EXPECT_TRUE(DownloadCommands(d).MainChecksumO1(img::GetBigEndian16(image, img::kO1MainChecksumOffset)));
         return DownloadCommands(d).BlockCommitO1(3);
       },
       sense::kSequenceError},
      {"O1: a main checksum that is not the part's", PlatformDrive(), img::SyntheticKind::kO1Main,
       [badSum](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(O1MainWritten(d, image));
         // The whole main part is written correctly, so only the checksum value is wrong.
         return DownloadCommands(d).MainChecksumO1(badSum);
       },
       sense::kInvalidParameter},
      {"O1: a prepare outside the download mode", PlatformDrive(), img::SyntheticKind::kO1Main,
       [](AtapiDevice& d, const auto&) { return DownloadCommands(d).BlockPrepareO1(3); }, sense::kSequenceError},
      {"R1: a segment whose word sum is wrong", PlatformDrive(), img::SyntheticKind::kR1Main,
       [badSum](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(DownloadCommands(d).SelectModeByCode(dl::kModeEnter, img::kR1ModeCode));
         // The mode is entered and block 3 prepared, so only badSum in the write's sum field is
         // wrong.
         EXPECT_TRUE(DownloadCommands(d).BlockPrepareR1(false, 3));
         std::copy_n(image.begin(), kSegment, d.OutBuffer().begin());
         return DownloadCommands(d).ChunkWriteR1(false, static_cast<std::uint32_t>(img::kMainPartAddress), kSegment,
                               badSum);
       },
       sense::kInvalidParameter},
      {"R1: a write into an unprepared block", PlatformDrive(), img::SyntheticKind::kR1Main,
       [](AtapiDevice& d, const auto& image) {
         EXPECT_TRUE(DownloadCommands(d).SelectModeByCode(dl::kModeEnter, img::kR1ModeCode));
         const auto segment = std::span<const std::uint8_t>(image).first(kSegment);
         std::copy(segment.begin(), segment.end(), d.OutBuffer().begin());
         // The sum is computed from the segment itself, so only the missing prepare is at fault.
         return DownloadCommands(d).ChunkWriteR1(false, static_cast<std::uint32_t>(img::kMainPartAddress), kSegment,
                               img::WordSum(segment));
       },
       sense::kSequenceError},
      {"legacy: a chunk without the query", PlainDrive(), img::SyntheticKind::kTwoBank,
       [](AtapiDevice& d, const auto&) { return DownloadCommands(d).LegacyWriteChunk(0, dl::kLegacyFirstChunk); },
       sense::kSequenceError},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolBench bench(c.config);
    const std::vector<std::uint8_t> image = MakeImage(c.kind);
    // A copy taken before anything runs, compared byte for byte at the end.
    const std::vector<std::uint8_t> before = bench.drive.flash;
    // The drive's key, as a download derives it, for the enciphered cases.
    ASSERT_TRUE(bench.device->UpdateDriveAuth(bench.device->ReadExtendedIdentification()));

    // Clearing the history after the identification exchange keeps those commands out of the
    // search for the refused one.
    bench.drive.ClearHistory();
    EXPECT_FALSE(c.sequence(*bench.device, image));
    // The device's last command result must be CHECK CONDITION, and its CDB is the one searched
    // for below.
    EXPECT_EQ(bench.device->commandResult().status, CommandResult::kCheckCondition);
    // The first try of the refused command names the fault (a retry then meets a drive that has
    // given up the download).
    const auto& history = bench.drive.history();
    const platform::Cdb last = bench.device->commandResult().cdb;
    // find_if returns the earliest command with an equal CDB, so a later retry cannot hide the
    // first try's sense.
    const auto refused = std::find_if(history.begin(), history.end(),
                                      [&](const auto& command) { return command.cdb == last; });
    ASSERT_NE(refused, history.end());
    EXPECT_EQ(refused->sense, c.sense);
    // Every refusal must leave the whole flash exactly as it was before the sequence.
    EXPECT_TRUE(bench.drive.flash == before);
  }
}

}  // namespace
}  // namespace zerdix::device::testing
