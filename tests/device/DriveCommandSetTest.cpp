// SPDX-License-Identifier: MIT
// The drive command set's operations against the emulated drive.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "device/AtapiDevice.h"
#include "platform/ByteOrder.h"
#include "tests/device/TransportTestSupport.h"

namespace zerdix::device {
namespace {

using sim::CommandSpec;
using sim::DriveCommand;
using sim::EmulatedDrive;
using sim::EmulatedDriveConfig;
using sim::FaultRule;
using sim::LengthRule;
using sim::RangeRecord;
using testing::CountReceived;
using testing::SimPc;
using namespace std::chrono_literals;

// Opcode byte used to pick TEST UNIT READY requests out of the drive's history.
constexpr std::uint8_t kTur = 0x00;
// Opcode of the vendor commands. The tests count its requests by subcode: 0x83 for memory reads
// and 0x11 for the chip id command.
constexpr std::uint8_t kVendorDrive = 0xDF;

// A drive scanned and opened, its history cleared.
struct Bench {
  // The members are initialised in declaration order: pc, then drive, then device. The drive is
  // therefore added to the PC before the AtapiDevice is built over the PC's environment.
  // Reordering the fields would build the device over a PC with no drive.
  explicit Bench(EmulatedDriveConfig config = {}, std::vector<FaultRule> faults = {}, int mode = 0)
      : drive(pc.AddDrive(std::move(config), std::move(faults))),
        device(std::make_unique<AtapiDevice>(pc.Environment(), mode)) {
    EXPECT_TRUE(device->OpenDrive(0));
    // The history is cleared only after OpenDrive, so every count and time a test reads covers
    // that test's own commands and nothing from opening.
    drive.ClearHistory();
  }
  // Converts each TEST UNIT READY's nanosecond timestamp to whole milliseconds, truncating.
  [[nodiscard]] std::vector<std::int64_t> TurTimesMs() const {
    std::vector<std::int64_t> times;
    for (const auto& command : drive.history()) {
      if (command.cdb[0] == kTur) times.push_back(command.atNs / 1'000'000);
    }
    return times;
  }
  SimPc pc;
  EmulatedDrive& drive;
  std::unique_ptr<AtapiDevice> device;
};

// Builds a drive whose extended identification holds the given number of range records. Records
// start 0x1000 apart, each with length field 0x0FFF, so record 0 starts at 0 and record 1 at
// 0x1000.
EmulatedDriveConfig WithExtendedIdentification(std::string revision, std::uint8_t mode,
                                               std::size_t records,
                                               std::optional<std::uint16_t> count) {
  EmulatedDriveConfig config;
  config.identity.revision = std::move(revision);
  config.extended.present = true;
  config.extended.modeByte = mode;
  config.extended.count = count;
  for (std::size_t i = 0; i < records; ++i) {
    config.extended.ranges.push_back({0x01, static_cast<std::uint32_t>(0x1000 * i), 0x0FFF});
  }
  return config;
}

// --- Ready waits ---------------------------------------------------------------------------------

TEST(WaitReady, PollsEveryThreeHundredMillisecondsUntilTheDriveSettles) {
  struct Case {
    const char* name;
    int polls;
    std::int64_t ms;
    std::int64_t readyAtMs;
  };
  // "five polls" becomes ready on the sixth poll, at 5 × 300 = 1500 ms. "two seconds" becomes
  // ready at 2000 ms, but the next poll falls at 7 × 300 = 2100 ms, so the wait ends there.
  const Case cases[] = {{"five polls", 5, 0, 1500}, {"two seconds", 0, 2000, 2100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config;
    config.readiness.notReadyPolls = c.polls;
    config.readiness.notReadyMs = c.ms;
    // The polls are counted by TEST UNIT READY alone: the unlock that opening the drive sends
    // would take two of them on a drive that refuses every command while it becomes ready.
    config.readiness.gateEveryCommand = false;
    Bench bench(config);
    const auto start = bench.pc.clock.Now();
    EXPECT_TRUE(bench.device->WaitReady(60));
    EXPECT_EQ(bench.pc.clock.Now() - start, std::chrono::milliseconds(c.readyAtMs));
    const auto times = bench.TurTimesMs();
    ASSERT_GE(times.size(), 3u);
    // Every gap between polls is 300 ms, except the last gap, which is checked on the next line.
    for (std::size_t i = 1; i + 1 < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 300);
    EXPECT_EQ(times.back(), times[times.size() - 2]);  // the closing poll follows at once
    EXPECT_TRUE(bench.device->commandResult().status == CommandResult::kSuccess);
  }
}

TEST(WaitReady, GivesUpAfterItsLimit) {
  EmulatedDriveConfig config;
  config.readiness.notReadyMs = 3'600'000;
  Bench bench(config);
  EXPECT_FALSE(bench.device->WaitReady(60));
  EXPECT_EQ(bench.pc.clock.Now(), 60s);
  const auto times = bench.TurTimesMs();
  ASSERT_EQ(times.size(), 202u);  // polls at 0, 0.3, ..., 60.0 s, and the closing one
  EXPECT_EQ(times[200], 60000);
  // After a timeout, the sense data of the last failed poll is still what the device reports.
  EXPECT_TRUE(bench.device->SenseIs(0x02, 0x04));

  // No limit asked for: the wait still ends, at its fixed bound.
  EXPECT_FALSE(bench.device->WaitReady(0));
  // A limit of 0 does not mean an endless wait. It adds exactly kUnboundedWaitSeconds to the
  // clock, counted from where the previous wait left off.
  EXPECT_EQ(bench.pc.clock.Now(), 60s + std::chrono::seconds(AtapiDevice::kUnboundedWaitSeconds));
}

// The wait ends after two polls and no clock time, whether or not a disc is there. IsMediumAbsent
// is true both with no disc and with an open tray, even when a disc sits in that tray.
TEST(WaitReady, EndsAtOnceWithoutADisc) {
  struct Case {
    const char* name;
    bool disc;
    bool trayOpen;
    bool absent;
  };
  const Case cases[] = {{"disc", true, false, false},
                        {"no disc", false, false, true},
                        {"tray open", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config;
    config.medium.discPresent = c.disc;
    config.medium.trayOpen = c.trayOpen;
    Bench bench(config);
    EXPECT_TRUE(bench.device->WaitReady(60));
    EXPECT_EQ(bench.TurTimesMs().size(), 2u);
    EXPECT_EQ(bench.device->IsMediumAbsent(), c.absent);
    EXPECT_EQ(bench.pc.clock.Now(), 0s);
  }
}

TEST(WaitReady, UnitAttentionCountsAsSettling) {
  EmulatedDriveConfig config;
  config.readiness.unitAttentionAtReset = true;
  Bench bench(config);
  bench.drive.Reset();
  EXPECT_TRUE(bench.device->WaitReady(60));
  // The unit attention at 0 ms counts as the drive settling. One paused poll follows at 300 ms,
  // then the closing poll at once.
  EXPECT_EQ(bench.TurTimesMs(), (std::vector<std::int64_t>{0, 300, 300}));
}

TEST(ClearUnitAttention, StopsOnceTheAttentionIsReportedOrAtItsBound) {
  EmulatedDriveConfig config;
  config.readiness.unitAttentionAtReset = true;
  Bench once(config);
  once.drive.Reset();
  // The first TEST UNIT READY reports the attention and the second finds none, so exactly two are
  // sent.
  once.device->ClearUnitAttention();
  EXPECT_EQ(CountReceived(once.drive, kTur), 2);

  FaultRule forever;
  forever.opcode = kTur;
  forever.always = true;
  forever.sense = {0x06, 0x29, 0x00};
  Bench stuck({}, {forever});
  stuck.device->ClearUnitAttention();
  // A drive that reports unit attention on every poll is polled exactly kUnitAttentionLimit times,
  // counted by injected faults, and then left.
  EXPECT_EQ(stuck.pc.passThrough.Faults(0).Injected(), AtapiDevice::kUnitAttentionLimit);
}

// --- Tray and medium -----------------------------------------------------------------------------

TEST(TrayControl, EjectLoadAndLock) {
  Bench bench;
  EXPECT_FALSE(bench.device->IsTrayOpen());
  ASSERT_TRUE(bench.device->EjectTray());
  EXPECT_TRUE(bench.device->IsTrayOpen());
  EXPECT_TRUE(bench.drive.RemoveDisc());
  ASSERT_TRUE(bench.device->LoadTray());
  EXPECT_FALSE(bench.device->IsTrayOpen());
  EXPECT_TRUE(bench.device->IsMediumAbsent());

  // Locking the medium makes the next eject fail, the tray stay closed, and the sense read back
  // afterwards match. Unlocking with a 0 in the second argument lets the eject through.
  ASSERT_TRUE(bench.device->PreventAllowMediumRemoval(0, 1, 0));
  EXPECT_FALSE(bench.device->EjectTray());
  EXPECT_TRUE(bench.device->SenseIs(0x05, 0x53));
  EXPECT_FALSE(bench.drive.tray().open);
  ASSERT_TRUE(bench.device->PreventAllowMediumRemoval(0, 0, 0));
  EXPECT_TRUE(bench.device->EjectTray());
  EXPECT_TRUE(bench.device->StopUnit());
}

TEST(TrayControl, SlotLoadingAndFeatures) {
  for (auto loading :
       {sim::LoadingMechanism::kTray, sim::LoadingMechanism::kCaddySlot}) {
    EmulatedDriveConfig config;
    config.capabilities.loading = loading;
    // IsSlotLoading follows only the configured loading mechanism. The feature answers are the
    // same for both mechanisms.
    Bench bench(config);
    EXPECT_EQ(bench.device->IsSlotLoading(),
              loading == sim::LoadingMechanism::kCaddySlot);
    EXPECT_TRUE(bench.device->HasFeature(0x0000));
    EXPECT_FALSE(bench.device->HasFeature(0x0107));
  }
}

TEST(BackgroundFormat, StatusAndStop) {
  EmulatedDriveConfig config;
  config.medium.backgroundFormat = 2;
  Bench bench(config);
  // The background format status tracks the drive: 2 as configured, 1 after a stop, and 4 after
  // the tray is ejected.
  EXPECT_EQ(bench.device->BackgroundFormatStatus(), 2);
  EXPECT_TRUE(bench.device->StopBackgroundFormat());
  EXPECT_EQ(bench.device->BackgroundFormatStatus(), 1);
  ASSERT_TRUE(bench.device->EjectTray());
  EXPECT_EQ(bench.device->BackgroundFormatStatus(), 4);
}

// --- Classification ------------------------------------------------------------------------------

TEST(DriveClass, FromCapabilitiesAndProfiles) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> profiles;
    int driveClass;
  };
  const Case cases[] = {
      {"CD-ROM", {0x0008}, 1},
      {"DVD-ROM", {0x0010, 0x0008}, 2},
      {"CD rewriter", {0x0008, 0x0009, 0x000A}, 3},
      {"CD-R writer only", {0x0008, 0x0009}, 4},
      {"DVD-R", {0x0010, 0x0011, 0x0008, 0x0009, 0x000A}, 5},
      {"DVD-RW", {0x0010, 0x0013, 0x0008, 0x0009, 0x000A}, 8},
      {"DVD-R and -RW", {0x0010, 0x0011, 0x0013, 0x0008, 0x0009, 0x000A}, 10},
      {"DVD+R", {0x0010, 0x001B, 0x0008, 0x0009, 0x000A}, 6},
      {"DVD+R and +RW", {0x0010, 0x001B, 0x001A, 0x0008, 0x0009, 0x000A}, 9},
      {"all four", {0x0010, 0x0011, 0x0013, 0x001B, 0x001A, 0x0008, 0x0009, 0x000A}, 11},
      {"DVD+RW alone", {0x0010, 0x001A, 0x0008, 0x0009, 0x000A}, 4},
  };
  // The class comes from the set of profiles, not from any single one. "DVD+RW alone" lands on 4,
  // the same as "CD-R writer only", because +RW without +R does not reach the DVD+ classes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config;
    config.capabilities.profiles = c.profiles;
    Bench bench(config);
    EXPECT_EQ(bench.device->DriveClass(), c.driveClass);
  }
}

TEST(DriveClass, FailedCommands) {
  const std::vector<std::uint16_t> writer = {0x0010, 0x001B, 0x001A, 0x0008, 0x0009, 0x000A};
  for (std::uint8_t opcode : {std::uint8_t{0x5A}, std::uint8_t{0x46}}) {
    SCOPED_TRACE(static_cast<int>(opcode));
    EmulatedDriveConfig config;
    config.capabilities.profiles = writer;
    FaultRule fault;
    fault.opcode = opcode;
    Bench bench(config, {fault});
    // Opcode 0x5A is ModeSense10 and 0x46 is GetConfiguration, per the byte table. A failed
    // ModeSense10 yields class 0. A failed GetConfiguration falls back to 4 for this writer.
    EXPECT_EQ(bench.device->DriveClass(), opcode == 0x5A ? 0 : 4);
  }
}

// --- Identification ------------------------------------------------------------------------------

TEST(Identify, ExtendedRevisionMode) {
  struct Case {
    std::optional<std::string> extendedVersion;
    const char* extendedRevision;
  };
  // In extended revision mode, "1.00A-1 build 77" yields "1.00A-1". Without an extended version,
  // the plain revision "1.00" is used. A device not in that mode leaves the field empty.
  const Case cases[] = {{"1.00A-1 build 77", "1.00A-1"}, {std::nullopt, "1.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extendedRevision);
    EmulatedDriveConfig config;
    config.identity.extendedVersion = c.extendedVersion;
    Bench bench(config, {}, AtapiDevice::kExtendedRevisionMode);
    EXPECT_EQ(FieldText(bench.device->DeviceEntry(0)->extendedRevision), c.extendedRevision);
  }
  Bench plain;
  EXPECT_EQ(FieldText(plain.device->DeviceEntry(0)->extendedRevision), "");
}

TEST(Identify, BlankReplyStoresEmptyTextsAndTheRevision) {
  Bench bench;
  bench.drive.config().identity.blankInquiries = 1;
  bench.drive.config().identity.revision = "9.87";
  bench.drive.Reset();
  // One blank INQUIRY makes Identify fail. It still stores empty vendor and product texts
  // alongside the revision.
  EXPECT_FALSE(bench.device->Identify());
  EXPECT_EQ(FieldText(bench.device->CurrentIdentification().vendor), "");
  EXPECT_EQ(FieldText(bench.device->CurrentIdentification().product), "");
  EXPECT_EQ(FieldText(bench.device->CurrentIdentification().revision), "9.87");
}

TEST(Identify, UntilReadyUpdatesTheRowAfterAFirmwareChange) {
  Bench bench;
  bench.drive.config().identity.blankInquiries = 40;
  bench.drive.config().identity.revision = "2.00";
  bench.drive.Reset();
  // The cached row keeps the old revision until the identification succeeds again.
  EXPECT_EQ(FieldText(bench.device->DeviceEntry(0)->revision), "1.00");
  EXPECT_TRUE(bench.device->IdentifyUntilReady());
  // 40 blank replies plus the one that succeeds gives 41 INQUIRYs.
  EXPECT_EQ(CountReceived(bench.drive, 0x12), 41);
  EXPECT_EQ(FieldText(bench.device->DeviceEntry(0)->revision), "2.00");
}

// The tries are paced for a drive that is coming up, not sent back to back: every INQUIRY after
// the first comes a pause later, and a drive that never identifies is given up after its
// bounded number of tries.
TEST(Identify, UntilReadyPausesBetweenTries) {
  Bench bench;
  bench.drive.config().identity.blankInquiries = 5;
  bench.drive.Reset();
  ASSERT_TRUE(bench.device->IdentifyUntilReady());
  std::vector<std::int64_t> inquiries;
  for (const auto& command : bench.drive.history()) {
    if (command.cdb[0] == 0x12) inquiries.push_back(command.atNs);
  }
  // 5 blank replies plus one answered INQUIRY gives 6.
  ASSERT_EQ(inquiries.size(), 6u);
  for (std::size_t i = 1; i < inquiries.size(); ++i) {
    EXPECT_GE(inquiries[i] - inquiries[i - 1],
              std::int64_t{AtapiDevice::kIdentifyRetryPauseMs} * 1'000'000)
        << "try " << i;
  }

  Bench never;
  never.drive.config().identity.blankInquiries = 1'000'000;
  never.drive.Reset();
  const auto start = never.pc.clock.Now();
  EXPECT_FALSE(never.device->IdentifyUntilReady());
  EXPECT_EQ(CountReceived(never.drive, 0x12), AtapiDevice::kIdentifyUntilReadyTries);
  // With every try failing, the total time is at least one pause between each pair of tries, that
  // is kIdentifyUntilReadyTries - 1 pauses.
  EXPECT_GE(never.pc.clock.Now() - start,
            std::chrono::milliseconds(std::int64_t{AtapiDevice::kIdentifyRetryPauseMs} *
                                      (AtapiDevice::kIdentifyUntilReadyTries - 1)));
}

TEST(ExtendedIdentification, AcceptedOnlyWithSignatureAndCount) {
  struct Case {
    const char* name;
    bool present;
    const char* signature;
    std::optional<std::uint16_t> count;
    bool accepted;
  };
  // Only the two listed signatures are accepted. A count, when present, must be at least 10: 9 is
  // refused and 10 accepted. A missing count is accepted.
  const Case cases[] = {{"EXTRAINQ", true, "EXTRAINQ", std::nullopt, true},
                        {"DOMBREXA", true, "DOMBREXA", std::nullopt, true},
                        {"other signature", true, "EXTRAINX", std::nullopt, false},
                        {"count 9", true, "EXTRAINQ", 9, false},
                        {"count 10", true, "EXTRAINQ", 10, true},
                        {"no extension", false, "EXTRAINQ", std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config;
    config.extended.present = c.present;
    config.extended.signature = c.signature;
    config.extended.count = c.count;
    Bench bench(config);
    EXPECT_EQ(bench.device->ReadExtendedIdentification(), c.accepted);
    // Accepted or refused, the last command sent carries 0x40 in CDB byte 5.
    EXPECT_EQ(bench.drive.history().back().cdb[5], 0x40);
  }
}

TEST(RunningRevision, FromTheExtendedIdentificationWithoutMemoryReads) {
  // Count 30 with two range records: the revision is bytes 132-135, the key's first four.
  Bench bench(WithExtendedIdentification("R2D2", 0x00, 2, 30));
  EXPECT_EQ(bench.device->ReadRunningRevision(), "R2D2");
  EXPECT_EQ(bench.device->InBuffer()[104], 0);
  // The count is read big-endian from bytes 104–105, here 0 and 30.
  EXPECT_EQ(bench.device->InBuffer()[105], 30);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bench.device->InBuffer()[132]), 4), "R2D2");
  // The revision is taken from the buffer, so no drive memory read (subcode 0x83) is sent, and the
  // reply is treated as not enciphered.
  EXPECT_EQ(CountReceived(bench.drive, kVendorDrive, 0x83), 0);
  EXPECT_FALSE(bench.device->Auth().authEnciphered);
}

TEST(RunningRevision, FromDriveMemoryPlainAndEnciphered) {
  struct Case {
    const char* name;
    EmulatedDriveConfig config;
    bool enciphered;
  };
  EmulatedDriveConfig plain;
  plain.identity.revision = "M3M3";
  plain.memory.inquiryRecordOffset = 0x1F80 + 3;  // the last place the search still covers
  const Case cases[] = {
      {"no extended identification", plain, false},
      // Count 29 < 8n + 14: the extended identification is accepted but names no revision.
      {"plain, short count", WithExtendedIdentification("P4P4", 0x00, 2, 29), false},
      {"enciphered, mode 1", WithExtendedIdentification("E5E5", 0x01, 2, 29), true},
      {"enciphered, mode 0x82", WithExtendedIdentification("E6E6", 0x82, 0, 12), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(c.config);
    EXPECT_EQ(bench.device->ReadRunningRevision(), c.config.identity.revision);
    EXPECT_EQ(bench.device->Auth().authEnciphered, c.enciphered);
    // Every case that falls through to the memory search sends 128 memory reads.
    EXPECT_EQ(CountReceived(bench.drive, kVendorDrive, 0x83), 128);
  }
}

TEST(RunningRevision, EmptyWhenNothingIsFound) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> memory;
    int reads;
  };
  std::vector<std::uint8_t> zeros(16384, 0);
  std::vector<std::uint8_t> shortMemory(512, 0x41);
  std::vector<std::uint8_t> lateRecord(16384, 0x41);
  // A record that starts past the first 8192 bytes is not searched.
  const std::array<std::uint8_t, 5> header = {0x05, 0x80, 0x00, 0x32, 0x5B};
  std::copy(header.begin(), header.end(), lateRecord.begin() + 8192);
  // The number of memory reads shows where the search stopped: after one read on leading zeros,
  // after five on memory that ends early, and after the full 128 when no record starts in range.
  const Case cases[] = {{"memory begins with zeros", zeros, 1},
                        {"memory ends early", shortMemory, 5},
                        {"record past the search area", lateRecord, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config;
    config.memory.contents = c.memory;
    Bench bench(config);
    EXPECT_EQ(bench.device->ReadRunningRevision(), "");
    EXPECT_EQ(CountReceived(bench.drive, kVendorDrive, 0x83), c.reads);
  }
}

TEST(FlashChipId, FromTheExtendedIdentificationOrTheChipCommand) {
  struct Case {
    const char* name;
    bool extended;
    std::array<std::uint8_t, 4> chipId;
    bool known;
    int chipCommands;
  };
  // A chip id from the extended identification is used without a chip command. Without an extended
  // identification, or when it holds an unset word, the chip command is sent once. If the command
  // is sent and yields nothing, no id is returned.
  const Case cases[] = {
      {"extended identification", true, {0xC2, 0x20, 0x00, 0x16}, true, 0},
      {"chip command", false, {0xEF, 0x40, 0x00, 0x16}, true, 1},
      {"unset word in the identification", true, {0xFF, 0xFF, 0x12, 0x34}, true, 1},
      {"nothing known", false, {0, 0, 0, 0}, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config;
    config.extended.present = c.extended;
    config.extended.chipId = c.chipId;
    Bench bench(config);
    const auto chipId = bench.device->ReadFlashChipIdBytes();
    EXPECT_EQ(chipId.has_value(), c.known);
    EXPECT_EQ(CountReceived(bench.drive, kVendorDrive, 0x11), c.chipCommands);
    if (c.known && chipId) {
      EXPECT_EQ(*chipId, c.chipId);
    }
  }
}

// --- Handshake -----------------------------------------------------------------------------------

TEST(RegisterHandshake, AcceptedWithTheSharedMasksRefusedWithOthers) {
  Bench matching;
  // The drive's default masks match the device's, so the handshake is accepted and counted once.
  EXPECT_TRUE(matching.device->RegisterHandshake());
  EXPECT_EQ(matching.drive.vendor().handshakesAccepted, 1);

  // Ten challenges, so that every operation is exercised with the drive's own arithmetic.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(matching.device->RegisterHandshake());
  // Ten more handshakes raise the total to 11, because each handshake is counted separately.
  EXPECT_EQ(matching.drive.vendor().handshakesAccepted, 11);

  EmulatedDriveConfig other;
  other.vendor.masks = {0x11, 0x22, 0x33, 0x44};
  Bench foreign(other);
  EXPECT_FALSE(foreign.device->RegisterHandshake());
  EXPECT_EQ(foreign.drive.vendor().handshakesRefused, 1);
  // Different masks make the drive refuse the response, and the refusal surfaces as a check
  // condition.
  EXPECT_EQ(foreign.device->commandResult().status, CommandResult::kCheckCondition);
}

TEST(RegisterHandshake, ComputesTheResponseFromSettingsWordsAndSelectors) {
  struct Case {
    const char* name;
    std::array<std::uint16_t, 6> words;
    std::uint8_t selector32;
    std::uint8_t selector33;
    std::uint8_t response34;
    std::uint8_t response35;
  };
  const Case cases[] = {
      // add, subtract, multiply, divide: ((0x1234 + 2 - 0x345) * 7) / 0x11 = 0x0627.
      {"all four operations", {0x1234, 2, 0x0345, 7, 0x11, 0}, 0x5B, 0xE0, 0x90, 0x1B},
      // 5 - 5 = 0 counts as 1; the zero word counts as 1 too: ((1 * 3) / 1) + 2 = 5.
      {"zero results and words", {5, 5, 3, 0, 2, 9}, 0x48, 0xF3, 0x96, 0x39},
      // 16-bit wrap: (1 - 2) * 0x100 + 1 + 1 = 0xFF02.
      {"wrap-around", {1, 2, 0x100, 1, 1, 1}, 0x48, 0xC3, 0x69, 0x3E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      // Six 16-bit words are written big-endian at settings offsets 0, 2, … 10. The response is
      // computed from these words.
      platform::WriteBe(bench.drive.settings, 2 * i, 2, c.words[i]);
    }
    // A drive whose challenge is fixed, and which keeps the response it is sent.
    std::vector<std::uint8_t> response;
    CommandSpec challenge;
    challenge.name = "FIXED CHALLENGE";
    challenge.match = {{1, 0x00}, {2, 0x0A}, {3, 0x00}};
    challenge.direction = platform::kDataIn;
    challenge.length = {LengthRule::Kind::kFixed, 0, 0, 128};
    // The challenge is 0xA5 throughout except the two selector bytes at 32 and 33, so only those
    // bytes and the settings words vary between cases.
    challenge.handler = [&](EmulatedDrive&, DriveCommand& command) {
      command.Reply().assign(128, 0xA5);
      command.Reply()[32] = c.selector32;
      command.Reply()[33] = c.selector33;
    };
    CommandSpec keep;
    keep.name = "KEEP RESPONSE";
    keep.match = {{1, 0x00}, {2, 0x0A}, {3, 0x01}};
    keep.direction = platform::kDataOut;
    keep.length = {LengthRule::Kind::kFixed, 0, 0, 128};
    // Keeps a copy of the 128 data-out bytes, so bytes 34 and 35 of the response can be checked
    // after the handshake.
    keep.handler = [&](EmulatedDrive&, DriveCommand& command) {
      response.assign(command.DataOut().begin(), command.DataOut().end());
    };
    bench.drive.AddCommand(0xDF, challenge);
    bench.drive.AddCommand(0xDF, keep);
    EXPECT_TRUE(bench.device->RegisterHandshake());
    ASSERT_EQ(response.size(), 128u);
    EXPECT_EQ(response[34], c.response34);
    EXPECT_EQ(response[35], c.response35);
  }
}

TEST(RegisterHandshake, SettlingSettingsReadIsRetriedOtherFailuresAreNot) {
  struct Case {
    const char* name;
    platform::SenseTriple sense;
    bool always;
    bool accepted;
    int settingsReads;
  };
  // A settings read that fails while the drive is becoming ready is retried: one failure gives 2
  // reads, and a lasting one gives 601 reads before the handshake is refused. An invalid-field
  // failure is not retried, so exactly 1 read is made.
  const Case cases[] = {
      {"becoming ready once", {0x02, 0x04, 0x01}, false, true, 2},
      {"becoming ready for ever", {0x02, 0x04, 0x01}, true, false, 601},
      {"invalid field", {0x05, 0x24, 0x00}, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultRule fault;
    fault.opcode = 0xDF;
    fault.subcode = 0x89;
    fault.sense = c.sense;
    fault.always = c.always;
    Bench bench({}, {fault});
    EXPECT_EQ(bench.device->RegisterHandshake(), c.accepted);
    EXPECT_EQ(bench.pc.passThrough.Faults(0).rules()[0].seen, c.settingsReads);
  }
}

}  // namespace
}  // namespace zerdix::device
