// SPDX-License-Identifier: MIT
// The serial-flash engine on the emulated PC: whole updates per chip family, the failure codes of
// every fault, and the engine's SPI command sequence read off the chip itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "FlashCheck.h"
#include "PortIoTestSupport.h"

namespace zerdix::portio_test {
namespace {

TEST(SerialDriverFlash, EveryFamilyEndsEqualToTheImageWithThePreservedAreaKept) {
  const FlashCase cases[] = {
      {"family 1: ST M25P40 (RES signature)", 13, SpiFamily::kGeneric},
      {"family 2: SST 25VF040 (byte auto-increment)", 12, SpiFamily::kSst},
      {"family 2: SST 25VF040B (word auto-increment)", 22, SpiFamily::kSst},
      {"family 6: Winbond", 21, SpiFamily::kWinbond},
      {"family 8: PMC (RDID ABh)", 15, SpiFamily::kPmc},
      {"family 9: Macronix", 19, SpiFamily::kMacronix},
  };
  for (const FlashCase& c : cases) FlashAndCheck(c, false);
}

TEST(SerialDriverFlash, WithoutPreservingTheWholeChipIsTheImage) {
  FlashAndCheck({"family 8, 128 KiB", 0, SpiFamily::kPmc}, true);
  FlashAndCheck({"family 1, 128 KiB", 2, SpiFamily::kGeneric}, true);
}

TEST(SerialDriverFlash, APreservedAreaPastTheChipsEndIsDropped) {
  // Capabilities of type 12: the area 1E0000h + 128 KiB, far past a 512 KiB chip.
  Rig rig(OneDrive(R"({"row": 15})", "{}",
                   R"({"capabilities": {"readCapabilities": "0x3B", "writeCapabilities": "0x33"}})"));
  ASSERT_TRUE(rig.Start());
  SpiFlashChip* chip = rig.machine->Chip(0x1F0, 0);
  chip->keepLog = false;
  const std::vector<std::uint8_t> image = Pattern(chip->contents.size(), 6);
  rig.driver->SetImage(image);
  ASSERT_TRUE(rig.driver->RunFlash(false));
  EXPECT_EQ(rig.driver->DriveType(), 12);
  EXPECT_EQ(rig.driver->PreservedArea(), SkipArea{});
  EXPECT_TRUE(chip->contents == image);
}

TEST(SerialDriverFlash, AShortImageIsPaddedAndCheckedToItsEnd) {
  Rig rig(OneDrive(R"({"row": 0})"));
  ASSERT_TRUE(rig.Start());
  SpiFlashChip* chip = rig.machine->Chip(0x1F0, 0);
  chip->contents = Pattern(chip->contents.size(), 1);
  const std::vector<std::uint8_t> image = Pattern(1000, 3);  // not a multiple of 256
  rig.driver->SetImage(image);
  ASSERT_TRUE(rig.driver->RunFlash(true));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip->contents.begin()));
  EXPECT_TRUE(std::all_of(chip->contents.begin() + 1000, chip->contents.end(),
                          [](std::uint8_t b) { return b == 0xFF; }));
}

// ---- failures ----

struct FaultCase {
  const char* name;
  std::string scenario;
  std::int32_t code;
  bool chipUntouched;
  std::function<void(Rig&)> arrange;
  bool leavesFlashMode = true;
};

TEST(SerialDriverFaults, EveryFaultEndsInItsFailureCodeNeverInSuccess) {
  const std::string pmc = R"({"row": 0})";
  const FaultCase cases[] = {
      {"the drive never enters flash mode", OneDrive(pmc, R"({"refuseEntry": true})"),
       kSerialFlashNoFlashMode, true, {}},
      {"flash mode without the low-level unlock (a drive that times out on it)",
       OneDrive(pmc, "{}", R"({"faults": [{"opcode": "0xDF", "repeat": "always", "timeout": true}]})"),
       kSerialFlashNoFlashMode, true, {}},
      {"flash mode status 71h: neither bridge kind", OneDrive(pmc, R"({"entryStatus": "0x71"})"),
       kSerialFlashNoChip, true, {}},
      // Its status no longer shows flash mode, so the engine has no way to leave it.
      {"the bridge never becomes ready", OneDrive(pmc, R"({"neverReady": true})"),
       kSerialFlashNoChip, true, {}, false},
      {"no chip on the bus", OneDrive(R"({"row": 0, "faults": {"absent": true}})"),
       kSerialFlashNoChip, true, {}},
      {"a chip the table does not know",
       OneDrive(R"({"row": 0, "ids": {"0x90": {"addressBytes": 3, "bytes": "9D 01"}}})"),
       kSerialFlashNoChip, true, {}},
      {"an Atmel chip cannot be erased", OneDrive(R"({"row": 4})"), kSerialFlashEraseFailed,
       true, {}},
      {"the status register stays busy after the erase",
       OneDrive(R"({"row": 0, "faults": {"stuckBusy": true}})"), kSerialFlashVerifyFailed, false,
       {}},
      {"power lost during the erase",
       OneDrive(R"({"row": 0, "faults": {"powerLossDuringErase": true}})"),
       kSerialFlashVerifyFailed, false, {}},
      {"the backup cannot be saved", OneDrive(pmc), kSerialFlashEraseFailed, true,
       [](Rig& rig) { rig.files.Refuse("logs\\portio-backup-9D7C.bin"); }},
      {"an image larger than the chip", OneDrive(pmc), kSerialFlashEraseFailed, true,
       [](Rig& rig) {
         static const std::vector<std::uint8_t> big = Pattern(0x20100, 5);
         rig.driver->SetImage(big);
       }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.scenario);
    ASSERT_TRUE(rig.Start());
    ASSERT_EQ(rig.driver->DeviceCount(), 1);
    SpiFlashChip* chip = rig.machine->Chip(0x1F0, 0);
    chip->keepLog = false;
    chip->contents = Pattern(chip->contents.size(), 1);
    const std::vector<std::uint8_t> old = chip->contents;
    const std::vector<std::uint8_t> image = Pattern(old.size(), 2);
    rig.driver->SetImage(image);
    if (c.arrange) c.arrange(rig);
    EXPECT_FALSE(rig.driver->RunFlash(true));
    EXPECT_EQ(rig.driver->ResultCode(), c.code);
    if (c.chipUntouched) {
      EXPECT_TRUE(chip->contents == old);
      EXPECT_EQ(chip->erases, 0);
    }
    EXPECT_EQ(rig.machine->Device(0x1F0, 0)->InFlashMode(), !c.leavesFlashMode);
  }
}

// Register reads that time out part-way through the chip: in the backup's first read, in its
// second read (the comparison pass), or in the preserved area that is written back after the
// erase. Each stops the run before the first erase; no backup is logged as good.
TEST(SerialDriverFaults, ABackupThatCannotBeReadFaithfullyStopsBeforeTheErase) {
  struct Case {
    const char* name;
    std::uint64_t from;  // counted from the first register read of the run
    bool preserve;
    const char* logLine;
  };
  // The chip of row 0 holds 128 KiB, one register read per byte; identification and the status
  // reads before the backup take far fewer than 4096 reads.
  constexpr std::uint64_t kChip = 0x20000;
  const Case cases[] = {
      {"first read of the backup", 4096 + 40000, false, "PIO:BACKUP=UNREADABLE"},
      {"second read of the backup", 4096 + kChip + 40000, false, "PIO:BACKUP=UNREADABLE"},
      {"the preserved area", 4096, true, "PIO:PRESERVED=UNREADABLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stall =
        R"({"readTimeouts": {"from": )" + std::to_string(c.from) + R"(, "count": 3}})";
    // With a 128 KiB image the engine keeps 4 KiB at 2000h: read twice before the backup.
    Rig rig(OneDrive(R"({"row": 0})", stall));
    ASSERT_TRUE(rig.Start());
    SpiFlashChip* chip = rig.machine->Chip(0x1F0, 0);
    chip->keepLog = false;
    chip->contents = Pattern(chip->contents.size(), 1);
    ASSERT_EQ(chip->contents.size(), kChip);
    const std::vector<std::uint8_t> old = chip->contents;
    const std::vector<std::uint8_t> image = Pattern(old.size(), 2);
    rig.driver->SetImage(image);
    EXPECT_FALSE(rig.driver->RunFlash(!c.preserve));
    EXPECT_EQ(rig.driver->ResultCode(), kSerialFlashEraseFailed);
    EXPECT_EQ(chip->erases, 0);
    EXPECT_TRUE(chip->contents == old);
    EXPECT_NE(std::find(rig.log.begin(), rig.log.end(), c.logLine), rig.log.end());
    for (const std::string& line : rig.log) EXPECT_EQ(line.find("SHA-256"), std::string::npos);
  }
  // Without the stall the same run backs up, logs the digest and writes.
  Rig good(OneDrive(R"({"row": 0})"));
  ASSERT_TRUE(good.Start());
  good.machine->Chip(0x1F0, 0)->keepLog = false;
  const std::vector<std::uint8_t> image = Pattern(kChip, 2);
  good.driver->SetImage(image);
  EXPECT_TRUE(good.driver->RunFlash(true));
  EXPECT_EQ(good.log.size(), 1u);
}

TEST(SerialDriverFaults, NoCurrentDeviceIsCodeTwo) {
  Rig rig(R"({"channels": []})");
  ASSERT_TRUE(rig.Start());
  EXPECT_EQ(rig.driver->DeviceCount(), 0);
  EXPECT_FALSE(rig.driver->RunFlash(true));
  EXPECT_EQ(rig.driver->ResultCode(), kSerialFlashNoDevice);
}

// ---- the command sequence on the SPI bus ----

struct SequenceCase {
  const char* name;
  std::size_t row;
  std::vector<std::string> identify;  // up to the matching attempt
  std::vector<std::string> erase;     // from the end of the backup to the first program
  enum class Program { kPage, kSstByte, kSstWord } program;
};

std::vector<std::string> SectorErase(std::uint8_t opcode, std::uint32_t step, std::uint32_t size) {
  std::vector<std::string> out;
  char op[4];
  std::snprintf(op, sizeof op, "%02X", opcode);
  for (std::uint32_t a = 0; a < size; a += step) {
    out.insert(out.end(), {"06", "05 r1*", std::string(op) + " " + Address(a), "05 r1*"});
  }
  return out;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SerialDriverSequence, EachFamilySendsItsCommandsByteForByte) {
  const std::vector<std::string> writeDisable{"04"};
  const SequenceCase cases[] = {
      {"family 1 (M25P-like, 128 KiB, 32 KiB sectors)", 2,
       {"04", "90 00 00 00 r5", "AB 00 00 00 r5"},
       Join({"06", "01 00", "05 r1*"}, SectorErase(0xD8, 0x8000, 0x20000)),
       SequenceCase::Program::kPage},
      {"family 2 (SST 25LF010, byte auto-increment)", 1, {"04", "90 00 00 00 r5"},
       {"50", "01 00", "05 r1*", "50", "01 00", "05 r1*", "06", "05 r1*", "60", "05 r1*"},
       SequenceCase::Program::kSstByte},
      {"family 2 (SST 25VF040B, word auto-increment)", 22, {"04", "90 00 00 00 r5"},
       {"50", "01 00", "05 r1*", "50", "01 00", "05 r1*", "06", "05 r1*", "60", "05 r1*"},
       SequenceCase::Program::kSstWord},
      {"family 6 (Winbond, 256 KiB)", 9, {"04", "90 00 00 00 r5"},
       {"05 r1*", "06", "01 00", "05 r1*", "06", "05 r1*", "C7", "05 r1*"},
       SequenceCase::Program::kPage},
      {"family 8 (PMC, 128 KiB)", 0, {"04", "90 00 00 00 r5", "AB 00 00 00 r5"},
       {"05 r1*", "06", "01 00", "05 r1*", "06", "05 r1*", "C7", "05 r1*"},
       SequenceCase::Program::kPage},
      // Macronix has no enable-write-status command: the buffer still holds READ STATUS, which
      // goes out as a one-byte transaction, and the status write after it lacks a write enable.
      {"family 9 (Macronix, 256 KiB)", 8, {"04", "90 00 00 00 r5"},
       {"06", "01 00", "05 r1*", "05", "01 00", "05 r1*", "06", "05 r1*", "C7", "05 r1*"},
       SequenceCase::Program::kPage},
      {"family 7 (Spansion, 2 MiB, 64 KiB sectors)", 28,
       {"04", "90 00 00 00 r5", "AB 00 00 00 r5", "15 00 00 00 r5", "9F 00 00 00 r5", "90 r4",
        "AB r4", "15 r4", "9F r4"},
       SectorErase(0xD8, 0x10000, 0x200000), SequenceCase::Program::kPage},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(OneDrive(R"({"row": )" + std::to_string(c.row) + "}"));
    ASSERT_TRUE(rig.Start());
    SpiFlashChip* chip = rig.machine->Chip(0x1F0, 0);
    const std::uint32_t size = static_cast<std::uint32_t>(chip->contents.size());
    const std::vector<std::uint8_t> image = Pattern(size, 7);
    rig.driver->SetImage(image);
    ASSERT_TRUE(rig.driver->RunFlash(true));
    const std::vector<std::string> tokens = Tokens(chip->transactions());

    std::vector<std::string> expected = c.identify;
    const bool sst = c.program != SequenceCase::Program::kPage;
    // The backup: the whole chip, chunk by chunk (FAST READ with its dummy byte on SST parts),
    // read twice to be compared.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::uint32_t a = 0; a < size; a += 256) {
        expected.push_back((sst ? "0B " : "03 ") + Address(a) + (sst ? " r257" : " r256"));
      }
    }
    expected = Join(expected, c.erase);
    for (std::uint32_t a = 0; a < size; a += 256) {
      expected.insert(expected.end(), {"06", "05 r1*"});
      switch (c.program) {
        case SequenceCase::Program::kPage:
          expected.insert(expected.end(), {"02 " + Address(a) + " +256", "05 r1*",
                                           "03 " + Address(a) + " r256"});
          break;
        case SequenceCase::Program::kSstByte:
          expected.push_back("AF " + Address(a) + " +1");
          expected.insert(expected.end(), 255, "AF +1");
          expected.insert(expected.end(), {"04", "05 r1*", "0B " + Address(a) + " r260"});
          break;
        case SequenceCase::Program::kSstWord:
          expected.push_back("AD " + Address(a) + " +2");
          expected.insert(expected.end(), 127, "AD +2");
          expected.insert(expected.end(), {"04", "05 r1*", "0B " + Address(a) + " r260"});
          break;
      }
    }
    ASSERT_EQ(tokens.size(), expected.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      ASSERT_EQ(tokens[i], expected[i]) << "transaction " << i;
    }
    EXPECT_TRUE(chip->contents == image);
  }
}

}  // namespace
}  // namespace zerdix::portio_test
