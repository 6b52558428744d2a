// SPDX-License-Identifier: MIT
// SendFlashProfile: the frames on the wire for the telling directory rows, and the emulated
// drive's acceptance of each (key bytes of its chip, size field, MAC when enciphered).
#include <gtest/gtest.h>

#include <vector>

#include "sim/VirtualClock.h"
#include "services/CRijndael.h"
#include "tests/protocols/ProtocolTestSupport.h"

namespace zerdix::device::testing {
namespace {

constexpr std::uint32_t kDirectOffset = 0x80000;

struct Segment {
  std::uint32_t offset;
  std::uint32_t length;
  std::uint8_t control;
  bool operator==(const Segment&) const = default;
};

struct ProfileRun {
  bool sent = false;
  std::vector<Segment> segments;
  std::vector<std::uint8_t> frame;  // the segments' data, in order
};

// Sends the profile to an emulated drive with `config` and records the segments.
ProfileRun Send(EmulatedDriveConfig config, std::uint32_t chunk, bool emptyProfile = false,
                std::span<const std::uint8_t> external = {}) {
  sim::VirtualClock clock;
  EmulatedDrive drive(std::move(config), clock);
  TappedDrive tapped(drive);
  AtapiDevice& device = *tapped.device;
  // The drive's own key and IV, as an enciphered download would have derived them.
  ProfileRun run;
  run.sent = device.SendFlashProfile(chunk, drive.Key(), drive.Iv(), drive.Enciphered(),
                                     emptyProfile, external);
  for (const auto& request : tapped.tap.With(kOpWriteBuffer)) {
    run.segments.push_back({Field(request.cdb, 3, 3), Field(request.cdb, 6, 3), request.cdb[9]});
    run.frame.insert(run.frame.end(), request.data.begin(), request.data.end());
  }
  return run;
}

TEST(SendFlashProfile, TellingRowsAreFramedAsTheDriveExpects) {
  struct FrameCase {
    const char* name;
    std::array<std::uint8_t, 4> chip;
    std::uint8_t mode;
    std::uint32_t chunk;
    std::vector<Segment> segments;
    std::vector<std::uint8_t> header;  // plain frames only
  };
  const std::vector<FrameCase> cases = {
      // Four-byte header, one command at 0x80000 with control 0, no size field.
      {"row 0", kRow0Chip, 0, kChunk, {{kDirectOffset, 4 + 314, 0x00}}, {0xDA, 0xC8, 0x00, 0x00}},
      // The header counts in the program's 1,280 bytes.
      {"row 2", kRow2Chip, 0, kChunk, {{0, 1280, 0x7F}}, {0xBF, 0xD6, 0x00, 0x01, 0x05, 0x00}},
      {"row 3 (row 2's program)",
       kRow3Chip,
       0,
       kChunk,
       {{0, 1280, 0x7F}},
       {0xBF, 0xB6, 0x00, 0x01, 0x05, 0x00}},
      {"frame of exactly one chunk", kRow2Chip, 0, 1280, {{0, 1280, 0x7F}}, {}},
      {"frame over several chunks",
       kRow2Chip,
       0,
       512,
       {{0, 512, 0x00}, {512, 512, 0x00}, {1024, 256, 0x7F}},
       {}},
      // 1,926-byte program + 6-byte header, padded to 1,936, enciphered, + 16-byte MAC.
      {"row 5 enciphered", kRow5Chip, 0x81, kChunk, {{0, 1952, 0x7F}}, {}},
      {"row 5 enciphered in chunks",
       kRow5Chip,
       0x81,
       1024,
       {{0, 1024, 0x00}, {1024, 928, 0x7F}},
       {}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfileRun run = Send(ExtendedDrive(c.chip, 0, c.mode), c.chunk);
    EXPECT_TRUE(run.sent);  // every segment accepted: the drive found the frame sound
    EXPECT_EQ(run.segments, c.segments);
    EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), run.frame.begin()));
  }
}

TEST(SendFlashProfile, RowsSharingAProgramSendTheSameProgram) {
  const ProfileRun row2 = Send(ExtendedDrive(kRow2Chip), kChunk);
  const ProfileRun row3 = Send(ExtendedDrive(kRow3Chip), kChunk);
  ASSERT_EQ(row2.frame.size(), row3.frame.size());
  EXPECT_TRUE(std::equal(row2.frame.begin() + 6, row2.frame.end(), row3.frame.begin() + 6));
}

TEST(SendFlashProfile, TheEncipheredFrameCarriesTheMacOfItsEncipheredBytes) {
  EmulatedDriveConfig config = ExtendedDrive(kRow5Chip, 0, 0x81);
  const ProfileRun run = Send(config, kChunk);
  ASSERT_EQ(run.frame.size(), 1952u);
  sim::VirtualClock clock;
  const EmulatedDrive drive(config, clock);
  const auto key = drive.Key();
  std::array<std::uint8_t, 16> mac{};
  services::CRijndael::ComputeCmac(key.data(), run.frame.data(), 1936, mac.data());
  EXPECT_TRUE(std::equal(mac.begin(), mac.end(), run.frame.begin() + 1936));
}

TEST(SendFlashProfile, EmptyExternalAndMissingProfiles) {
  const std::vector<std::uint8_t> external(300, 0x42);
  struct OtherCase {
    const char* name;
    std::array<std::uint8_t, 4> chip;
    std::uint8_t flags;
    bool empty;
    std::span<const std::uint8_t> external;
    bool sent;
    std::vector<Segment> segments;
  };
  const std::vector<OtherCase> cases = {
      {"empty-profile flag: 16 zero bytes",
       kRow2Chip,
       dl::kFlagEmptyProfile,
       true,
       {},
       true,
       {{0, 16, 0x7F}}},
      {"external profile with the drive's key",
       kRow2Chip,
       0,
       false,
       external,
       true,
       {{0, 306, 0x7F}}},
      {"no directory row: nothing sent", kNoProfileChip, 0, false, {}, false, {}},
  };
  for (const OtherCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfileRun run = Send(ExtendedDrive(c.chip, c.flags), kChunk, c.empty, c.external);
    EXPECT_EQ(run.sent, c.sent);
    EXPECT_EQ(run.segments, c.segments);
  }
}

TEST(SendFlashProfile, ARejectedSegmentEndsTheSending) {
  // Every WRITE BUFFER from the second on fails: the second segment's three tries, then nothing.
  FaultRule rule;
  rule.opcode = kOpWriteBuffer;
  rule.occurrence = 2;
  rule.always = true;
  ProtocolBench bench(ExtendedDrive(kRow2Chip), {rule});
  EXPECT_FALSE(bench.device->SendFlashProfile(512, {}, {}, false, false, {}));
  EXPECT_EQ(bench.Received(kOpWriteBuffer).size(), 1u);
  EXPECT_EQ(bench.pc.passThrough.Faults(0).rules()[0].injected, 3);
}

}  // namespace
}  // namespace zerdix::device::testing
