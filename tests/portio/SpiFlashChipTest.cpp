// SPDX-License-Identifier: MIT
// The SPI chip model keeps the data-sheet rules an engine can get wrong: a missing write enable,
// erase or unprotect, a command sent while the chip is busy, a page overrun, a wrong read layout.
#include <gtest/gtest.h>

#include "sim/SpiFlashChip.h"
#include "sim/VirtualClock.h"

namespace zerdix::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Pairs a chip built from one table row with its own virtual clock; clock is declared before chip,
// so it is constructed first and already exists when the chip constructor receives it.
struct ChipRig {
  explicit ChipRig(std::size_t row) : chip(*SpiChipForRow(row), clock) {}
  // Sends one transaction and returns the bytes read after the sent ones; read defaults to zero
  // for commands that return nothing.
  Bytes Send(Bytes sent, std::size_t read = 0) { return chip.Transfer(sent, read); }
  // Five virtual seconds lets every program, status write or erase started in these tests finish,
  // so the busy bit reads clear afterwards.
  void Settle() { clock.Advance(5s); }
  VirtualClock clock;
  SpiFlashChip chip;
};

TEST(SpiFlashChip, ProgrammingNeedsWriteEnableClearsOnlyBitsAndWrapsInItsPage) {
  ChipRig rig(15);  // PMC, page program
  rig.chip.contents.assign(rig.chip.contents.size(), 0xF0);
  rig.Send({0x02, 0x00, 0x01, 0x00, 0x0F});  // no write enable: refused
  EXPECT_EQ(rig.chip.contents[0x100], 0xF0);
  EXPECT_EQ(rig.chip.refusedWithoutWriteEnable, 1);

  rig.Send({0x06});
  // Write enable alone gives status 02h; the busy bit 01h is still clear.
  EXPECT_EQ(rig.Send({0x05}, 1), Bytes{0x02});
  // Address 0001FEh: 3Ch lands at 1FEh, 11h at 1FFh, and 22h wraps to the page start 100h instead
  // of crossing into 200h.
  rig.Send({0x02, 0x00, 0x01, 0xFE, 0x3C, 0x11, 0x22});  // three bytes from FEh: wraps to 00h
  EXPECT_EQ(rig.Send({0x05}, 1), Bytes{0x01}) << "busy, write enable cleared";
  EXPECT_EQ(rig.chip.contents[0x1FE], 0x30) << "F0 AND 3C: a program only clears bits";
  EXPECT_EQ(rig.chip.contents[0x1FF], 0x10);
  // The wrapped byte: F0h AND 22h gives 20h.
  EXPECT_EQ(rig.chip.contents[0x100], 0x20);
  EXPECT_EQ(rig.chip.contents[0x200], 0xF0) << "the next page is untouched";

  rig.Send({0x06});  // ignored: still busy
  EXPECT_EQ(rig.chip.ignoredWhileBusy, 1);
  // Once settled, busy and write enable are both clear.
  rig.Settle();
  EXPECT_EQ(rig.Send({0x05}, 1), Bytes{0x00});
}

TEST(SpiFlashChip, EraseOpcodesClearTheirAlignedBlockToFF) {
  struct Case {
    std::size_t row;
    Bytes command;
    std::uint32_t first;
    std::uint32_t bytes;
  };
  // Each address sits inside its block, so the erase must round down: 001234h with 20h clears
  // 1000h-1FFFh, 012345h with D8h clears the 64 KiB block at 10000h, 002000h with D7h clears
  // 2000h-2FFFh, and C7h clears all 80000h bytes.
  const Case cases[] = {
      {19, {0x20, 0x00, 0x12, 0x34}, 0x1000, 0x1000},  // Macronix 4 KiB sector
      {19, {0xD8, 0x01, 0x23, 0x45}, 0x10000, 0x10000},
      {15, {0xD7, 0x00, 0x20, 0x00}, 0x2000, 0x1000},  // PMC sector
      {15, {0xC7}, 0, 0x80000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    ChipRig rig(c.row);
    rig.chip.contents.assign(rig.chip.contents.size(), 0x00);
    rig.Send({0x06});
    rig.Send(c.command);
    rig.Settle();
    // Sampling every 800h bytes hits each block's first byte and the first byte past it, so an
    // erase that spills into or stops short of a neighbouring 2 KiB step fails here.
    for (std::size_t i = 0; i < rig.chip.contents.size(); i += 0x800) {
      const bool erased = i >= c.first && i < c.first + c.bytes;
      ASSERT_EQ(rig.chip.contents[i], erased ? 0xFF : 0x00) << i;
    }
  }
}

TEST(SpiFlashChip, SstPartsStartProtectedAndOpenOnlyThroughTheStatusRegister) {
  ChipRig rig(12);  // SST 25VF040: comes up with every block protected
  // 1Ch is this part's power-up status; erases stay refused until it is cleared.
  EXPECT_EQ(rig.Send({0x05}, 1), Bytes{0x1C});
  rig.Send({0x06});
  // Write enable is set, yet the chip erase is refused because the blocks are protected.
  rig.Send({0x60});
  EXPECT_EQ(rig.chip.erases, 0);
  EXPECT_EQ(rig.chip.refusedProtected, 1);
  rig.Send({0x01, 0x00});  // status write without EWSR or WREN: refused
  EXPECT_EQ(rig.Send({0x05}, 1), Bytes{0x1C});
  // EWSR (50h) right before the status write is what lets 00h through and unprotects the chip.
  rig.Send({0x50});
  rig.Send({0x01, 0x00});
  rig.Settle();
  EXPECT_EQ(rig.Send({0x05}, 1), Bytes{0x00});
  rig.Send({0x06});
  rig.Send({0x60});
  EXPECT_EQ(rig.chip.erases, 1);
}

TEST(SpiFlashChip, AutoIncrementStepsAndNothingElseWhileItRuns) {
  struct Case {
    std::size_t row;
    std::uint8_t opcode;
    std::size_t step;
  };
  // Row 12 programs one byte per AFh command, row 22 two bytes per ADh command.
  for (const Case& c : {Case{12, 0xAF, 1}, Case{22, 0xAD, 2}}) {
    SCOPED_TRACE(c.row);
    ChipRig rig(c.row);
    rig.Send({0x50});
    rig.Send({0x01, 0x00});
    rig.Settle();
    rig.Send({0x06});
    // Only the first command carries the address 000400h; later ones send just the opcode and
    // data.
    Bytes first{c.opcode, 0x00, 0x04, 0x00, 0x11};
    if (c.step == 2) first.push_back(0x22);
    rig.Send(first);
    rig.clock.Advance(20us);
    rig.Send({0x03, 0x00, 0x00, 0x00}, 4);  // a read in the middle is not taken
    Bytes next{c.opcode, 0x33};
    if (c.step == 2) next.push_back(0x44);
    rig.Send(next);
    rig.Send(next);  // still busy with the step before: ignored
    rig.clock.Advance(20us);
    // Write disable (04h) ends auto-increment mode; settling then leaves status 00h.
    rig.Send({0x04});
    rig.Settle();
    // The trailing FFh shows that the ignored repeat wrote nothing past the two accepted steps.
    const Bytes expected = c.step == 1 ? Bytes{0x11, 0x33, 0xFF} : Bytes{0x11, 0x22, 0x33, 0x44, 0xFF};
    EXPECT_EQ(Bytes(rig.chip.contents.begin() + 0x400,
                    rig.chip.contents.begin() + 0x400 + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_EQ(rig.Send({0x05}, 1), Bytes{0x00});
  }
}

TEST(SpiFlashChip, ReadsAndIdentificationFollowTheirLayouts) {
  ChipRig rig(19);  // Macronix C2 12
  // Two known bytes at 10h for the read layouts to find.
  rig.chip.contents[0x10] = 0xAB;
  rig.chip.contents[0x11] = 0xCD;
  struct Case {
    const char* name;
    Bytes sent;
    std::size_t read;
    Bytes expected;
  };
  // What comes back depends on how many bytes were clocked: with only the opcode sent, READ-ID
  // answers FFh while the chip still counts three address bytes, then C2h; JEDEC answers from its
  // first read byte and wraps after three.
  const Case cases[] = {
      {"READ", {0x03, 0x00, 0x00, 0x10}, 2, {0xAB, 0xCD}},
      {"FAST READ: one dummy byte first", {0x0B, 0x00, 0x00, 0x10}, 3, {0xFF, 0xAB, 0xCD}},
      {"READ-ID after three address bytes", {0x90, 0x00, 0x00, 0x00}, 5, {0xC2, 0x12, 0xC2, 0x12, 0xC2}},
      {"READ-ID with only the opcode sent", {0x90}, 4, {0xFF, 0xFF, 0xFF, 0xC2}},
      {"JEDEC with only the opcode sent", {0x9F}, 4, {0xC2, 0x20, 0x12, 0xC2}},
      {"an opcode the chip lacks", {0x15}, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.Send(c.sent, c.read), c.expected) << c.name;
  }
}

TEST(SpiFlashChip, PowerLostHalfwayThroughAnEraseLeavesAHalfErasedSilentChip) {
  // A copy of row 15's configuration with the fault switched on, so the table entry itself stays
  // unchanged.
  auto config = *SpiChipForRow(15);
  config.faults.powerLossDuringErase = true;
  VirtualClock clock;
  SpiFlashChip chip(config, clock);
  chip.contents.assign(chip.contents.size(), 0x00);
  (void)chip.Transfer(Bytes{0x06}, 0);
  (void)chip.Transfer(Bytes{0xC7}, 0);
  // The chip erase ran part of its course before power went: the lowest byte is FFh, the top still
  // 00h, and the silent chip answers a status read with FFh.
  EXPECT_TRUE(chip.PoweredOff());
  EXPECT_EQ(chip.contents.front(), 0xFF);
  EXPECT_EQ(chip.contents.back(), 0x00);
  EXPECT_EQ(chip.Transfer(Bytes{0x05}, 1), Bytes{0xFF});
}

}  // namespace
}  // namespace zerdix::sim
