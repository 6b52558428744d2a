// SPDX-License-Identifier: MIT
// Faults at each kind of command a protocol sends: a failure the protocol needs to succeed gives a
// failed download; a failure it may shrug off gives a download whose flash is right. Never a
// success with the wrong flash.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "tests/protocols/ProtocolTestSupport.h"

namespace zerdix::device::testing {
namespace {

// Runs each protocol's download on an emulated drive while a rule table makes chosen commands
// fail. It then checks the reported result against the expected one, and the flash against what a
// clean download leaves. MakeSetup builds a fresh drive config, image, download call and expected
// flash regions for one protocol. The test turns each FaultCase's FaultSpecs into FaultRules for a
// ProtocolBench. An occurrence of 0 is resolved by CleanCount, which first runs a separate clean
// download and counts the matching commands. The second test uses the W1 setup to show what an
// aborted commit leaves in flash, with and without erasing while data is staged.
enum class Protocol { kW1, kF2, kNarv, kO1, kR1, kLegacy };

// Gives the SCOPED_TRACE label for a case; the return after the switch is reached only for a value
// outside the enumerators.
const char* Name(Protocol protocol) {
  switch (protocol) {
    case Protocol::kW1:
      return "W1";
    case Protocol::kF2:
      return "F2";
    case Protocol::kNarv:
      return "NARV";
    case Protocol::kO1:
      return "O1";
    case Protocol::kR1:
      return "R1";
    case Protocol::kLegacy:
      return "legacy";
  }
  return "";
}

// A drive, an image, the download and the flash a successful download leaves.
struct ProtocolRun {
  EmulatedDriveConfig config;
  std::vector<std::uint8_t> image;
  // Each lambda passes the image on to one Download* call and returns that call's success flag,
  // which the table compares with FaultCase::succeeds.
  std::function<bool(AtapiDevice&, std::vector<std::uint8_t>&)> run;
  // Each region is checked separately with FlashHolds, so a protocol that writes two parts lists
  // both of them here.
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> expected;  // address, bytes
};

// Copies `length` bytes starting at `at`; the caller must keep at + length within image.size(),
// because the iterators are built without a bounds check.
std::vector<std::uint8_t> Part(const std::vector<std::uint8_t>& image, std::size_t at,
                               std::size_t length) {
  return {image.begin() + static_cast<std::ptrdiff_t>(at),
          image.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

// Every call returns a new setup, so a fault run and the CleanCount run it relies on never share a
// config or an image.
ProtocolRun MakeSetup(Protocol protocol) {
  ProtocolRun setup;
  switch (protocol) {
    case Protocol::kW1:
      // Enciphered, bank 0 (divisor 1): every W1 command kind matters to this drive.
      setup.config = ExtendedDrive(kRow5Chip, 0, 0x81);
      setup.config.extended.bankDivisor = 1;
      setup.image = MakeImage(img::SyntheticKind::kW1, img::kBankSize);
      setup.expected = {{0, setup.image}};
      setup.run = [](AtapiDevice& d, std::vector<std::uint8_t>& image) {
        return d.DownloadW1(image, nullptr, false, {}, kChunk, false);
      };
      break;
    case Protocol::kF2:
      setup.config = PlainDrive();
      // Eight F2 chunks, so the once-failing third chunk has chunks both before and after it.
      setup.image = MakeImage(img::SyntheticKind::kW1, 8 * dl::kF2ChunkBytes);
      setup.expected = {{0, setup.image}};
      setup.run = [](AtapiDevice& d, std::vector<std::uint8_t>& image) {
        return d.DownloadF2(image);
      };
      break;
    case Protocol::kNarv:
      setup.config = PlainDrive();
      // The image is 40 bytes plus two NARV chunks; flash address 0 is expected to hold only the 2
      // * kNarvChunkSize bytes that follow img::kNarvHeaderSize.
      setup.image = MakeImage(img::SyntheticKind::kNarv, 40 + 2 * img::kNarvChunkSize);
      setup.expected = {{0, Part(setup.image, img::kNarvHeaderSize, 2 * img::kNarvChunkSize)}};
      setup.run = [](AtapiDevice& d, std::vector<std::uint8_t>& image) {
        return d.DownloadNarv(image);
      };
      break;
    case Protocol::kO1:
      setup.config = PlatformDrive();
      setup.image = MakeImage(img::SyntheticKind::kO1Full);
      // O1 writes two parts, and each one sits at the same offset in the image as in flash.
      setup.expected = {
          {0, Part(setup.image, 0, img::kBootPartSize)},
          {img::kMainPartAddress, Part(setup.image, img::kMainPartAddress, img::kMainPartSize)}};
      setup.run = [](AtapiDevice& d, std::vector<std::uint8_t>& image) {
        return d.DownloadO1(image, true, 0x8000);
      };
      break;
    case Protocol::kR1:
      setup.config = PlatformDrive();
      setup.image = MakeImage(img::SyntheticKind::kR1Full);
      // In an R1 full image the main part is read from kR1FullMainOffset but lands at
      // kMainPartAddress, so image and flash layouts differ.
      setup.expected = {
          {0, Part(setup.image, 0, img::kBootPartSize)},
          {img::kMainPartAddress, Part(setup.image, img::kR1FullMainOffset, img::kMainPartSize)}};
      setup.run = [](AtapiDevice& d, std::vector<std::uint8_t>& image) {
        return d.DownloadR1(image, false, true, 0x8000);
      };
      break;
    case Protocol::kLegacy:
      setup.config = PlainDrive();
      // This setup differs from the plain drive only in the identity's product string.
      setup.config.identity.product = std::string(img::kLegacyModelProduct);
      // Three chunks, so "chunk" (the first) and "last chunk once" (the third) aim at different
      // commands.
      setup.image = MakeImage(img::SyntheticKind::kLegacy, 3 * img::kLegacyChunkSize);
      setup.expected = {{0, setup.image}};
      setup.run = [](AtapiDevice& d, std::vector<std::uint8_t>& image) {
        return d.DownloadLegacy(image);
      };
      break;
  }
  return setup;
}

// Which commands fail: `opcode` (and byte 1), from its `occurrence`-th on (`always`), or only that
// one; `occurrence` 0 means "the last such command of a clean run".
struct FaultSpec {
  std::uint8_t opcode;
  // When set, it must match the command's byte 1; std::nullopt (`any` in the table) matches every
  // value, and CleanCount passes it on as -1.
  std::optional<std::uint8_t> subcode;
  // One-based count of matching commands; 0 is replaced through CleanCount before the rule is
  // built.
  int occurrence = 1;
  // If true, every matching command from `occurrence` on fails; if false, only that one fails, so
  // a retry of the same command can get through.
  bool always = true;
};

struct FaultCase {
  Protocol protocol;
  const char* command;
  // Each spec becomes its own rule; W1's profile case fails occurrences 1, 2 and 3 once each, so
  // all three tries of the first segment fail.
  std::vector<FaultSpec> faults;
  bool succeeds;  // the protocol shrugs the failure off (or retries past it)
};

// The number of `fault`'s commands a clean run sends, to aim at the last one.
int CleanCount(Protocol protocol, const FaultSpec& fault) {
  ProtocolRun setup = MakeSetup(protocol);
  ProtocolBench bench(setup.config);
  // Runs on its own bench with no rules; if the clean run fails, the count it returns would aim at
  // the wrong command.
  EXPECT_TRUE(setup.run(*bench.device, setup.image));
  // For example, if a clean W1 run sends N WRITE BUFFERs, the table's "commit" case gets
  // occurrence N and fails only the final one.
  return static_cast<int>(bench.Received(fault.opcode, fault.subcode ? *fault.subcode : -1).size());
}

// Standard SCSI opcodes: TEST UNIT READY and INQUIRY.
constexpr std::uint8_t kTur = 0x00;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kControl = dl::kOpcodePlatformControl;
constexpr std::uint8_t kWrite = dl::kOpcodePlatformWrite;

TEST(DownloadFaults, EveryCommandKindAProtocolNeedsFailsItsDownload) {
  // An empty optional: specs using it match every subcode of their opcode.
  const std::optional<std::uint8_t> any;
  const std::vector<FaultCase> cases = {
      {Protocol::kW1, "extended identification", {{kInquiry, any}}, false},
      {Protocol::kW1,
       "profile segment, three tries",
       {{kOpWriteBuffer, any, 1, false},
        {kOpWriteBuffer, any, 2, false},
        {kOpWriteBuffer, any, 3, false}},
       false},
      {Protocol::kW1, "body segment", {{kOpWriteBuffer, any, 2}}, false},
      {Protocol::kW1, "read-back", {{dl::kOpcodeReadBuffer, any}}, false},
      {Protocol::kW1, "commit", {{kOpWriteBuffer, any, 0}}, false},
      {Protocol::kW1, "ready wait", {{kTur, any}}, true},
      {Protocol::kW1, "body segment once (retried)", {{kOpWriteBuffer, any, 2, false}}, true},
      {Protocol::kW1, "read-back once (retried)", {{dl::kOpcodeReadBuffer, any, 1, false}}, true},
      {Protocol::kF2, "begin", {{dl::kOpcodeF2, dl::kF2Begin}}, false},
      {Protocol::kF2, "chunk", {{dl::kOpcodeF2, dl::kF2WriteChunk}}, false},
      {Protocol::kF2, "finish", {{dl::kOpcodeF2, dl::kF2Finish}}, false},
      {Protocol::kF2,
       "chunk once (next pass)",
       {{dl::kOpcodeF2, dl::kF2WriteChunk, 3, false}},
       true},
      {Protocol::kNarv, "inquiry", {{kInquiry, any}}, false},
      {Protocol::kNarv, "enter", {{dl::kOpcodeNarvEnter, any}}, false},
      {Protocol::kNarv, "chunk", {{dl::kOpcodeChunkWrite, any}}, false},
      {Protocol::kNarv, "second chunk once", {{dl::kOpcodeChunkWrite, any, 2, false}}, false},
      {Protocol::kO1, "settings read", {{kControl, 0x00, 1, false}}, false},
      {Protocol::kO1, "platform word", {{kControl, 0x00, 2, false}}, false},
      {Protocol::kO1, "settings write", {{kWrite, 0x00}}, true},
      {Protocol::kO1, "mode selection", {{kControl, dl::kSelectMode}}, false},
      {Protocol::kO1, "leaving the mode", {{kControl, dl::kSelectMode, 0}}, false},
      {Protocol::kO1, "boot write", {{kWrite, dl::kPlatformChunkWrite}}, false},
      {Protocol::kO1, "main write", {{kWrite, dl::kPlatformChunkWrite, 2}}, false},
      {Protocol::kO1, "boot checksum", {{kControl, dl::kPlatformChecksum}}, false},
      {Protocol::kO1, "main checksum", {{kControl, dl::kPlatformChecksum, 2}}, false},
      {Protocol::kO1, "block prepare", {{kWrite, dl::kPlatformPrepare}}, false},
      {Protocol::kO1, "boot commit", {{kWrite, dl::kPlatformCommit}}, false},
      {Protocol::kO1, "last block commit", {{kWrite, dl::kPlatformCommit, 0}}, false},
      {Protocol::kR1, "mode selection", {{kControl, dl::kSelectMode}}, false},
      {Protocol::kR1, "leaving the mode", {{kControl, dl::kSelectMode, 0}}, false},
      {Protocol::kR1, "inquiry", {{kInquiry, any}}, false},
      {Protocol::kR1, "boot write", {{kWrite, dl::kPlatformChunkWrite}}, false},
      {Protocol::kR1, "boot checksum", {{kControl, dl::kPlatformChecksum}}, false},
      {Protocol::kR1, "block prepare", {{kWrite, dl::kPlatformPrepare}}, false},
      {Protocol::kR1, "boot commit", {{kWrite, dl::kPlatformCommit}}, false},
      {Protocol::kR1, "main write", {{kWrite, dl::kPlatformChunkWrite | 0x10}}, false},
      {Protocol::kR1, "last main write", {{kWrite, dl::kPlatformChunkWrite | 0x10, 0}}, false},
      {Protocol::kR1, "block commit", {{kWrite, dl::kPlatformCommit | 0x10}}, false},
      {Protocol::kR1, "closing checksum", {{kControl, dl::kR1MainChecksum}}, false},
      {Protocol::kLegacy, "query", {{dl::kOpcodeLegacyQuery, any}}, false},
      {Protocol::kLegacy, "chunk", {{dl::kOpcodeChunkWrite, any}}, false},
      {Protocol::kLegacy, "last chunk once", {{dl::kOpcodeChunkWrite, any, 0, false}}, false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(std::string(Name(c.protocol)) + ": " + c.command);
    std::vector<FaultRule> rules;
    for (const FaultSpec& faultSpec : c.faults) {
      FaultRule rule;
      rule.opcode = faultSpec.opcode;
      rule.subcode = faultSpec.subcode;
      // An occurrence of 0 costs one extra clean download of the same protocol before the faulty
      // one.
      rule.occurrence =
          faultSpec.occurrence != 0 ? faultSpec.occurrence : CleanCount(c.protocol, faultSpec);
      rule.always = faultSpec.always;
      rules.push_back(rule);
    }
    // A new setup and a new bench per case, so no flash or fault counters carry over between
    // cases.
    ProtocolRun setup = MakeSetup(c.protocol);
    ProtocolBench bench(setup.config, rules);
    const bool ok = setup.run(*bench.device, setup.image);

    EXPECT_EQ(ok, c.succeeds);
    // Without this check, a rule that aims past the last command would pass a "succeeds" case
    // without testing anything.
    EXPECT_GT(bench.pc.passThrough.Faults(0).Injected(), 0);  // the fault really fired
    // All expected regions must hold for the flash to count as right.
    bool flashRight = true;
    for (const auto& [address, bytes] : setup.expected) {
      flashRight = flashRight && bench.FlashHolds(address, bytes);
    }
    // Only a reported success must come with the right flash; a failed download may leave any
    // flash contents.
    EXPECT_TRUE(!ok || flashRight) << "success reported with the wrong flash";
  }
}

TEST(DownloadFaults, AnInterruptedWriteLeavesTheFlashVisiblyChangedOnlyWhenTheDriveErasesAhead) {
  // Runs the same aborted commit on a drive that erases while data arrives and on one that
  // programs only at the commit.
  for (const bool erases : {false, true}) {
    SCOPED_TRACE(erases ? "erases while data arrives" : "programs at the commit only");
    ProtocolRun setup = MakeSetup(Protocol::kW1);
    // The old firmware is filled with 0x3C, so the check can tell untouched flash from erased 0xFF
    // bytes.
    setup.config.flash.contents.assign(img::kBankSize, 0x3C);  // the firmware now in the drive
    setup.config.download.eraseWhileStaging = erases;
    FaultSpec commit{kOpWriteBuffer, std::nullopt, 0};
    FaultRule rule;
    rule.opcode = kOpWriteBuffer;
    // The occurrence is resolved by hand here, as the table loop does for 0: from the last WRITE
    // BUFFER of a clean W1 run on, every one fails, so the commit fails after all body data has
    // arrived.
    rule.occurrence = CleanCount(Protocol::kW1, commit);
    rule.always = true;
    ProtocolBench bench(setup.config, {rule});
    EXPECT_FALSE(setup.run(*bench.device, setup.image));
    const std::vector<std::uint8_t> flash = bench.Flash(0, img::kBankSize);
    // With erase-while-staging, the bank reads as all 0xFF after the failed commit; without it,
    // the old 0x3C contents are left as they were.
    EXPECT_EQ(flash, erases ? std::vector<std::uint8_t>(img::kBankSize, 0xFF)
                            : std::vector<std::uint8_t>(img::kBankSize, 0x3C));
  }
}

}  // namespace
}  // namespace zerdix::device::testing
