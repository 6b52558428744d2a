// SPDX-License-Identifier: MIT
// The W1 download end to end on the emulated drive: passes and banks, the body's segments and
// read-backs, the closing commands, the enciphered bank and its MAC, kept ranges, log lines.
#include <gtest/gtest.h>

#include <vector>

#include "services/CRijndael.h"
#include "tests/protocols/ProtocolTestSupport.h"

namespace zerdix::device::testing {
namespace {

using sim::DownloadConfig;
using sim::RangeRecord;

// A 1 MiB image spans 16 banks in the bank-wise cases below, one commit per 64 KiB.
constexpr std::size_t kMiB = 0x100000;

// One commit as the drive received it, bank from CDB byte 10 and control from byte 9; the
// defaulted == lets whole ordered sequences be compared in one check.
struct Commit {
  int bankByte;
  std::uint8_t control;
  bool operator==(const Commit&) const = default;
};

std::vector<Commit> CommitsOf(const ProtocolBench& bench) {
  std::vector<Commit> commits;
  for (const auto& command : bench.Commits()) commits.push_back({command.cdb[10], command.cdb[9]});
  return commits;
}

// Every bank gets the same control byte, by default the plain commit.
std::vector<Commit> Banks(std::vector<int> banks, std::uint8_t control = dl::kControlCommit) {
  std::vector<Commit> commits;
  for (int bank : banks) commits.push_back({bank, control});
  return commits;
}

// Inclusive in either direction: Range(0, 3) gives 0, 1, 2, 3; Range(15, 0) counts down to 0;
// Range(3, 3) gives just 3.
std::vector<int> Range(int first, int last) {
  std::vector<int> banks;
  for (int bank = first; first <= last ? bank <= last : bank >= last;
       bank += first <= last ? 1 : -1) {
    banks.push_back(bank);
  }
  return banks;
}

// commits is the exact ordered list of W1 commits the download must send for this image and
// boot-code choice.
struct PassCase {
  const char* name;
  EmulatedDriveConfig config;
  img::SyntheticKind kind;
  std::size_t sizeBytes;
  bool bootCode;
  std::vector<Commit> commits;
};

TEST(DownloadW1, PassesBanksAndCommitsProgramTheDrive) {
  // Without bank-wise flags a 1 MiB image is one pass committed as bank 0. The two-bank image is
  // committed bank 1 first, and only bank 0's commit carries the boot-code control.
  const std::vector<PassCase> cases = {
      {"whole image", ExtendedDrive(), img::SyntheticKind::kW1, kMiB, false, Banks({0})},
      {"whole image with boot code", ExtendedDrive(), img::SyntheticKind::kW1, kMiB, true,
       Banks({0}, dl::kControlCommitWithBoot)},
      {"two banks, no extended identification", PlainDrive(), img::SyntheticKind::kTwoBank, 0,
       false, Banks({1, 0})},
      {"two banks, boot code with bank 0",
       PlainDrive(),
       img::SyntheticKind::kTwoBank,
       0,
       true,
       {{1, dl::kControlCommit}, {0, dl::kControlCommitWithBoot}}},
      {"bank-wise ascending", ExtendedDrive(kRow2Chip, dl::kFlagsBankWise), img::SyntheticKind::kW1,
       kMiB, false, Banks(Range(0, 15))},
      {"bank-wise descending", ExtendedDrive(kRow2Chip, dl::kFlagsBankWise | dl::kFlagDescending),
       img::SyntheticKind::kW1, kMiB, false, Banks(Range(15, 0))},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolBench bench(c.config);
    // Not const: DownloadW1 takes the caller's image and may change it, as the enciphered tests
    // show; a plain drive must leave it as it was.
    std::vector<std::uint8_t> image = MakeImage(c.kind, c.sizeBytes);
    const std::vector<std::uint8_t> original = image;

    ASSERT_TRUE(bench.device->DownloadW1(image, nullptr, false, {}, kChunk, c.bootCode));
    EXPECT_EQ(CommitsOf(bench), c.commits);
    // Every pass sends its flash profile (row 2: one segment closing with 0x7F) before its body.
    int profiles = 0;
    for (const auto& command : bench.Received(kOpWriteBuffer)) {
      profiles += command.cdb[9] == dl::kControlLastProfileSegment ? 1 : 0;
    }
    EXPECT_EQ(profiles, static_cast<int>(c.commits.size()));
    EXPECT_EQ(bench.device->DownloadErrorStep(), dl::kStepNone);
    EXPECT_EQ(image, original);  // a plain drive's image is sent unchanged
    EXPECT_TRUE(bench.FlashHolds(0, original));
    EXPECT_EQ(bench.RevisionAfterReset(), kNewRevision);
  }
}

TEST(DownloadW1, ALengthPastWholeChunksEndsInAShortSegment) {
  ProtocolBench bench(ExtendedDrive());
  // 24 × 4096 + 100 = 98,404 bytes: 24 full segments and a 25th of 100 bytes at offset 98,304.
  std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kW1, 24 * kChunk + 100);

  ASSERT_TRUE(bench.device->DownloadW1(image, nullptr, false, {}, kChunk, false));
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> lengths;
  for (const auto& command : bench.Received(kOpWriteBuffer)) {
    if (command.cdb[9] != dl::kControlData) continue;
    // Data segments carry a 3-byte offset in CDB bytes 3 to 5 and a 3-byte length in bytes 6 to 8.
    offsets.push_back(Field(command.cdb, 3, 3));
    lengths.push_back(Field(command.cdb, 6, 3));
  }
  ASSERT_EQ(offsets.size(), 25u);
  EXPECT_EQ(offsets.back(), 24 * kChunk);
  EXPECT_EQ(lengths.back(), 100u);
  EXPECT_EQ(std::count(lengths.begin(), lengths.end(), kChunk), 24);
  // Each segment is read back with its own offset and length.
  const auto reads = bench.Received(dl::kOpcodeReadBuffer, dl::kReadBufferModeVendor);
  ASSERT_EQ(reads.size(), 25u);
  EXPECT_EQ(Field(reads.back().cdb, 6, 3), 100u);
  EXPECT_TRUE(bench.FlashHolds(0, image));
}

// The download's own lines, without the commands' trace lines.
std::vector<std::string> DownloadLines(const StringLog& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.Lines()) {
    // rfind at position 0 is a prefix test, so only lines starting with AW1> are kept.
    if (line.rfind("AW1>", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// corruptReadBacks is how many read-backs the drive returns unequal; writesOfFirstSegment counts
// data writes at offset 0.
struct MismatchCase {
  const char* name;
  int corruptReadBacks;
  bool succeeds;
  int writesOfFirstSegment;
};

TEST(DownloadW1, UnequalReadBacksRestartTheBodyAndThreeSuchPassesFail) {
  // Each pass has three segments. Five unequal read-backs give six writes of segment 0, and
  // fifteen give fifteen over three failed passes. That fits five tries of a segment per pass
  // before the body restarts, and three passes before the download fails.
  const std::vector<MismatchCase> cases = {
      {"five unequal read-backs: one restart", 5, true, 6},
      {"fifteen: three passes end unequal", 15, false, 15},
      {"every read-back unequal", DownloadConfig::kEveryReadBack, false, 15},
  };
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config = ExtendedDrive();
    config.download.corruptReadBacks = c.corruptReadBacks;
    ProtocolBench bench(config);
    std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kW1, 3 * kChunk);
    const std::vector<std::uint8_t> before = bench.Flash(0, image.size());

    EXPECT_EQ(bench.device->DownloadW1(image, &bench.log, true, {}, kChunk, false), c.succeeds);
    int firstSegment = 0;
    for (const auto& command : bench.Received(kOpWriteBuffer)) {
      // A bool adds as 0 or 1, so this counts the data writes whose offset is 0.
      firstSegment += command.cdb[9] == dl::kControlData && Field(command.cdb, 3, 3) == 0;
    }
    EXPECT_EQ(firstSegment, c.writesOfFirstSegment);
    const auto lines = DownloadLines(bench.log);
    if (c.succeeds) {
      EXPECT_TRUE(bench.FlashHolds(0, image));
      EXPECT_EQ(lines.back(), "AW1>WB2=1>ERR=-1 ");
    } else {
      EXPECT_EQ(bench.device->DownloadErrorStep(), dl::kStepMismatch);
      EXPECT_EQ(lines.back(), "AW1>WBTD=0>ERR=4 ");
      EXPECT_TRUE(bench.Commits().empty());
      EXPECT_EQ(bench.Flash(0, image.size()), before);
    }
  }
}

TEST(DownloadW1, LogLinesFollowThePasses) {
  struct LogCase {
    const char* name;
    img::SyntheticKind kind;
    std::size_t sizeBytes;
    bool logEnabled;
    std::vector<std::string> lines;
  };
  // Each pass adds an L= line with its number, so the two-bank image logs two passes; with the log
  // flag clear no line at all is written.
  const std::vector<LogCase> cases = {
      {"single pass",
       img::SyntheticKind::kW1,
       2 * kChunk,
       true,
       {"AW1> ", "AW1>L=1 ", "AW1>WB2=1>ERR=-1 "}},
      {"two banks",
       img::SyntheticKind::kTwoBank,
       0,
       true,
       {"AW1> ", "AW1>L=1 ", "AW1>WB1=1>ERR=-1 ", "AW1>L=2 ", "AW1>WB1=1>ERR=-1 "}},
      {"log flag clear", img::SyntheticKind::kW1, 2 * kChunk, false, {}},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolBench bench(PlainDrive());
    std::vector<std::uint8_t> image = MakeImage(c.kind, c.sizeBytes);
    ASSERT_TRUE(bench.device->DownloadW1(image, &bench.log, c.logEnabled, {}, kChunk, false));
    EXPECT_EQ(DownloadLines(bench.log), c.lines);
    // Every command leaves its trace line among them.
    EXPECT_EQ(bench.log.Lines().size(),
              c.logEnabled ? c.lines.size() + bench.drive.history().size() : 0);
    // The drive keeps the log it was given for the download.
    EXPECT_EQ(bench.device->Log(), c.logEnabled ? &bench.log : nullptr);
  }
}

// --- Enciphered drives ---------------------------------------------------------------------------

constexpr std::uint8_t kEnciphered = 0x81;

// The bank as the drive's key at download time enciphers it (the key changes with the firmware:
// its first four bytes are the running revision).
std::vector<std::uint8_t> EncipheredBank(const std::array<std::uint8_t, 16>& key,
                                         const std::array<std::uint8_t, 16>& iv,
                                         std::span<const std::uint8_t> image, int bank) {
  // Rijndael in CBC mode with a 16-byte key and IV over exactly one bank, starting at bank ×
  // kBankSize; the image must extend past that bank.
  services::CRijndael cipher;
  cipher.SetKey(key.data(), iv.data(), 16, 16);
  std::vector<std::uint8_t> out(img::kBankSize);
  cipher.Encipher(image.data() + bank * img::kBankSize, out.data(), out.size(),
                  services::CRijndael::kCbc);
  return out;
}

// authBank is the bank the drive picks for the MAC; commits is how many W1 commits the download
// sends.
struct EncipheredCase {
  const char* name;
  std::uint8_t flags;
  std::uint8_t divisor;
  img::SyntheticKind kind;
  std::size_t sizeBytes;
  int authBank;
  std::size_t commits;
};

TEST(DownloadW1, AnEncipheredDriveGetsItsBankEncipheredOnceWithItsMac) {
  // Chip BF D7: bank (0xBF + 0xD7) mod divisor.
  const std::vector<EncipheredCase> cases = {
      {"whole image", 0, 8, img::SyntheticKind::kW1, kMiB, 6, 1},
      {"bank by bank", dl::kFlagsBankWise, 8, img::SyntheticKind::kW1, kMiB, 6, 16},
      {"two banks, enciphered in the first pass only", 0, 2, img::SyntheticKind::kTwoBank, 0, 0, 2},
  };
  for (const EncipheredCase& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config = ExtendedDrive(kRow5Chip, c.flags, kEnciphered);
    // 0xBF + 0xD7 = 0x196 = 406: divisor 8 leaves 6 and divisor 2 leaves 0, each case's authBank.
    config.extended.bankDivisor = c.divisor;
    ProtocolBench bench(config);
    std::vector<std::uint8_t> image = MakeImage(c.kind, c.sizeBytes);
    const std::vector<std::uint8_t> original = image;
    // Key and IV are taken before the download, because once the new firmware runs the key's
    // revision bytes differ.
    const auto key = bench.drive.Key();
    const auto iv = bench.drive.Iv();

    ASSERT_TRUE(bench.device->DownloadW1(image, nullptr, false, {}, kChunk, false));
    EXPECT_EQ(bench.device->Auth().authBank, c.authBank);
    // The caller's copy holds the bank enciphered (once); nothing else changed.
    const auto bank = std::span<const std::uint8_t>(image).subspan(
        static_cast<std::size_t>(c.authBank) * img::kBankSize, img::kBankSize);
    // Compared with one encipherment of the untouched copy, so enciphering the bank twice would
    // not match.
    EXPECT_TRUE(std::ranges::equal(bank, EncipheredBank(key, iv, original, c.authBank)));
    // Every closing command carries 16 bytes; the drive checked the MAC of its bank and
    // programmed the deciphered bank.
    const auto commits = bench.Commits();
    ASSERT_EQ(commits.size(), c.commits);
    for (const auto& commit : commits) {
      // Bytes 6 to 8 and the transfer length both give 16, the MAC's size, on every commit,
      // including all 16 of the bank-wise case.
      EXPECT_EQ(Field(commit.cdb, 6, 3), dl::kMacBytes);
      EXPECT_EQ(commit.transferLength, dl::kMacBytes);
    }
    // The flash holds the plain image although the bank was sent enciphered: the drive deciphered
    // it before programming.
    EXPECT_TRUE(bench.FlashHolds(0, original));
    EXPECT_EQ(bench.RevisionAfterReset(), kNewRevision);
  }
}

TEST(DownloadW1, AnEncipheredDriveWithoutASoundBankOrKeyGetsNothing) {
  struct RefusalCase {
    const char* name;
    std::uint8_t divisor;
    std::size_t ranges;
    img::SyntheticKind kind;
  };
  // Chip BF D7 again, so the bank is 406 mod divisor: divisor 0 leaves no bank, and with 8 the
  // bank is 6, past a two-bank image. The 14 kind-7 range records lengthen the identification so
  // that the key lies past its reply.
  const std::vector<RefusalCase> cases = {
      {"zero bank divisor", 0, 0, img::SyntheticKind::kW1},
      {"bank past the image's end", 8, 0, img::SyntheticKind::kTwoBank},
      {"key past the reply's end", 8, 14, img::SyntheticKind::kW1},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config = ExtendedDrive(kRow5Chip, 0, kEnciphered);
    config.extended.bankDivisor = c.divisor;
    config.extended.ranges.assign(c.ranges, RangeRecord{7, 0, 0});
    ProtocolBench bench(config);
    std::vector<std::uint8_t> image = MakeImage(c.kind, kMiB);
    const std::vector<std::uint8_t> original = image;
    EXPECT_FALSE(bench.device->DownloadW1(image, nullptr, false, {}, kChunk, false));
    // The refusal comes before any WRITE BUFFER and before the image is enciphered, so the
    // caller's copy is unchanged.
    EXPECT_TRUE(bench.Received(kOpWriteBuffer).empty());
    EXPECT_EQ(image, original);
  }
}

TEST(DownloadW1, BankPassesMustCoverTheImageExactly) {
  struct ShapeCase {
    const char* name;
    std::size_t sizeBytes;
    std::uint32_t chunk;
  };
  // Bank-wise passes need a whole number of banks and a nonzero chunk size: 1 MiB + 100 leaves a
  // tail, 1000 bytes is less than a bank, and chunk 0 cannot split a bank. Each case is refused
  // before any WRITE BUFFER.
  const std::vector<ShapeCase> cases = {
      {"a tail past the last whole bank", kMiB + 100, kChunk},
      {"less than one bank", 1000, kChunk},
      {"no chunk size", kMiB, 0},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolBench bench(ExtendedDrive(kRow2Chip, dl::kFlagsBankWise));
    std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kW1, c.sizeBytes);
    EXPECT_FALSE(bench.device->DownloadW1(image, nullptr, false, {}, c.chunk, false));
    EXPECT_TRUE(bench.Received(kOpWriteBuffer).empty());
  }
}

// --- Kept ranges and profiles --------------------------------------------------------------------

TEST(DownloadW1, TheDriveKeepsItsOwnRangesAndTheBootBlockUnlessTheBootCodeGoes) {
  EmulatedDriveConfig config = ExtendedDrive();
  // Flash starts filled with 0x3C, so any kept byte still reads 0x3C while programmed bytes hold
  // the image.
  config.flash.contents.assign(kMiB, 0x3C);
  // Records are kind, first and last address, both ends inclusive: 0x0000 to 0x00FF is 0x100
  // bytes, and 0x8000 to 0x807F is 0x80.
  config.extended.ranges = {
      {0, 0x0000, 0x00FF},  // boot block
      {1, 0x1000, 0x10FF},  // serial number
      {4, 0x8000, 0x807F},  // settings
      {7, 0x2000, 0x20FF},  // a kind the drive does not keep
  };
  for (const bool bootCode : {false, true}) {
    SCOPED_TRACE(bootCode ? "boot code replaced" : "boot code kept");
    ProtocolBench bench(config);
    std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kW1, kMiB);
    ASSERT_TRUE(bench.device->DownloadW1(image, nullptr, false, {}, kChunk, bootCode));

    const std::vector<std::uint8_t> own(0x100, 0x3C);
    const auto part = [&](std::size_t at, std::size_t length) {
      return std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(at),
                                       image.begin() + static_cast<std::ptrdiff_t>(at + length));
    };
    // The boot block comes from the image only when the boot code is replaced; the serial number
    // and settings are kept either way.
    EXPECT_EQ(bench.Flash(0x0000, 0x100), bootCode ? part(0, 0x100) : own);
    EXPECT_EQ(bench.Flash(0x1000, 0x100), own);
    EXPECT_EQ(bench.Flash(0x8000, 0x80), std::vector<std::uint8_t>(0x80, 0x3C));
    // Kind 7 is not kept, so its range is programmed from the image, like 0x10100, which lies
    // outside every record.
    EXPECT_EQ(bench.Flash(0x2000, 0x100), part(0x2000, 0x100));
    EXPECT_EQ(bench.Flash(0x10100, 0x1000), part(0x10100, 0x1000));
    // The drive's flash as buffer 0xF0 reads it back holds its own serial number, once the drive
    // is back from the restart that follows the download.
    ASSERT_TRUE(bench.device->WaitReady(60));
    ASSERT_TRUE(bench.device->ReadBuffer(1, 0xF0, 0x1000, 128, 0));
    EXPECT_TRUE(std::all_of(bench.device->InBuffer().begin(),
                            bench.device->InBuffer().begin() + 128,
                            [](std::uint8_t b) { return b == 0x3C; }));
  }
}

TEST(DownloadW1, TheProfileStepFollowsTheDownloadFlags) {
  struct ProfileCase {
    const char* name;
    std::array<std::uint8_t, 4> chip;
    std::uint8_t flags;
    std::vector<std::uint8_t> external;
    bool succeeds;
    // The lengths expected are: row 2's 1,280 bytes from the directory, 108 for the 101 external
    // bytes, 16 under the empty-profile flag, and none under the no-profile flag.
    std::vector<std::uint32_t> profileLengths;  // segments closing the profile (control 0x7F)
  };
  const std::vector<ProfileCase> cases = {
      {"directory profile", kRow2Chip, 0, {}, true, {1280}},
      {"external profile", kRow2Chip, 0, std::vector<std::uint8_t>(101, 0x42), true, {108}},
      {"empty-profile flag", kRow2Chip, dl::kFlagEmptyProfile, {}, true, {16}},
      {"no-profile flag", kRow2Chip, dl::kFlagNoProfile, {}, true, {}},
      // No directory row: nothing is sent, and the drive refuses a body without its profile.
      {"no profile for the chip", kNoProfileChip, 0, {}, false, {}},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolBench bench(ExtendedDrive(c.chip, c.flags));
    std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kW1, 4 * kChunk);
    EXPECT_EQ(bench.device->DownloadW1(image, nullptr, false, c.external, kChunk, false),
              c.succeeds);
    std::vector<std::uint32_t> lengths;
    for (const auto& command : bench.Received(kOpWriteBuffer)) {
      if (command.cdb[9] == dl::kControlLastProfileSegment) {
        lengths.push_back(Field(command.cdb, 6, 3));
      }
    }
    EXPECT_EQ(lengths, c.profileLengths);
    if (c.succeeds) {
      EXPECT_TRUE(bench.FlashHolds(0, image));
    } else {
      // Without a profile the drive refuses the body, so the error step is a failed write, not a
      // mismatch, and nothing is committed.
      EXPECT_EQ(bench.device->DownloadErrorStep(), dl::kStepWriteFailed);
      EXPECT_TRUE(bench.Commits().empty());
    }
  }
}

}  // namespace
}  // namespace zerdix::device::testing
