// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "data/DriveVendorCodes.h"
#include "platform/ByteOrder.h"
#include "sim/DriveScenario.h"
#include "sim/EmulatedDrive.h"
#include "sim/VirtualClock.h"
#include "services/CRijndael.h"

namespace zerdix::sim {
namespace {

using namespace std::chrono_literals;

// Vendor opcode F3 with a fixed signature in bytes 2-8 and 0x80 in byte 9. The tests below show
// that the same CDB with byte 9 cleared locks again, and that one changed signature byte is
// refused with an invalid-field sense.
constexpr Cdb kUnlock = {0xF3, 0x00, 'Z', 'D', 'X', 'G', 'A', 'T', 'E', 0x80};

// What the host sees of one command.
struct Seen {
  // The raw outcome as the host gets it: delivery, status, sense bytes, system error and byte
  // count.
  ScsiOutcome outcome;
  // Holds only the bytes the drive reported as transferred, because Send trims it after the call.
  std::vector<std::uint8_t> data;
  // Decodes the fixed-format sense bytes into a key/ASC/ASCQ triple, so cases can compare against
  // short literals.
  [[nodiscard]] SenseTriple sense() const { return DecodeSense(outcome.sense); }
  // Needs delivery as well as GOOD status, because an undelivered command carries no meaningful
  // status.
  [[nodiscard]] bool good() const { return outcome.delivered && outcome.scsiStatus == kStatusGood; }
};

// For data-out the caller's bytes are sent. Otherwise the buffer is prefilled with 0xEE so bytes
// the drive does not write stay recognisable. Either way it is resized to length so the buffer
// matches transferLength.
Seen Send(EmulatedDrive& drive, const Cdb& cdb, std::uint8_t direction = kDataNone,
          std::uint32_t length = 0, std::vector<std::uint8_t> out = {}) {
  Seen seen;
  seen.data = direction == kDataOut ? std::move(out) : std::vector<std::uint8_t>(length, 0xEE);
  seen.data.resize(length);
  ScsiRequest request;
  request.cdb = cdb;
  request.direction = direction;
  request.transferLength = length;
  request.buffer = seen.data;
  seen.outcome = drive.Execute(request);
  // Trimming to bytesTransferred means tests compare only what came back. For example, an INQUIRY
  // allocating 200 bytes returns a 96-byte vector.
  seen.data.resize(seen.outcome.bytesTransferred);
  return seen;
}

// clock is declared before drive, so it is constructed first and already exists when it is handed
// to the drive's constructor; swapping the two members would pass an unconstructed clock.
struct Fixture {
  explicit Fixture(EmulatedDriveConfig config = {}) : drive(std::move(config), clock) {}
  VirtualClock clock;
  EmulatedDrive drive;
};

// The fixed-format sense every emulator reports, byte by byte, and read back.
TEST(FixedFormatSense, EncoderWritesTheFixedLayout) {
  // NOT READY, MEDIUM NOT PRESENT - TRAY OPEN: 70 00 02 00 00 00 00 0A 00 00 00 00 3A 02, zeros.
  std::array<std::uint8_t, platform::kSenseAreaBytes> expected{};
  // The first 14 bytes of the expected sense area; the value-initialised array leaves the rest
  // zero.
  const std::uint8_t head[] = {0x70, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                               0x0A, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x02};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(platform::EncodeSense(platform::sense::kNoMediumTrayOpen), expected);
  // A deferred error; only the low nibble of the key has a place in byte 2.
  const auto deferred = platform::EncodeSense({0xF6, 0x29, 0x00}, platform::kSenseDeferred);
  EXPECT_EQ(deferred[0], 0x71);
  EXPECT_EQ(deferred[2], 0x06);
  EXPECT_EQ(deferred[12], 0x29);
  // A round trip through encode and decode must give back the same triple for each named sense.
  for (const auto& triple : {platform::sense::kInvalidOpcode, platform::sense::kPowerOnReset,
                             platform::sense::kHardwareFailure}) {
    EXPECT_EQ(platform::DecodeSense(platform::EncodeSense(triple)), triple);
  }
}

// Each case runs on a fresh drive built from its own config tweak. An undelivered case means the
// drive refused the transfer as a phase error: system error kErrorIoDevice, no status, no sense. A
// delivered case checks the status, sense and byte count.
TEST(EmulatedDriveGate, ChecksCommandsInAFixedOrder) {
  struct Case {
    const char* name;
    std::function<void(EmulatedDriveConfig&)> configure;
    Cdb cdb;
    std::uint8_t direction;
    std::uint32_t length;
    bool delivered;
    SenseTriple sense;
    std::uint32_t bytes;
  };
  // The all-zero triple stands for "no sense" and selects GOOD as the expected status.
  const SenseTriple good{};
  const auto none = [](EmulatedDriveConfig&) {};
  // The host length must equal the CDB allocation length, not the reply size: 64 against 96 is a
  // phase error, while 200 against 200 delivers the 96 bytes there are. A no-data command
  // tolerates an unused data-in buffer but not data out. The DF 11 vendor unit must be exactly 128
  // bytes. Reading 256 bytes from 0x0FFF80 would end at 0x100080, which the drive refuses as past
  // the flash.
  const Case cases[] = {
      {"unknown opcode", none, {0xE7}, kDataNone, 0, true, {0x05, 0x20, 0x00}, 0},
      {"unknown vendor sub-code", none, {0xDF, 0x77}, kDataNone, 0, true, {0x05, 0x20, 0x00}, 0},
      {"test unit ready", none, {0x00}, kDataNone, 0, true, good, 0},
      {"reserved byte set", none, {0x00, 0, 0, 0, 0x01}, kDataNone, 0, true, {0x05, 0x24, 0x00}, 0},
      {"inquiry, host length differs from the allocation",
       none,
       {0x12, 0, 0, 0, 96},
       kDataIn,
       64,
       false,
       good,
       0},
      {"inquiry sent without a data phase",
       none,
       {0x12, 0, 0, 0, 96},
       kDataNone,
       0,
       false,
       good,
       0},
      {"inquiry sent as data out", none, {0x12, 0, 0, 0, 96}, kDataOut, 96, false, good, 0},
      {"inquiry", none, {0x12, 0, 0, 0, 96}, kDataIn, 96, true, good, 96},
      {"inquiry, allocation above the data",
       none,
       {0x12, 0, 0, 0, 200},
       kDataIn,
       200,
       true,
       good,
       96},
      {"inquiry, page without EVPD",
       none,
       {0x12, 0, 0x80, 0, 96},
       kDataIn,
       96,
       true,
       {0x05, 0x24, 0x00},
       0},
      {"inquiry, unsupported vital product page",
       none,
       {0x12, 1, 0x80, 0, 96},
       kDataIn,
       96,
       true,
       {0x05, 0x24, 0x00},
       0},
      {"no-data command with a data-in buffer", none, {0x00}, kDataIn, 16, true, good, 0},
      {"no-data command with data out", none, {0x00}, kDataOut, 16, false, good, 0},
      {"unit attention first",
       [](EmulatedDriveConfig& c) {
         // Both conditions are set on purpose: the unit attention must win over the missing disc,
         // which proves it is checked first.
         c.readiness.unitAttentionAtReset = true;
         c.medium.discPresent = false;
       },
       {0x00},
       kDataNone,
       0,
       true,
       {0x06, 0x29, 0x00},
       0},
      {"inquiry passes a unit attention",
       [](EmulatedDriveConfig& c) { c.readiness.unitAttentionAtReset = true; },
       {0x12, 0, 0, 0, 36},
       kDataIn,
       36,
       true,
       good,
       36},
      {"becoming ready",
       [](EmulatedDriveConfig& c) { c.readiness.notReadyPolls = 1; },
       {0x00},
       kDataNone,
       0,
       true,
       {0x02, 0x04, 0x01},
       0},
      {"becoming ready does not stop mode sense",
       [](EmulatedDriveConfig& c) { c.readiness.notReadyPolls = 1; },
       {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 42},
       kDataIn,
       42,
       true,
       good,
       38},
      {"no disc",
       [](EmulatedDriveConfig& c) { c.medium.discPresent = false; },
       {0x00},
       kDataNone,
       0,
       true,
       {0x02, 0x3A, 0x01},
       0},
      {"tray open",
       [](EmulatedDriveConfig& c) { c.medium.trayOpen = true; },
       {0x00},
       kDataNone,
       0,
       true,
       {0x02, 0x3A, 0x02},
       0},
      {"vendor command while locked",
       [](EmulatedDriveConfig& c) { c.vendor.requireUnlock = true; },
       {0xDF, 0x11},
       kDataIn,
       128,
       true,
       {0x05, 0x20, 0x00},
       0},
      {"vendor command without lock", none, {0xDF, 0x11}, kDataIn, 128, true, good, 128},
      {"vendor unit of the wrong length", none, {0xDF, 0x11}, kDataIn, 64, false, good, 0},
      {"unlock with another signature",
       none,
       {0xF3, 0x00, 'Z', 'D', 'X', 'G', 'A', 'T', 'X', 0x80},
       kDataNone,
       0,
       true,
       {0x05, 0x24, 0x00},
       0},
      {"mode sense of saved values",
       none,
       {0x5A, 0, 0xEA, 0, 0, 0, 0, 0, 42},
       kDataIn,
       42,
       true,
       {0x05, 0x39, 0x00},
       0},
      {"mode sense of another page",
       none,
       {0x5A, 0, 0x01, 0, 0, 0, 0, 0, 42},
       kDataIn,
       42,
       true,
       {0x05, 0x24, 0x00},
       0},
      {"event status, asynchronous",
       none,
       {0x4A, 0x00, 0, 0, 0x10, 0, 0, 0, 8},
       kDataIn,
       8,
       true,
       {0x05, 0x24, 0x00},
       0},
      {"read buffer 1 refused",
       [](EmulatedDriveConfig& c) { c.capabilities.readBufferOneAccepted = false; },
       {0x3C, 0x01, 0x01, 0, 0, 0, 0, 0, 64},
       kDataIn,
       64,
       true,
       {0x05, 0x24, 0x00},
       0},
      {"read buffer 1", none, {0x3C, 0x01, 0x01, 0, 0, 0, 0, 0, 64}, kDataIn, 64, true, good, 64},
      {"read buffer past the flash",
       none,
       {0x3C, 0x01, 0xF0, 0x0F, 0xFF, 0x80, 0, 1, 0},
       kDataIn,
       256,
       true,
       {0x05, 0x24, 0x00},
       0},
      {"settings write outside a session",
       none,
       {0xDF, 0x8A, 0, 0, 0, 0, 0, 0x00, 0x10, 0x01},
       kDataNone,
       0,
       true,
       {0x05, 0x2C, 0x00},
       0},
      {"response without a challenge",
       none,
       {0xDF, 0x00, 0x0A, 0x01},
       kDataOut,
       128,
       true,
       {0x05, 0x2C, 0x00},
       0},
      {"memory past its end",
       none,
       {0xDF, 0x83, 0, 0, 0xFF, 0, 0, 0x3F, 0x81},
       kDataIn,
       128,
       true,
       {0x05, 0x21, 0x00},
       0},
  };
  // configure mutates a default config before the fixture is built, so each case sees only its own
  // change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config;
    c.configure(config);
    Fixture f(config);
    const Seen seen = Send(f.drive, c.cdb, c.direction, c.length);
    EXPECT_EQ(seen.outcome.delivered, c.delivered);
    if (c.delivered) {
      // A zero triple expects GOOD; any other triple expects CHECK CONDITION.
      EXPECT_EQ(seen.outcome.scsiStatus, c.sense == good ? kStatusGood : kStatusCheckCondition);
      EXPECT_EQ(seen.sense(), c.sense);
      EXPECT_EQ(seen.outcome.bytesTransferred, c.bytes);
    } else {
      EXPECT_EQ(seen.outcome.systemError, kErrorIoDevice);
      // history().back() is the record of the command just sent, and phaseError marks it as
      // refused at the transfer stage.
      EXPECT_TRUE(f.drive.history().back().phaseError);
    }
  }
}

// The power-on/reset attention (06/29/00) is reported on the first command after construction,
// then clears. Reset arms it again for exactly one more report.
TEST(EmulatedDriveGate, UnitAttentionIsReportedOnceAfterEachReset) {
  EmulatedDriveConfig config;
  config.readiness.unitAttentionAtReset = true;
  Fixture f(config);
  EXPECT_EQ(Send(f.drive, {0x00}).sense(), (SenseTriple{0x06, 0x29, 0x00}));
  EXPECT_TRUE(Send(f.drive, {0x00}).good());
  f.drive.Reset();
  EXPECT_FALSE(Send(f.drive, {0x00}).good());
  EXPECT_TRUE(Send(f.drive, {0x00}).good());
}

// Readiness needs both limits to pass. Two polls are used up, but the third still reports becoming
// ready because virtual time is at 0 of the 1000 ms. Advancing the clock lets the fourth poll
// succeed.
TEST(EmulatedDriveGate, ReadinessByPollsAndByTime) {
  EmulatedDriveConfig config;
  config.readiness.notReadyPolls = 2;
  config.readiness.notReadyMs = 1000;
  Fixture f(config);
  EXPECT_FALSE(Send(f.drive, {0x00}).good());
  EXPECT_FALSE(Send(f.drive, {0x00}).good());
  EXPECT_EQ(Send(f.drive, {0x00}).sense(), (SenseTriple{0x02, 0x04, 0x01}));  // time not up yet
  f.clock.Advance(1000ms);
  EXPECT_TRUE(Send(f.drive, {0x00}).good());
}

// Walks the lock state: locked at start, unlocked by kUnlock, relocked by the same CDB with byte 9
// cleared, and relocked by Reset.
TEST(EmulatedDriveGate, VendorCommandsFollowTheUnlock) {
  EmulatedDriveConfig config;
  config.vendor.requireUnlock = true;
  Fixture f(config);
  const Cdb chipId = {0xDF, 0x11};
  EXPECT_EQ(Send(f.drive, chipId, kDataIn, 128).sense(), (SenseTriple{0x05, 0x20, 0x00}));
  ASSERT_TRUE(Send(f.drive, kUnlock).good());
  EXPECT_TRUE(Send(f.drive, chipId, kDataIn, 128).good());
  Cdb lock = kUnlock;
  lock[9] = 0x00;
  ASSERT_TRUE(Send(f.drive, lock).good());
  EXPECT_FALSE(Send(f.drive, chipId, kDataIn, 128).good());
  ASSERT_TRUE(Send(f.drive, kUnlock).good());
  f.drive.Reset();  // a reset locks again
  EXPECT_FALSE(Send(f.drive, chipId, kDataIn, 128).good());
}

// AddCommand registers a handler under an opcode with a direction, a length rule and flags. The
// drive then puts it through the same checks as its own commands. The kField rule reads a 3-byte
// length from byte 6, so bytes 6-8 of 00 00 04 demand exactly 4 bytes.
TEST(EmulatedDriveGate, AddedCommandsRunBehindTheSameGate) {
  Fixture f;
  int calls = 0;
  CommandSpec write;
  write.name = "WRITE BUFFER";
  write.direction = kDataOut;
  write.length = {LengthRule::Kind::kField, 6, 3, 0};
  write.flags = kNeedsReady;
  write.handler = [&](EmulatedDrive& drive, DriveCommand& command) {
    ++calls;
    // The handler writes into downloadBuffer, which READ BUFFER mode 1 of buffer 1 reads back
    // below.
    std::copy(command.DataOut().begin(), command.DataOut().end(), drive.downloadBuffer.begin());
  };
  f.drive.AddCommand(0x3B, write);
  const Cdb cdb = {0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 4};
  // Sending 8 bytes against a CDB length of 4 is a phase error and the handler never runs, which
  // is why calls ends at 1.
  EXPECT_FALSE(Send(f.drive, cdb, kDataOut, 8, {1, 2, 3, 4, 5, 6, 7, 8}).outcome.delivered);
  EXPECT_TRUE(Send(f.drive, cdb, kDataOut, 4, {1, 2, 3, 4}).good());
  EXPECT_EQ(calls, 1);
  const Seen back = Send(f.drive, {0x3C, 0x01, 0x01, 0, 0, 0, 0, 0, 4}, kDataIn, 4);
  EXPECT_EQ(back.data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// PREVENT ALLOW byte 4 has two independent locks: bit 0 is the plain prevent and bit 1 the
// persistent one. Eject (START STOP 0x02) is refused with 05/53/02 while either lock is set.
// RemoveDisc needs an open tray with a disc in it, InsertDisc an open tray without one, and load
// (0x03) closes the tray.
TEST(EmulatedDriveTray, EjectRespectsBothLocksAndTheDiscFollowsTheTray) {
  Fixture f;
  const Cdb eject = {0x1B, 0, 0, 0, 0x02};
  const Cdb load = {0x1B, 0, 0, 0, 0x03};
  const Cdb prevent = {0x1E, 0, 0, 0, 0x01};
  const Cdb persistentPrevent = {0x1E, 0, 0, 0, 0x03};
  const Cdb allow = {0x1E};
  const Cdb persistentAllow = {0x1E, 0, 0, 0, 0x02};
  const SenseTriple prevented{0x05, 0x53, 0x02};

  EXPECT_FALSE(f.drive.RemoveDisc());  // the tray is closed
  ASSERT_TRUE(Send(f.drive, prevent).good());
  ASSERT_TRUE(Send(f.drive, persistentPrevent).good());
  EXPECT_EQ(Send(f.drive, eject).sense(), prevented);
  ASSERT_TRUE(Send(f.drive, allow).good());
  EXPECT_EQ(Send(f.drive, eject).sense(), prevented);  // the persistent lock still holds
  ASSERT_TRUE(Send(f.drive, persistentAllow).good());
  ASSERT_TRUE(Send(f.drive, eject).good());
  EXPECT_TRUE(f.drive.tray().open);
  EXPECT_TRUE(f.drive.RemoveDisc());
  EXPECT_FALSE(f.drive.RemoveDisc());
  EXPECT_TRUE(f.drive.InsertDisc());
  ASSERT_TRUE(Send(f.drive, load).good());
  EXPECT_FALSE(f.drive.tray().open);
  EXPECT_FALSE(f.drive.InsertDisc());

  // With discLocked set, eject still opens the tray but the disc cannot be taken out.
  EmulatedDriveConfig stuck;
  stuck.medium.discLocked = true;
  Fixture g(stuck);
  ASSERT_TRUE(Send(g.drive, eject).good());
  EXPECT_FALSE(g.drive.RemoveDisc());
}

// Event polls use class mask 0x10. The first reply is an 8-byte media event: length 6 in bytes
// 0-1, a class byte, the supported-class byte, no event, and status 0x02. After eject the event is
// 1 with status 0x03, and after load it is 2. loadNotReadyPolls = 1 makes the first poll after
// loading report becoming ready.
TEST(EmulatedDriveTray, EventsAndCapabilitiesShowTrayAndLock) {
  EmulatedDriveConfig config;
  config.readiness.loadNotReadyPolls = 1;
  Fixture f(config);
  const Cdb events = {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8};
  const Cdb capabilities = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 240};
  Seen seen = Send(f.drive, events, kDataIn, 8);
  EXPECT_EQ(seen.data, (std::vector<std::uint8_t>{0x00, 0x06, 0x04, 0x10, 0x00, 0x02, 0, 0}));
  ASSERT_TRUE(Send(f.drive, {0x1B, 0, 0, 0, 0x02}).good());
  seen = Send(f.drive, events, kDataIn, 8);
  EXPECT_EQ(seen.data[4], 1);  // eject request
  EXPECT_EQ(seen.data[5], 0x03);
  ASSERT_TRUE(Send(f.drive, {0x1B, 0, 0, 0, 0x03}).good());
  EXPECT_EQ(Send(f.drive, events, kDataIn, 8).data[4], 2);                    // new medium
  EXPECT_EQ(Send(f.drive, {0x00}).sense(), (SenseTriple{0x02, 0x04, 0x01}));  // spinning up

  // MODE SENSE(10) of page 2A with DBD set returns 38 bytes: an 8-byte header and a 30-byte page.
  // The mode data length is 36, which leaves out its own 2 bytes. Byte 14 is offset 6 of the page,
  // where bit 1 follows the prevent lock.
  seen = Send(f.drive, capabilities, kDataIn, 240);
  ASSERT_EQ(seen.data.size(), 38u);
  EXPECT_EQ(ReadBe(seen.data, 0, 2), 36u);
  EXPECT_EQ(seen.data[8], 0x2A);
  EXPECT_EQ(seen.data[14] & 0x02, 0);
  ASSERT_TRUE(Send(f.drive, {0x1E, 0, 0, 0, 0x01}).good());
  EXPECT_EQ(Send(f.drive, capabilities, kDataIn, 240).data[14] & 0x02, 0x02);
}

// The request type selects the reply: 0 lists all features from the start feature, 1 only current
// ones, 2 just the named one. An unknown feature such as 0x0107 yields only the 8-byte header.
TEST(EmulatedDriveData, ConfigurationReplyFollowsTheRequestType) {
  EmulatedDriveConfig config;
  config.capabilities.profiles = {0x001A, 0x0008};
  config.capabilities.loading = LoadingMechanism::kCaddySlot;
  Fixture f(config);
  const auto request = [&](std::uint8_t rt, std::uint16_t feature) {
    Cdb cdb = {0x46, rt};
    WriteBe(cdb, 2, 2, feature);
    WriteBe(cdb, 7, 2, 1024);
    return Send(f.drive, cdb, kDataIn, 1024).data;
  };
  // All features: header, profile list (2 profiles), core, removable medium.
  EXPECT_EQ(request(0, 0).size(), 8u + 12 + 12 + 8);
  const auto profiles = request(2, 0);
  ASSERT_EQ(profiles.size(), 20u);
  // The data length excludes its own 4 bytes: 20 − 4 = 16.
  EXPECT_EQ(ReadBe(profiles, 0, 4), 16u);
  EXPECT_EQ(ReadBe(profiles, 6, 2), 0x001Au);  // current profile
  // Additional length of the profile list: 2 profiles × 4 bytes.
  EXPECT_EQ(profiles[11], 8);
  EXPECT_EQ(profiles[13], 0x1A);
  EXPECT_EQ(profiles[14], 0x01);  // current
  EXPECT_EQ(profiles[17], 0x08);
  const auto removable = request(2, 3);
  ASSERT_EQ(removable.size(), 16u);
  // The removable-medium feature carries 4 bytes after its header; the top three bits of its first
  // data byte hold the loading mechanism.
  EXPECT_EQ(removable[11], 4);
  EXPECT_EQ(removable[12] >> 5, 0);  // caddy/slot
  EXPECT_EQ(request(2, 0x0107).size(), 8u);
  EXPECT_EQ(request(1, 2).size(), 8u + 8);  // current features from 2 on: removable medium
}

// The standard INQUIRY reply is 96 bytes: byte 4 is 0x5B = 91 = 96 − 5. Vendor, product and
// revision are space-padded into 8, 16 and 4 bytes starting at byte 8. The 32-character
// inquiryTail ends at byte 88, so its last four characters sit at 84-87.
TEST(EmulatedDriveData, IdentificationLayout) {
  EmulatedDriveConfig config;
  config.identity.vendor = "VENDOR";
  config.identity.product = "PRODUCT";
  config.identity.revision = "1.2";
  config.identity.inquiryTail = std::string(28, '-') + "TAVO";
  config.extended.present = true;
  config.extended.signature = "DOMBREXA";
  config.extended.chipId = {0x01, 0x02, 0x03, 0x04};
  config.extended.bankDivisor = 3;
  config.extended.downloadFlags = 0x21;
  config.extended.modeByte = 0x81;
  config.extended.ranges = {{0x07, 0x012345, 0x0ABCDE}};
  Fixture f(config);
  const auto standard = Send(f.drive, {0x12, 0, 0, 0, 96}, kDataIn, 96).data;
  ASSERT_EQ(standard.size(), 96u);
  EXPECT_EQ((std::vector<std::uint8_t>(standard.begin(), standard.begin() + 5)),
            (std::vector<std::uint8_t>{0x05, 0x80, 0x00, 0x32, 0x5B}));
  EXPECT_EQ(std::string(standard.begin() + 8, standard.begin() + 36),
            "VENDOR  PRODUCT         1.2 ");
  EXPECT_EQ(std::string(standard.begin() + 84, standard.begin() + 88), "TAVO");

  // Setting 0x40 in byte 5 asks for the 240-byte extended reply. Fields are laid out after the
  // standard 96 bytes as follows. The signature is at 96 and a length of 8 per range plus 26 (34
  // for one range) at 104. The chip ID is at 106, the bank divisor at 111, the download flags at
  // 112 and the mode byte at 114. The range count is at 115, then each range as kind, 3-byte first
  // and 3-byte last. The key starts at 124.
  const auto ext = Send(f.drive, {0x12, 0, 0, 0, 240, 0x40}, kDataIn, 240).data;
  ASSERT_EQ(ext.size(), 240u);
  EXPECT_EQ(std::string(ext.begin() + 96, ext.begin() + 104), "DOMBREXA");
  EXPECT_EQ(ReadBe(ext, 104, 2), 8u * 1 + 26);
  EXPECT_EQ(ReadBe(ext, 106, 4), 0x01020304u);
  EXPECT_EQ(ext[111], 3);
  EXPECT_EQ(ext[112], 0x21);
  EXPECT_EQ(ext[114], 0x81);
  EXPECT_EQ(ext[115], 1);
  EXPECT_EQ(ext[116], 0x07);
  EXPECT_EQ(ReadBe(ext, 118, 3), 0x012345u);
  EXPECT_EQ(ReadBe(ext, 121, 3), 0x0ABCDEu);
  EXPECT_EQ(std::string(ext.begin() + 124, ext.begin() + 128), "1.2 ");  // the key begins
  // The whole key returned by Key() must appear from byte 124 onward; here its first four bytes
  // equal the padded revision.
  const auto key = f.drive.Key();
  EXPECT_TRUE(std::equal(key.begin(), key.end(), ext.begin() + 124));
  // Without the vendor control bit the same command reads the standard data.
  EXPECT_EQ(Send(f.drive, {0x12, 0, 0, 0, 240}, kDataIn, 240).data.size(), 96u);
}

// Mode byte 0x01 with an extended section makes the drive encipher flash and memory reads. They
// are delivered in 128-byte units, each enciphered with the drive's key and IV in CBC mode.
TEST(EmulatedDriveData, FlashAndMemoryLeaveAnEncipheringDriveInUnits) {
  EmulatedDriveConfig config;
  config.extended.present = true;
  config.extended.modeByte = 0x01;
  config.flash.contents.resize(0x4000);
  for (std::size_t i = 0; i < config.flash.contents.size(); ++i) {
    // A varied byte pattern, so a ciphertext equal to the plaintext would show up as a failure.
    config.flash.contents[i] = static_cast<std::uint8_t>(i * 13 + 1);
  }
  Fixture f(config);
  ASSERT_TRUE(f.drive.Enciphered());
  const auto key = f.drive.Key();
  const auto iv = f.drive.Iv();
  const auto decipher = [&](std::vector<std::uint8_t> unit) {
    services::CRijndael cipher;
    // 16-byte key and 16-byte block, matching the drive's Key() and Iv().
    cipher.SetKey(key.data(), iv.data(), 16, 16);
    std::vector<std::uint8_t> plain(unit.size());
    cipher.Decipher(unit.data(), plain.data(), unit.size(), services::CRijndael::kCbc);
    return plain;
  };

  // Two units at 0x2FA0: each deciphers on its own from the IV.
  const Seen read = Send(f.drive, {0x3C, 0x01, 0xF0, 0x00, 0x2F, 0xA0, 0, 1, 0}, kDataIn, 256);
  ASSERT_TRUE(read.good());
  for (std::size_t unit = 0; unit < 2; ++unit) {
    SCOPED_TRACE(unit);
    const std::vector<std::uint8_t> bytes(read.data.begin() + 128 * unit,
                                          read.data.begin() + 128 * (unit + 1));
    const auto plain = decipher(bytes);
    EXPECT_TRUE(
        std::equal(plain.begin(), plain.end(), f.drive.flash.begin() + 0x2FA0 + 128 * unit));
    EXPECT_FALSE(std::equal(bytes.begin(), bytes.end(), plain.begin()));
  }
  // 100 bytes is not a whole number of 128-byte units, so the read is refused with an invalid
  // field.
  EXPECT_EQ(Send(f.drive, {0x3C, 0x01, 0xF0, 0, 0, 0, 0, 0, 100}, kDataIn, 100).sense(),
            (SenseTriple{0x05, 0x24, 0x00}));

  // A memory read on the enciphering drive also arrives as one 128-byte unit that deciphers with
  // the same key and IV.
  const Seen memory = Send(f.drive, {0xDF, 0x83, 0, 0, 0xFF, 0, 0, 0x0C, 0x00}, kDataIn, 128);
  const auto plain = decipher(memory.data);
  EXPECT_EQ(std::string(plain.begin() + 32, plain.begin() + 36), "1.00");
}

// DF 1D 88 opens a settings session. DF 8A then stores 0xFF at the address in bytes 7-8 (0x1CC8),
// and DF 00 40 commits it. A second commit without a session is a sequence error (05/2C/00).
TEST(EmulatedDriveVendor, SettingsRegistersAndBlock) {
  Fixture f;
  ASSERT_TRUE(Send(f.drive, {0xDF, 0x1D, 0x88}).good());
  ASSERT_TRUE(Send(f.drive, {0xDF, 0x8A, 0, 0, 0, 0, 0, 0x1C, 0xC8, 0xFF}).good());
  ASSERT_TRUE(Send(f.drive, {0xDF, 0x00, 0x40}).good());
  EXPECT_EQ(f.drive.settings[0x1CC8], 0xFF);
  EXPECT_EQ(f.drive.vendor().settingsCommits, 1);
  EXPECT_EQ(Send(f.drive, {0xDF, 0x00, 0x40}).sense(), (SenseTriple{0x05, 0x2C, 0x00}));
  EXPECT_EQ(Send(f.drive, {0xDF, 0x89, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 128).data[1], 0x34);

  // The probe: the variant bit shows in the status register only while enabled.
  for (bool variant : {false, true}) {
    SCOPED_TRACE(variant);
    EmulatedDriveConfig config;
    config.vendor.probeVariant = variant;
    config.vendor.registers = {{0x4814, 0x41}, {0x4816, 0x10}};
    Fixture g(config);
    const Cdb read = {0xDF, 0x03, 0, 0, 0x01, 0x00, 0x00, 0x48, 0x10};
    auto block = Send(g.drive, read, kDataIn, 128).data;
    EXPECT_EQ(block[4], 0x41);
    EXPECT_EQ(block[6], 0x10);
    ASSERT_TRUE(Send(g.drive, {0xDF, 0x04, 0, 0, 0x01, 0x00, 0x00, 0x48, 0x16, 0x11}).good());
    block = Send(g.drive, read, kDataIn, 128).data;
    EXPECT_EQ(block[4], variant ? 0x43 : 0x41);
  }

  // CC reads the 4-byte platform word. CB writes 2 bytes at the offset in byte 5 (2), replacing
  // the last two bytes and leaving the first two as configured.
  EmulatedDriveConfig word;
  word.vendor.platformWord = {0x50, 0x4C, 0x54, 0x31};
  Fixture g(word);
  const Cdb platformWord = {0xCC, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x04};
  EXPECT_EQ(Send(g.drive, platformWord, kDataIn, 4).data,
            (std::vector<std::uint8_t>{0x50, 0x4C, 0x54, 0x31}));
  ASSERT_TRUE(Send(g.drive, {0xCB, 0, 0, 0x01, 0x08, 0x02, 0, 0, 2}, kDataOut, 2, {9, 8}).good());
  EXPECT_EQ(Send(g.drive, platformWord, kDataIn, 4).data,
            (std::vector<std::uint8_t>{0x50, 0x4C, 9, 8}));
}

// Each command takes the virtual time its kind costs: the fixed part (INQUIRY its own), the data
// moved per KiB in its direction, and the flash its handler writes. Refused commands cost only the
// fixed part; a drive without timing answers at once.
TEST(EmulatedDriveTiming, CommandsTakeTheTimeOfTheirKindDataAndFlashWork) {
  DriveScenario scenario;
  std::string error;
  // Fields not named here stay zero, so only the listed costs apply.
  ASSERT_TRUE(ParseDriveScenario(R"({"drives": [{"timing": {"commandUs": 100, "inquiryUs": 1000,
      "dataInUsPerKiB": 64, "dataOutUsPerKiB": 80, "flashMsPer64KiB": 1500}}]})",
                                 scenario, error))
      << error;
  Fixture f(scenario.drives.at(0).config);
  CommandSpec program;
  program.name = "PROGRAM";
  program.direction = kDataOut;
  program.length = {LengthRule::Kind::kField, 6, 3, 0};
  program.handler = [](EmulatedDrive& drive, DriveCommand& command) {
    // Byte 1 = 1 makes the handler record a 128 KiB flash write. At 1500 ms per 64 KiB that adds 2
    // × 1500 = 3000 ms.
    if (command.Byte(1) == 1) drive.NoteFlashWrite(0, 0x20000);  // two 64 KiB banks
  };
  f.drive.AddCommand(0xE7, program);

  struct Case {
    const char* name;
    Cdb cdb;
    std::uint8_t direction;
    std::uint32_t length;
    std::chrono::nanoseconds took;
  };
  // Data cost is prorated by bytes, not rounded to whole KiB: 96 bytes at 64 µs/KiB is 96 × 64 /
  // 1024 = 6 µs. INQUIRY pays its own 1000 µs in place of the 100 µs fixed part.
  const Case cases[] = {
      {"TEST UNIT READY", {0x00}, kDataNone, 0, 100us},
      {"INQUIRY of 96 bytes", {0x12, 0, 0, 0, 96}, kDataIn, 96, 1000us + 6000ns},
      {"READ BUFFER of 4 KiB of flash", {0x3C, 0x01, 0xF0, 0, 0, 0, 0, 0x10, 0x00}, kDataIn, 4096,
       100us + 4 * 64us},
      {"data out of 2 KiB", {0xE7, 0, 0, 0, 0, 0, 0, 0x08, 0x00}, kDataOut, 2048, 100us + 2 * 80us},
      {"data out that programs 128 KiB", {0xE7, 1, 0, 0, 0, 0, 0, 0, 0}, kDataOut, 0,
       100us + 3000ms},
      {"unknown opcode", {0xE5}, kDataNone, 0, 100us},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = f.clock.Now();
    static_cast<void>(Send(f.drive, c.cdb, c.direction, c.length));
    EXPECT_EQ(f.clock.Now() - before, c.took);
  }

  Fixture untimed;
  static_cast<void>(Send(untimed.drive, {0x12, 0, 0, 0, 96}, kDataIn, 96));
  // The default config has no timing, so even INQUIRY leaves the virtual clock at zero.
  EXPECT_EQ(untimed.clock.Now(), 0ns);

  // Timing accepts either the preset name realistic or an object. The object may take base:
  // realistic and override single fields; fields it leaves out without a base stay zero. realTime
  // is kept as given.
  ASSERT_TRUE(ParseDriveScenario(
      R"({"drives": [{"timing": "realistic"}, {"timing": {"base": "realistic", "commandUs": 7}},
                     {"timing": {"flashMsPer64KiB": 50, "realTime": true}}]})",
      scenario, error))
      << error;
  EXPECT_FALSE(scenario.drives[0].config.timing.realTime);
  EXPECT_TRUE(scenario.drives[2].config.timing.realTime);
  EXPECT_EQ(scenario.drives[2].config.timing.commandUs, 0);
  EXPECT_EQ(scenario.drives[0].config.timing.flashMsPer64KiB,
            DriveTimingConfig::Realistic().flashMsPer64KiB);
  EXPECT_EQ(scenario.drives[1].config.timing.commandUs, 7);
  EXPECT_EQ(scenario.drives[1].config.timing.inquiryUs, DriveTimingConfig::Realistic().inquiryUs);
  // An unknown preset, an unknown key, an unknown base and a non-boolean realTime are each
  // rejected, and the error names drives[0].timing.
  for (const char* wrong : {R"({"drives": [{"timing": "fast"}]})",
                            R"({"drives": [{"timing": {"commandMs": 1}}]})",
                            R"({"drives": [{"timing": {"base": "slow"}}]})",
                            R"({"drives": [{"timing": {"realTime": 1}}]})"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(ParseDriveScenario(wrong, scenario, error));
    EXPECT_NE(error.find("drives[0].timing"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zerdix::sim
