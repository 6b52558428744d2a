// SPDX-License-Identifier: MIT
// The flash worker's steps around the download: the start of a run, the revision check, the verify
// read-back, the post-flash steps and the power option's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {
namespace {

// The whole log of a successful W1 download with the read-back, from the chosen protocol to the
// end token; the post-flash tests expect exactly this list because steps A and B add no tokens of
// their own.
const std::vector<std::string> kW1Tokens = {"R3",        "BW",   "W1",        "W1:W1",
                                            "W1:W1:W=1", "ER=0", "E_OF_PAR=1"};

// Drops the end token from the standard list and appends `tail`, so the tail must bring its own
// end token: {"KP=1", "E_OF_PAR=1"} gives R3, BW, W1, W1:W1, W1:W1:W=1, ER=0, KP=1, E_OF_PAR=1.
std::vector<std::string> W1TokensThen(std::vector<std::string> tail) {
  std::vector<std::string> tokens(kW1Tokens.begin(), kW1Tokens.end() - 1);
  tokens.insert(tokens.end(), tail.begin(), tail.end());
  return tokens;
}

// The defaults give a rule with occurrence 1 and `always` set; the power-option case passes
// occurrence 3 with `always` false to fail only its third setting write.
FaultRule Fault(std::uint8_t opcode, std::uint8_t subcode, int occurrence = 1, bool always = true) {
  FaultRule rule;
  rule.opcode = opcode;
  rule.subcode = subcode;
  rule.occurrence = occurrence;
  rule.always = always;
  return rule;
}

// The WRITE SETTING BYTE commands the drive received, as (address, value).
std::vector<std::pair<int, int>> SettingWrites(const EmulatedDrive& drive) {
  std::vector<std::pair<int, int>> writes;
  for (const auto& command : drive.history()) {
    if (command.cdb[0] == data::kOpcodeVendorDrive &&
        command.cdb[1] == data::kDriveWriteSettingByte) {
      // The setting address is taken big-endian from CDB bytes 7 and 8, and the value from byte 9;
      // bytes 0x01, 0xD0 and 'M' give (0x1D0, 'M'), the first DVD-ROM entry below.
      writes.emplace_back((command.cdb[7] << 8) | command.cdb[8], command.cdb[9]);
    }
  }
  return writes;
}

// READ BUFFER commands of buffer 0xF0 (the drive's flash) the drive received.
int FlashReads(const EmulatedDrive& drive) {
  // The revision and verify tests expect zero here, which shows that the verify read-back never
  // started.
  return static_cast<int>(std::count_if(
      drive.history().begin(), drive.history().end(),
      [](const auto& command) { return command.cdb[0] == 0x3C && command.cdb[2] == 0xF0; }));
}

// An enciphering drive whose authenticated bank lies inside a 256 KiB image.
EmulatedDriveConfig EncipheringDrive() {
  // Uses the row-5 chip with no download flags and the enciphered mode byte.
  EmulatedDriveConfig config = ExtendedDrive(kRow5Chip, 0, kEncipheredMode);
  config.extended.bankDivisor = 4;  // (0xBF + 0xD7) mod 4 = bank 2
  return config;
}

// --- The start of a run ---------------------------------------------------------------------

TEST(ParserStart, ADriveTheSessionGaveUpOnIsLeftAsItIs) {
  WorkerBench bench;
  WorkerDrive& d = bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x40000));
  d.record.skipRun = true;
  // Prepare must run first so that d.device exists when it is marked; Run calls Prepare again, but
  // that call skips prepared drives, so the mark and the copy stay as set here.
  bench.Prepare();
  d.device->WorkerResult().SetFlashResult(kFlashFailed);  // the session's mark

  EXPECT_EQ(bench.Run(), kFlashFailed);
  EXPECT_TRUE(bench.LogLines().empty());
  EXPECT_TRUE(d.drive->history().empty());
  // Even a run that does nothing still calls the completion handler.
  EXPECT_TRUE(d.handlerCalled);
}

TEST(ParserStart, TheLowLevelPathsAreChosenButEndAsFailuresWithoutTouchingTheDrive) {
  struct PathCase {
    const char* name;
    bool kernelDriver;
    bool portIo;
    Parser::Path path;
    std::vector<std::string> tokens;
  };
  // The second case sets both flags and still expects the kernel-driver path, so that path is
  // checked before port I/O.
  const std::vector<PathCase> cases = {
      {"kernel driver", true, false, Parser::Path::kKernelDriver, {"R3", "KD:NA=1", "E_OF_PAR=1"}},
      {"kernel driver wins over port I/O",
       true,
       true,
       Parser::Path::kKernelDriver,
       {"R3", "KD:NA=1", "E_OF_PAR=1"}},
      {"port I/O", false, true, Parser::Path::kPortIo, {"R3", "PIO:NA=1", "E_OF_PAR=1"}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench;
    WorkerDrive& d = bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x40000));
    d.record.useKernelDriverPath = c.kernelDriver;
    d.record.usePortIoPath = c.portIo;

    const int result = bench.Run();
    // Besides the specific code, the result must also be nonzero, so that it counts as a failure.
    EXPECT_NE(result, 0);
    EXPECT_EQ(result, kEngineUnavailable);
    EXPECT_EQ(d.worker->EnginePath(), c.path);
    EXPECT_EQ(bench.LogLines(), c.tokens);
    // Prepare cleared the history after opening the drive, so any command found here was sent by
    // the worker.
    EXPECT_TRUE(d.drive->history().empty());
  }
}

TEST(ParserStart, AScrambledImageWithoutItsTableIsNeverSent) {
  WorkerBench bench;
  WorkerDrive& d = bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x40000));
  // Prepare still scrambles the copy with the bench's table; only the worker is left without one,
  // and it stops after R3 without sending anything.
  d.record.scrambleTable = nullptr;

  EXPECT_EQ(bench.Run(), kFlashFailed);
  EXPECT_EQ(bench.LogLines(), (std::vector<std::string>{"R3", "ER=1", "E_OF_PAR=1"}));
  EXPECT_TRUE(d.drive->history().empty());
}

TEST(ParserStart, AnImageFromAFileIsSentAsItIs) {
  // Neither scrambled in the package nor unscrambled by the worker.
  WorkerBench bench;
  WorkerDrive& d = bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x40000));
  // imageFromFile is one of the unscramble conditions, so Prepare leaves the copy as it is, and
  // the whole original must then appear at flash address 0.
  d.record.imageFromFile = true;
  EXPECT_EQ(bench.Run(), kFlashSucceeded);
  EXPECT_TRUE(bench.FlashHolds(0, 0, d.original));
}

TEST(ParserStart, TrayCyclesAreRunAfterTheDownload) {
  // Zero checks that no tray command is sent unless cycles are asked for; three checks that each
  // cycle is one eject and one load.
  for (const int cycles : {0, 3}) {
    SCOPED_TRACE(cycles);
    WorkerBench bench;
    WorkerDrive& d = bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x40000));
    d.record.trayCycles = cycles;
    EXPECT_EQ(bench.Run(), kFlashSucceeded);
    int ejects = 0;
    int loads = 0;
    for (const auto& command : d.drive->history()) {
      // 0x1B is START STOP UNIT; CDB byte 4 is 0x02 for an eject and 0x03 for a load.
      if (command.cdb[0] != 0x1B) continue;
      ejects += command.cdb[4] == 0x02;
      loads += command.cdb[4] == 0x03;
    }
    EXPECT_EQ(ejects, cycles);
    EXPECT_EQ(loads, cycles);
  }
}

// --- The revision check ---------------------------------------------------------------------

TEST(ParserRevision, ADriveNotShowingTheNewRevisionFailsWithoutTheFurtherSteps) {
  struct RevisionCase {
    const char* name;
    std::function<void(WorkerDrive&)> arrange;
  };
  const std::vector<RevisionCase> cases = {
      {"the drive keeps running its old firmware",
       [](WorkerDrive& d) { d.drive->config().readiness.restartsAfterDownload = false; }},
      {"the package names another revision",
       [](WorkerDrive& d) { d.record.expectedRevision = "2.01"; }},
      {"the drive no longer identifies itself",
       [](WorkerDrive& d) { d.drive->config().identity.blankInquiries = 1000; }},
  };
  for (const RevisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench;
    WorkerDrive& d = bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x40000));
    d.record.powerOption = true;
    d.record.postFlashResetB = true;
    // Each arrangement is applied after Prepare has opened the drive, so only the worker's
    // commands meet it.
    bench.Prepare();
    c.arrange(d);

    EXPECT_EQ(bench.Run(), kFlashFailed);
    // No end token; neither the verify, the reset nor the settings ran.
    EXPECT_EQ(bench.LogLines(),
              (std::vector<std::string>{"R3", "BW", "W1", "W1:W1", "W1:W1:W=1", "ER=0"}));
    EXPECT_EQ(FlashReads(*d.drive), 0);
    // 0x0A is the vendor subcommand of post-flash step B's reset; a zero count means the reset was
    // never sent.
    EXPECT_EQ(bench.Received(0, data::kOpcodeVendorDrive, 0x0A), 0);
    EXPECT_EQ(bench.Received(0, data::kOpcodeVendorDrive, data::kDriveSettingsWriteBegin), 0);
  }
}

// A drive that comes up with its identification still blank is asked again after a pause, not
// back to back, and passes once it identifies itself.
TEST(ParserRevision, IdentificationRetriesArePaced) {
  WorkerBench bench;
  WorkerDrive& d = bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x40000));
  bench.Prepare();
  d.drive->config().identity.blankInquiries = 3;  // after its restart with the new firmware
  EXPECT_EQ(bench.Run(), kFlashSucceeded);
  int retries = 0;
  const auto& history = d.drive->history();
  // Counts adjacent pairs of standard INQUIRYs (allocation length 96, control byte 0); with 3
  // blank answers, the drive is asked 3 extra times in a row, and each gap must be at least the
  // retry pause.
  for (std::size_t i = 1; i < history.size(); ++i) {
    const auto standardInquiry = [](const sim::ReceivedCommand& c) {
      return c.cdb[0] == 0x12 && c.cdb[4] == 96 && c.cdb[5] == 0;
    };
    if (!standardInquiry(history[i]) || !standardInquiry(history[i - 1])) continue;
    ++retries;
    // The pause in milliseconds is widened to 64 bits before the multiplication by 1,000,000, so
    // the nanosecond product cannot overflow an int.
    EXPECT_GE(history[i].atNs - history[i - 1].atNs,
              std::int64_t{device::AtapiDevice::kIdentifyRetryPauseMs} * 1'000'000)
        << "command " << i;
  }
  EXPECT_EQ(retries, 3);
}

TEST(ParserRevision, LongRevisionsCompareTheExtendedRevisionTrimmedAndUpperCased) {
  WorkerBench bench;
  EmulatedDriveConfig config = ExtendedDrive();
  // Trailing spaces and a lowercase letter here, a leading space and an uppercase letter in the
  // expected value: the run passes only if both sides are trimmed and upper-cased before they are
  // compared.
  config.identity.extendedVersion = "2.00a  ";
  WorkerDrive& d = bench.Add(config, MakeImage(img::SyntheticKind::kW1, 0x40000));
  // Set before Prepare, which builds a device only when d.device is null; drive index 0, because
  // this is the bench's first drive.
  d.device = std::make_unique<device::AtapiDevice>(
      device::AtapiEnvironment{bench.passThrough, bench.system, bench.clock,
                               platform::NoMessages()},
      device::AtapiDevice::kExtendedRevisionMode);
  ASSERT_TRUE(d.device->OpenDrive(0));
  d.record.longRevisions = true;
  d.record.expectedRevision = " 2.00A";
  bench.Prepare();  // keeps the extended-revision device, puts the image copy in place
  EXPECT_EQ(bench.Run(), kFlashSucceeded);
}

// --- The verify read-back ---------------------------------------------------------------------

struct VerifyCase {
  const char* name;
  std::function<EmulatedDriveConfig()> config;
  img::SyntheticKind kind;
  std::size_t sizeBytes;
  std::vector<FaultRule> faults;
  // Flash bytes that lose their value when the drive restarts with its new firmware.
  std::vector<std::size_t> badCells;
  bool memoryHoldsImage;  // drive memory mirrors the image (drives without buffer 0xF0)
  int result;
};

// The flash starts filled with 0x3C instead of erased, so the bytes the drive keeps in the listed
// ranges differ from the image, and the verify must excuse exactly those.
EmulatedDriveConfig DriveKeeping(std::vector<sim::RangeRecord> ranges,
                                 bool enciphered = false) {
  EmulatedDriveConfig config = enciphered ? EncipheringDrive() : ExtendedDrive();
  config.flash.contents.assign(kMiB, 0x3C);
  config.extended.ranges = std::move(ranges);
  return config;
}

TEST(ParserVerify, OnlyTheDrivesOwnRangesMayDifferFromTheImage) {
  const std::vector<VerifyCase> cases = {
      {"a bad flash cell",
       [] { return ExtendedDrive(); },
       img::SyntheticKind::kW1,
       0x40000,
       {},
       {0x23456},
       false,
       kVerifyMismatch},
      {"a bad flash cell on an enciphering drive",
       [] { return EncipheringDrive(); },
       img::SyntheticKind::kW1,
       0x40000,
       {},
       {0x20010},
       false,
       kVerifyMismatch},
      {"the drive's serial number and settings kept",
       [] {
         return DriveKeeping({{1, 0x1000, 0x10FF}, {4, 0x8000, 0x807F}}, true);
       },
       img::SyntheticKind::kW1,
       0x40000,
       {},
       {},
       false,
       kFlashSucceeded},
      {"a bad cell after a kept byte in the same unit",
       [] {
         // Only the bytes in the range are excused, not the whole unit that holds them: the bad
         // cell 0x1050 still fails the verify.
         return DriveKeeping({{1, 0x1000, 0x1003}});
       },
       img::SyntheticKind::kW1,
       0x40000,
       {},
       {0x1050},
       false,
       kVerifyMismatch},
      {"a kept range of a kind the drive does not keep",
       [] {
         // A range of a kind the drive does not keep excuses nothing, so a bad cell inside it is
         // still a mismatch.
         return DriveKeeping({{7, 0x1000, 0x10FF}});
       },
       img::SyntheticKind::kW1,
       0x40000,
       {},
       {0x1010},
       false,
       kVerifyMismatch},
      {"an image ending in a short unit",
       [] { return ExtendedDrive(); },
       img::SyntheticKind::kW1,
       0x40000 + 100,
       {},
       {},
       false,
       kFlashSucceeded},
      {"a bad cell in the image's short last unit",
       [] { return ExtendedDrive(); },
       img::SyntheticKind::kW1,
       0x40000 + 100,
       {},
       {0x40000 + 99},
       false,
       kVerifyMismatch},
      {"read through drive memory",
       [] {
         // The chip cannot be read, and the fault rule on 0x3C stops the read-back through buffer
         // 0xF0, so the verify reads drive memory instead, which holds the image.
         EmulatedDriveConfig config = PlainDrive(kUnreadableChip);
         config.memory.contents = MakeImage(img::SyntheticKind::kTwoBank);
         return config;
       },
       img::SyntheticKind::kTwoBank,
       0,
       {Fault(0x3C, 0x01)},
       {},
       true,
       kFlashSucceeded},
      {"drive memory differing from the image",
       [] {
         EmulatedDriveConfig config = PlainDrive(kUnreadableChip);
         config.memory.contents = MakeImage(img::SyntheticKind::kTwoBank);
         // One flipped bit at 0x1ABCD, in memory only: the flash is right, yet the verify compares
         // memory and must report a mismatch.
         config.memory.contents[0x1ABCD] ^= 0x40;
         return config;
       },
       img::SyntheticKind::kTwoBank,
       0,
       {Fault(0x3C, 0x01)},
       {},
       true,
       kVerifyMismatch},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench;
    WorkerDrive& d = bench.Add(c.config(), MakeImage(c.kind, c.sizeBytes), c.faults);
    d.record.postFlashResetB = true;
    d.record.powerOption = true;
    for (const std::size_t cell : c.badCells) {
      // Each bad cell flips bit 3 when the drive restarts, so the download itself succeeds and
      // only the read-back after the self-restart can see the damage.
      d.drive->AddResetHandler([cell](EmulatedDrive& drive) { drive.flash[cell] ^= 0x08; });
    }

    const int result = bench.Run();
    EXPECT_EQ(result, c.result);
    const std::vector<std::string> lines = bench.LogLines();
    ASSERT_FALSE(lines.empty());
    if (c.result == kVerifyMismatch) {
      // The verify ends the run: no end token, no reset, no settings.
      EXPECT_EQ(lines.back(), "ER=0");
      EXPECT_EQ(bench.Received(0, data::kOpcodeVendorDrive, 0x0A), 0);
      EXPECT_EQ(bench.Received(0, data::kOpcodeVendorDrive, data::kDriveSettingsWriteBegin), 0);
    } else {
      EXPECT_EQ(lines.back(), "E_OF_PAR=1");
    }
    // Set only in the memory cases, whose 131,072-byte images go past 64 KiB; an offset such as
    // 0x1ABCD needs a high byte of 1.
    if (c.memoryHoldsImage) {
      // Units past 64 KiB were addressed with the high byte in CDB byte 6.
      int high = 0;
      for (const auto& command : d.drive->history()) {
        high += command.cdb[0] == data::kOpcodeVendorDrive &&
                command.cdb[1] == data::kDriveReadMemory && command.cdb[6] == 1;
      }
      EXPECT_GT(high, 0);
    }
  }
}

// --- The post-flash steps ---------------------------------------------------------------------

TEST(ParserPostFlash, StepAWritesItsMarkerAtTheDriveClassBase) {
  struct ClassCase {
    const char* name;
    std::vector<std::uint16_t> profiles;
    std::vector<std::pair<int, int>> writes;
  };
  // The DVD-ROM base is 0x1D0, and that class also writes zeros at 60 to 63 and 0x99 at 53; the
  // writer case lists 0x0011 before 0x0010 and gets base 0x3D0.
  const std::vector<std::pair<int, int>> kDvdRom = {{0x1D0, 'M'}, {0x1D1, 'T'}, {0x1D2, 'B'},
                                                    {0x1D3, 'F'}, {60, 0},      {61, 0},
                                                    {62, 0},      {63, 0},      {53, 0x99}};
  const std::vector<ClassCase> cases = {
      {"CD-ROM", {0x0008}, {{0, 'M'}, {1, 'T'}, {2, 'B'}, {3, 'F'}}},
      {"DVD-ROM", {0x0010, 0x0008}, kDvdRom},
      {"DVD writer",
       {0x0011, 0x0010, 0x0009, 0x000A},
       {{0x3D0, 'M'}, {0x3D1, 'T'}, {0x3D2, 'B'}, {0x3D3, 'F'}}},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench;
    EmulatedDriveConfig config = ExtendedDrive();
    config.capabilities.profiles = c.profiles;
    WorkerDrive& d = bench.Add(config, MakeImage(img::SyntheticKind::kW1, 0x40000));
    d.record.postFlashResetA = true;

    // The drive refuses writes outside a settings write; the step does not look at results.
    EXPECT_EQ(bench.Run(), kFlashSucceeded);
    EXPECT_EQ(SettingWrites(*d.drive), c.writes);
    // The key-exchange subcommand is counted as the end of the settings write, and it is sent
    // exactly once.
    EXPECT_EQ(bench.Received(0, data::kOpcodeVendorDrive, data::kDriveKeyExchange), 1)
        << "one settings-write end";
    EXPECT_EQ(bench.LogLines(), kW1Tokens);
  }
}

TEST(ParserPostFlash, StepBResetsTheDriveAndAFailedResetIsAFailure) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    WorkerBench bench;
    std::vector<FaultRule> faults;
    // The fault targets the reset subcommand 0x0A, so the refused run fails even though the
    // download and the verify passed.
    if (refused) faults.push_back(Fault(data::kOpcodeVendorDrive, 0x0A));
    WorkerDrive& d =
        bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x40000), faults);
    d.record.postFlashResetB = true;

    EXPECT_EQ(bench.Run(), refused ? kFlashFailed : kFlashSucceeded);
    EXPECT_EQ(bench.LogLines(), kW1Tokens);
    const platform::Cdb expected{0xDF, 0x0A, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0x5A, 0xA5};
    int sent = 0;
    // The whole CDB must match, byte for byte.
    for (const auto& command : d.drive->history()) sent += command.cdb == expected;
    EXPECT_EQ(sent, refused ? 0 : 1);  // a refused one never reached the drive
    // One restart comes from the download itself, and the second from an accepted reset.
    EXPECT_EQ(d.drive->readiness().selfRestarts, refused ? 1 : 2);
  }
}

// --- The power option ---------------------------------------------------------------------

TEST(ParserPowerOption, SettingsAreWrittenAndEveryRefusalHasItsCode) {
  struct PowerCase {
    const char* name;
    std::function<void(EmulatedDriveConfig&)> arrange;
    std::vector<FaultRule> faults;
    int result;
    std::vector<std::string> tail;
    bool settingsWritten;
  };
  const std::vector<PowerCase> cases = {
      {"accepted", nullptr, {}, kFlashSucceeded, {"KP=1", "E_OF_PAR=1"}, true},
      {"settings write refused",
       [](EmulatedDriveConfig& config) { config.vendor.settingsWritable = false; },
       {},
       kSettingsWriteRefused,
       {"KP=0", "E_OF_PAR=1"},
       false},
      {"third write failed",
       nullptr,
       {Fault(data::kOpcodeVendorDrive, data::kDriveWriteSettingByte, 3, false)},
       kSettingsWriteFailed,
       {"KP_E2=0", "KP=1", "E_OF_PAR=1"},
       false},
      {"settings-write end failed (and the handshake, same opcode)",
       nullptr,
       {Fault(data::kOpcodeVendorDrive, data::kDriveKeyExchange)},
       kSettingsWriteFailed,
       {"KP_E2=0", "KP_REG=0", "KP=1", "E_OF_PAR=1"},
       false},
      {"handshake refused",
       [](EmulatedDriveConfig& config) { config.vendor.masks.resultLow ^= 0xFF; },
       {},
       kFlashSucceeded,
       {"KP_REG=0", "KP=1", "E_OF_PAR=1"},
       true},
  };
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench;
    EmulatedDriveConfig config = ExtendedDrive();
    if (c.arrange) c.arrange(config);
    WorkerDrive& d = bench.Add(config, MakeImage(img::SyntheticKind::kW1, 0x40000), c.faults);
    d.record.powerOption = true;

    EXPECT_EQ(bench.Run(), c.result);
    EXPECT_EQ(bench.LogLines(), W1TokensThen(c.tail));
    const auto& settings = d.drive->settings;
    // The settings count as written only with exactly one commit, 0xFF at all eight addresses and
    // 0x7F at 0x1AC; every failure case leaves at least one of these unmet.
    bool written = d.drive->vendor().settingsCommits == 1;
    for (const std::size_t address : {0x1CC8, 0x1CC9, 0x1CCA, 0x1CCB, 0x1A8, 0x1A9, 0x1AA, 0x1AB}) {
      written = written && settings[address] == 0xFF;
    }
    written = written && settings[0x1AC] == 0x7F;
    EXPECT_EQ(written, c.settingsWritten);
    // When the drive refuses to start the settings write, not a single setting byte may be sent.
    if (c.result == kSettingsWriteRefused) {
      EXPECT_TRUE(SettingWrites(*d.drive).empty());
    }
  }
}

TEST(ParserPowerOption, ASignedPackageShakesHandsAfterTheStandardDownload) {
  WorkerBench bench;
  WorkerDrive& d = bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x40000));
  // The signature flag adds a handshake after the standard download; the drive must accept exactly
  // one.
  d.record.signatureFlag = true;
  EXPECT_EQ(bench.Run(), kFlashSucceeded);
  EXPECT_EQ(d.drive->vendor().handshakesAccepted, 1);
}

}  // namespace
}  // namespace zerdix::app::testing
