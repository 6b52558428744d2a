// SPDX-License-Identifier: MIT
// What each CDB wrapper puts on the wire: the 12 bytes, the direction and the transfer length.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device/AtapiDevice.h"
#include "device/CommandTemplates.h"
#include "sim/SimSystem.h"
#include "sim/SingleDrivePassThrough.h"
#include "sim/VirtualClock.h"

namespace zerdix::device {
namespace {

using platform::Cdb;
using platform::kDataIn;
using platform::kDataNone;
using platform::kDataOut;

// One drive that accepts everything; every request it was sent is kept.
struct Recording {
  // One request exactly as the drive received it. bufferBytes is the size of the buffer handed
  // over with the request, kept apart from the length field so the test can check that the two
  // agree.
  struct Sent {
    Cdb cdb;
    std::uint8_t direction;
    std::uint32_t length;
    std::size_t bufferBytes;
  };
  std::vector<Sent> sent;
  // Every request is recorded and answered as delivered, with bytesTransferred set to the full
  // requested length. Each wrapper therefore sees success whatever its opcode, and only what was
  // put on the wire is under test.
  sim::SingleDrivePassThrough passThrough{[this](const platform::ScsiRequest& request) {
    sent.push_back({request.cdb, request.direction, request.transferLength, request.buffer.size()});
    platform::ScsiOutcome outcome;
    outcome.delivered = true;
    outcome.bytesTransferred = request.transferLength;
    return outcome;
  }};
};

// One wrapper call paired with the CDB, data direction and transfer length it must produce. send
// returns the wrapper's own success flag.
struct CdbCase {
  const char* operation;
  std::function<bool(AtapiDevice&)> send;
  Cdb bytes;
  std::uint8_t direction;
  std::uint32_t length;
};

// Worked traces from the table. StartStopUnit(1, 3, 1, 0) packs byte 4 as (3 << 4) | (1 << 1) | 0
// = 0x32. ModeSense10(1, 2, 0x2A, ...) gives byte 1 = 1 << 3 = 0x08 and byte 2 = (2 << 6) | 0x2A =
// 0xAA. ReadBuffer long puts offset 0x123456 in bytes 3–5 and length 0x10000 in bytes 6–8, both
// big-endian. GetConfiguration puts 1024 = 0x0400 in bytes 7–8.
TEST(DriveCommandBytes, EveryWrapperSendsItsExactBytes) {
  const std::vector<CdbCase> cases = {
      {"TestUnitReady", [](AtapiDevice& d) { return d.TestUnitReady(); }, {0x00}, kDataNone, 0},
      {"Inquiry",
       [](AtapiDevice& d) { return d.Inquiry(1, 1, 0x80, 0xFF, 0x40); },
       {0x12, 0x03, 0x80, 0x00, 0xFF, 0x40},
       kDataIn,
       255},
      {"Inquiry standard",
       [](AtapiDevice& d) { return d.Inquiry(0, 0, 0, 96, 0); },
       {0x12, 0x00, 0x00, 0x00, 0x60, 0x00},
       kDataIn,
       96},
      {"StartStopUnit",
       [](AtapiDevice& d) { return d.StartStopUnit(1, 3, 1, 0); },
       {0x1B, 0x01, 0x00, 0x00, 0x32},
       kDataNone,
       0},
      {"LoadTray",
       [](AtapiDevice& d) { return d.LoadTray(); },
       {0x1B, 0, 0, 0, 0x03},
       kDataNone,
       0},
      {"EjectTray",
       [](AtapiDevice& d) { return d.EjectTray(); },
       {0x1B, 0, 0, 0, 0x02},
       kDataNone,
       0},
      {"StopUnit", [](AtapiDevice& d) { return d.StopUnit(); }, {0x1B}, kDataNone, 0},
      {"PreventAllowMediumRemoval",
       [](AtapiDevice& d) { return d.PreventAllowMediumRemoval(1, 1, 0x80); },
       {0x1E, 0, 0, 0, 0x03, 0x80},
       kDataNone,
       0},
      {"GetConfiguration",
       [](AtapiDevice& d) { return d.GetConfiguration(2, 0x0103, 1024, 0x80); },
       {0x46, 0x02, 0x01, 0x03, 0, 0, 0, 0x04, 0x00, 0x80},
       kDataIn,
       1024},
      {"GetEventStatusNotification",
       [](AtapiDevice& d) { return d.GetEventStatusNotification(1, 0x10, 8, 0); },
       {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x00, 0x08, 0x00},
       kDataIn,
       8},
      {"ReadDiscInformation",
       [](AtapiDevice& d) { return d.ReadDiscInformation(256, 0x40); },
       {0x51, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x40},
       kDataIn,
       256},
      {"ModeSense10",
       [](AtapiDevice& d) { return d.ModeSense10(1, 2, 0x2A, 240, 0); },
       {0x5A, 0x08, 0xAA, 0, 0, 0, 0, 0x00, 0xF0, 0x00},
       kDataIn,
       240},
      {"CloseTrackSession",
       [](AtapiDevice& d) { return d.CloseTrackSession(1, 2, 0x0102, 0x80); },
       {0x5B, 0x01, 0x02, 0x00, 0x01, 0x02, 0, 0, 0, 0x80},
       kDataNone,
       0},
      {"ReadBuffer",
       [](AtapiDevice& d) { return d.ReadBuffer(1, 0xF0, 0x2FA0, 128, 0); },
       {0x3C, 0x01, 0xF0, 0x00, 0x2F, 0xA0, 0x00, 0x00, 0x80, 0x00},
       kDataIn,
       128},
      {"ReadBuffer long",
       [](AtapiDevice& d) { return d.ReadBuffer(2, 0x01, 0x123456, 0x10000, 3); },
       {0x3C, 0x02, 0x01, 0x12, 0x34, 0x56, 0x01, 0x00, 0x00, 0x03},
       kDataIn,
       0x10000},
      {"UnlockVendorCommands enable",
       [](AtapiDevice& d) { return d.UnlockVendorCommands(true); },
       {0xF3, 0x00, 0x5A, 0x44, 0x58, 0x47, 0x41, 0x54, 0x45, 0x80},
       kDataNone,
       0},
      {"UnlockVendorCommands disable",
       [](AtapiDevice& d) { return d.UnlockVendorCommands(false); },
       {0xF3, 0x00, 0x5A, 0x44, 0x58, 0x47, 0x41, 0x54, 0x45, 0x00},
       kDataNone,
       0},
      {"ReadExtendedVersion",
       [](AtapiDevice& d) { return d.ReadExtendedVersion(); },
       {0xF3, 0x0E, 0x02},
       kDataIn,
       16},
      {"ReadFlashChipId",
       [](AtapiDevice& d) { return d.ReadFlashChipId(); },
       {0xDF, 0x11},
       kDataIn,
       128},
      {"ReadSettings",
       [](AtapiDevice& d) { return d.ReadSettings(1, 2); },
       {0xDF, 0x89, 0, 0, 0, 0, 0, 0x01, 0x02},
       kDataIn,
       128},
      {"WriteSettingByte",
       [](AtapiDevice& d) { return d.WriteSettingByte(0x1CC8, 0x7F, 3, 4); },
       {0xDF, 0x8A, 0, 0, 0, 0, 0, 0x1C, 0xC8, 0x7F, 0x03, 0x04},
       kDataNone,
       0},
      {"ReadDriveMemory",
       [](AtapiDevice& d) { return d.ReadDriveMemory(0x3F80); },
       {0xDF, 0x83, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x3F, 0x80},
       kDataIn,
       128},
      {"ReadChallenge",
       [](AtapiDevice& d) { return d.ReadChallenge(); },
       {0xDF, 0x00, 0x0A, 0x00},
       kDataIn,
       128},
      {"WriteResponse",
       [](AtapiDevice& d) { return d.WriteResponse(); },
       {0xDF, 0x00, 0x0A, 0x01},
       kDataOut,
       128},
      {"SettingsWriteBegin",
       [](AtapiDevice& d) { return d.SettingsWriteBegin(); },
       {0xDF, 0x1D, 0x88},
       kDataNone,
       0},
      {"SettingsWriteEnd",
       [](AtapiDevice& d) { return d.SettingsWriteEnd(); },
       {0xDF, 0x00, 0x40},
       kDataNone,
       0},
      {"ReadRegisters",
       [](AtapiDevice& d) { return d.ReadRegisters(0x12344810); },
       {0xDF, 0x03, 0x00, 0x00, 0x01, 0x12, 0x34, 0x48, 0x10},
       kDataIn,
       128},
      {"WriteRegister",
       [](AtapiDevice& d) { return d.WriteRegister(0x4816, 0x05); },
       {0xDF, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x48, 0x16, 0x05},
       kDataNone,
       0},
      {"ReadSettingsBlock",
       [](AtapiDevice& d) { return d.ReadSettingsBlock(0x123456, 0x0200); },
       {0xCC, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0x02, 0x00},
       kDataIn,
       512},
      {"WriteSettingsBlock",
       [](AtapiDevice& d) { return d.WriteSettingsBlock(0x010800, 4); },
       {0xCB, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x04},
       kDataOut,
       4},
      {"ReadPlatformWord",
       [](AtapiDevice& d) { return d.ReadPlatformWord(); },
       {0xCC, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x04},
       kDataIn,
       4},
  };

  // The device gets its pass-through, system, clock and message sink through one aggregate. Only
  // the recording drive answers.
  sim::VirtualClock clock;
  sim::SimSystem system;
  Recording recording;
  AtapiDevice device({recording.passThrough, system, clock, platform::NoMessages()}, nullptr);
  // The drive must be open before any wrapper can send. Whatever OpenDrive itself sends is
  // discarded by the clear at the top of each iteration.
  ASSERT_TRUE(device.OpenDrive(0));
  for (const CdbCase& c : cases) {
    SCOPED_TRACE(c.operation);
    // Without this clear, the requests from OpenDrive or from the previous case would be counted
    // against the current wrapper.
    recording.sent.clear();
    EXPECT_TRUE(c.send(device));
    // Each wrapper must issue exactly one request, with no retries and no preparatory command.
    // ASSERT stops the case before front() is read from an empty vector.
    ASSERT_EQ(recording.sent.size(), 1u);
    const auto& sent = recording.sent.front();
    EXPECT_EQ(sent.cdb, c.bytes);
    EXPECT_EQ(sent.direction, c.direction);
    EXPECT_EQ(sent.length, c.length);
    // A command without data must carry an empty buffer. A command with data must carry a buffer
    // exactly as long as its transfer length, so an unequal buffer fails here even when the CDB is
    // right.
    EXPECT_EQ(sent.bufferBytes, c.direction == kDataNone ? 0u : c.length);
  }
}

// The template table is checked entry by entry. Each entry's id must equal its index, and
// TemplateOf must return the table element itself, compared by address rather than by value. Names
// must be unique, and the direction must not exceed kDataNone.
TEST(DriveCommandBytes, TemplateTableIsConsistent) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < kCommandTemplates.size(); ++i) {
    const CommandTemplate& entry = kCommandTemplates[i];
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(static_cast<std::size_t>(entry.id), i);  // the table is indexed by id
    EXPECT_EQ(&TemplateOf(entry.id), &entry);
    // std::set::insert reports false for a name it already holds, so a duplicate name fails here.
    EXPECT_TRUE(names.insert(entry.name).second);
    EXPECT_LE(entry.direction, kDataNone);
    // A command without data has no length; a fixed length always moves data.
    if (entry.direction == kDataNone) {
      // Only one direction of the rule is checked: an entry marked kDataNone must have a
      // fixedLength of 0.
      EXPECT_EQ(entry.fixedLength, 0u);
    }
  }
}

}  // namespace
}  // namespace zerdix::device
