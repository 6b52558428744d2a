// SPDX-License-Identifier: MIT
// The TCMU ring as the kernel fills it, built in memory byte by byte from the layout of
// include/uapi/linux/target_core_user.h (mailbox version 2), answered by the handler the VM test
// runs: a command's CDB, data and status travel at the offsets the kernel uses, a short reply is
// reported with its length, a 12-byte command arrives cut to its group's length, and a command
// the drive never answers holds the ring until the kernel aborts it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/SimPassThrough.h"
#include "sim/VirtualClock.h"
#include "tests/vm/TcmuRing.h"

namespace zerdix::tcmu_drive {
namespace {

constexpr std::size_t kRingAt = 128;
constexpr std::uint32_t kRingBytes = 1024;
constexpr std::size_t kCdbAt = 2048;
constexpr std::size_t kDataAt = 4096;
constexpr std::size_t kAreaBytes = 8192;

void Put32(std::vector<std::uint8_t>& area, std::size_t at, std::uint32_t value) {
  std::memcpy(area.data() + at, &value, 4);
}
std::uint32_t Get32(const std::vector<std::uint8_t>& area, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, area.data() + at, 4);
  return value;
}

// A shared area with an empty ring, as the kernel sets it up (read lengths and TMR notifications
// supported).
std::vector<std::uint8_t> SharedArea() {
  std::vector<std::uint8_t> area(kAreaBytes, 0);
  area[0] = 2;     // version
  area[2] = 0x06;  // flags: READ_LEN | TMR
  Put32(area, 4, kRingAt);
  Put32(area, 8, kRingBytes);
  return area;
}

// A command entry at ring offset `at`: 64 bytes (header, request, one data vector), the CDB at
// kCdbAt and `length` bytes of data at kDataAt. Moves the head past it.
void AddCommand(std::vector<std::uint8_t>& area, std::uint32_t at, std::uint16_t id,
                std::span<const std::uint8_t> cdb, std::uint64_t length) {
  std::uint8_t* entry = area.data() + kRingAt + at;
  const std::uint32_t lenOp = 64 | 1;  // 64 bytes, TCMU_OP_CMD
  std::memcpy(entry, &lenOp, 4);
  std::memcpy(entry + 4, &id, 2);
  const std::uint32_t vectors = length > 0 ? 1 : 0;
  std::memcpy(entry + 8, &vectors, 4);
  const std::uint64_t cdbOffset = kCdbAt;
  std::memcpy(entry + 24, &cdbOffset, 8);
  const std::uint64_t base = kDataAt;
  std::memcpy(entry + 48, &base, 8);
  std::memcpy(entry + 56, &length, 8);
  std::memcpy(area.data() + kCdbAt, cdb.data(), cdb.size());
  Put32(area, 12, at + 64);
}

struct Rig {
  sim::VirtualClock clock;
  sim::SimPassThrough passThrough{clock};
  sim::EmulatedDrive* drive = nullptr;
  OpenResult opened;
  std::vector<std::uint8_t> area = SharedArea();

  explicit Rig(std::vector<sim::FaultRule> faults = {}) {
    sim::EmulatedDriveConfig config;
    config.identity.vendor = "ZX";
    config.identity.product = "DVD-RW ZX-100";
    config.identity.revision = "1.00";
    drive = &passThrough.AddDrive({}, config, std::move(faults));
    opened = passThrough.OpenRoot("D:\\");
  }
  RingHandler Handler() { return RingHandler(area.data(), area.size(), *opened.device, *drive, false); }
};

TEST(TcmuRing, InquiryTravelsAtTheKernelsOffsetsAndAShortReplyReportsItsLength) {
  Rig rig;
  RingHandler ring = rig.Handler();
  const std::array<std::uint8_t, 6> inquiry{0x12, 0x00, 0x00, 0x00, 0xFC, 0x00};
  AddCommand(rig.area, 0, 7, inquiry, 252);
  ASSERT_TRUE(ring.Service());
  EXPECT_EQ(Get32(rig.area, 64), 64u);  // the tail moved past the entry
  const std::uint8_t* entry = rig.area.data() + kRingAt;
  EXPECT_EQ(entry[8], kStatusGood);
  // The drive sent 96 bytes of the 252 asked for: flagged, with the real length.
  EXPECT_EQ(entry[7] & 0x2, 0x2);
  EXPECT_EQ(Get32(rig.area, kRingAt + 12), 96u);
  EXPECT_EQ(rig.area[kDataAt], 0x05);  // CD/DVD device
  EXPECT_EQ(std::memcmp(rig.area.data() + kDataAt + 8, "ZX      DVD-RW ZX-100   1.00", 28), 0);
  EXPECT_FALSE(ring.Service());  // nothing new, nothing to tell the kernel
}

TEST(TcmuRing, AVendorCommandArrivesCutToItsGroupsLengthAndItsSenseGoesBack) {
  Rig rig;
  RingHandler ring = rig.Handler();
  // A 12-byte read of the extended version whose bytes 10-11 are not in the ring: the kernel
  // copies 10 bytes for opcodes 0xC0-0xFF, so what lies beyond must not be read as CDB.
  const std::array<std::uint8_t, 12> cdb{0xF3, 0x0E, 0x02, 0, 0, 0, 0, 0, 0x10, 0, 0x5A, 0xA5};
  AddCommand(rig.area, 0, 1, cdb, 16);
  ASSERT_TRUE(ring.Service());
  ASSERT_FALSE(rig.drive->history().empty());
  EXPECT_EQ(rig.drive->history().back().cdb[10], 0);
  EXPECT_EQ(rig.drive->history().back().cdb[11], 0);
  const std::uint8_t* entry = rig.area.data() + kRingAt;
  EXPECT_EQ(entry[8], kStatusCheckCondition);
  const SenseTriple sense = DecodeSense(std::span<const std::uint8_t>(entry + 16, 18));
  // The drive's own refusal, as it recorded it.
  EXPECT_NE(sense, platform::sense::kNone);
  EXPECT_EQ(sense, rig.drive->history().back().sense);
}

TEST(TcmuRing, AnUnansweredCommandHoldsTheRingUntilTheKernelAbortsIt) {
  sim::FaultRule timeout;
  timeout.opcode = 0x00;
  timeout.action = sim::FaultRule::Action::kTimeout;
  timeout.delayMs = 0;
  Rig rig({timeout});
  RingHandler ring = rig.Handler();
  const std::array<std::uint8_t, 6> testUnitReady{};
  AddCommand(rig.area, 0, 3, testUnitReady, 0);
  EXPECT_FALSE(ring.Service());  // no answer: the tail stays
  EXPECT_EQ(Get32(rig.area, 64), 0u);
  EXPECT_EQ(ring.Unanswered(), 1);

  // The kernel's ABORT TASK for command 3 (a 40-byte TMR entry).
  std::uint8_t* tmr = rig.area.data() + kRingAt + 64;
  const std::uint32_t lenOp = 40 | 2;
  std::memcpy(tmr, &lenOp, 4);
  tmr[8] = 1;  // ABORT TASK
  const std::uint32_t count = 1;
  std::memcpy(tmr + 12, &count, 4);
  const std::uint16_t id = 3;
  std::memcpy(tmr + 32, &id, 2);
  Put32(rig.area, 12, 104);
  ASSERT_TRUE(ring.Service());
  EXPECT_EQ(Get32(rig.area, 64), 104u);  // both entries done
  const std::uint8_t* entry = rig.area.data() + kRingAt;
  EXPECT_EQ(entry[8], kStatusCheckCondition);
  EXPECT_EQ(entry[16 + 2] & 0x0F, 0x0B);  // ABORTED COMMAND
}

}  // namespace
}  // namespace zerdix::tcmu_drive
