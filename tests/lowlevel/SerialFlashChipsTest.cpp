// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "lowlevel/SerialFlashChips.h"

namespace zerdix::lowlevel {
namespace {

constexpr std::uint32_t kKiB = 1024;

// Maps a row to its expected size by walking the ranges in order and taking the first whose last
// row is at least the row; for example, row 33 passes the ranges ending at 2, 9, 22, 27 and 32 and
// lands in the one ending at 34, so it expects 512 KiB.
std::uint32_t ExpectedSize(std::size_t row) {
  struct Range {
    std::size_t last;
    std::uint32_t size;
  };
  constexpr Range kRanges[] = {{2, 128 * kKiB},   {9, 256 * kKiB},   {22, 512 * kKiB},
                               {27, 1024 * kKiB}, {32, 2048 * kKiB}, {34, 512 * kKiB},
                               {41, 1024 * kKiB}, {64, 512 * kKiB},  {86, 256 * kKiB},
                               {110, 128 * kKiB}, {118, 64 * kKiB},  {119, 512 * kKiB}};
  for (const Range& range : kRanges) {
    if (row <= range.last) return range.size;
  }
  // Rows past 119 expect 0, which no chip's size matches, so an extra row would fail the size
  // check.
  return 0;
}

TEST(SerialFlashChips, IdentificationOpcodesInOrder) {
  EXPECT_EQ(kSerialIdentificationOpcodes, (std::array<std::uint8_t, 4>{0x90, 0xAB, 0x15, 0x9F}));
}

TEST(SerialFlashChips, InterfacesAndSizesFollowTheRowRanges) {
  // Rows 0 to 34 are serial; later rows are parallel, and only the rows listed here use page
  // write, while every other one uses sector erase.
  const std::set<std::size_t> pageWriteRows{64, 84, 94, 102, 107, 108, 112, 113, 115, 118, 119};
  const auto chips = SerialFlashChips();
  // ASSERT, because the per-row tables and the ranges in ExpectedSize cover exactly rows 0 to 119.
  ASSERT_EQ(chips.size(), 120U);
  for (std::size_t row = 0; row < chips.size(); ++row) {
    SCOPED_TRACE(row);
    const SerialFlashChip& chip = chips[row];
    const SerialChipInterface expected = row <= 34 ? SerialChipInterface::kSerial
                                         : pageWriteRows.contains(row)
                                             ? SerialChipInterface::kParallelPageWrite
                                             : SerialChipInterface::kParallelSectorErase;
    EXPECT_EQ(chip.interfaceKind, expected);
    EXPECT_EQ(chip.sizeBytes, ExpectedSize(row));
    // Checked with ASSERT first so that the modulo on the next line never divides by zero.
    ASSERT_NE(chip.sectorSizeBytes, 0U);
    EXPECT_EQ(chip.sizeBytes % chip.sectorSizeBytes, 0U);
    EXPECT_FALSE(chip.name.empty());
    // The name must be strictly shorter than its field, which leaves room for at least one zero
    // byte after it in the encoded row.
    EXPECT_LT(chip.name.size(), kSerialChipNameBytes);
    if (chip.interfaceKind != SerialChipInterface::kSerial) {
      // The engine erases only serial chips; parallel rows carry no opcodes.
      EXPECT_EQ(chip.sectorEraseOpcode, kNoOpcode);
      EXPECT_EQ(chip.chipEraseOpcode, kNoOpcode);
      EXPECT_EQ(chip.writeStatusEnableOpcode, kNoOpcode);
    } else {
      EXPECT_NE(chip.sectorEraseOpcode, kNoOpcode);
      // A serial chip either needs the 0x50 write-status enable before its status write or has no
      // such opcode at all.
      EXPECT_TRUE(chip.writeStatusEnableOpcode == 0x50 ||
                  chip.writeStatusEnableOpcode == kNoOpcode);
    }
  }
}

TEST(SerialFlashChips, SectorSizesTheEraseStepsBy) {
  // Rows 0-34 in order, in KiB.
  constexpr std::array<std::uint32_t, 35> kSectorKiB{64, 4,  32, 64, 64, 4,  4,  64, 4,  4,  4, 64,
                                                     4,  64, 64, 64, 64, 4,  4,  4,  64, 64, 4, 64,
                                                     4,  4,  4,  4,  64, 64, 64, 64, 64, 4,  64};
  for (std::size_t row = 0; row < kSectorKiB.size(); ++row) {
    // Each row's sector size must equal its KiB entry times 1024; for example, row 2 expects 32 ×
    // 1024 = 32,768 bytes.
    EXPECT_EQ(SerialFlashChips()[row].sectorSizeBytes, kSectorKiB[row] * kKiB) << row;
  }
}

TEST(SerialFlashChips, SstRowsEraseWith4KiBSectorsAndNeedEwsr) {
  // These rows all erase 4 KiB sectors with 0x20, erase the whole chip with 0x60 and need 0x50
  // before a status write.
  for (std::size_t row : {1, 5, 6, 10, 12, 22, 24, 25, 27}) {
    SCOPED_TRACE(row);
    const SerialFlashChip& chip = SerialFlashChips()[row];
    EXPECT_EQ(chip.sectorEraseOpcode, 0x20);
    EXPECT_EQ(chip.chipEraseOpcode, 0x60);
    EXPECT_EQ(chip.writeStatusEnableOpcode, 0x50);
  }
}

TEST(SerialFlashChips, IdentifierPairsAreUniqueExceptTheSharedOne) {
  std::map<std::pair<int, int>, std::vector<std::size_t>> rowsByPair;
  const auto chips = SerialFlashChips();
  for (std::size_t row = 0; row < chips.size(); ++row) {
    // Rows are grouped under their (manufacturer, device) pair, so any pair that appears twice
    // collects both row numbers.
    rowsByPair[{chips[row].manufacturerId, chips[row].deviceId}].push_back(row);
  }
  for (const auto& [pair, rows] : rowsByPair) {
    if (pair == std::pair{0x7F, 0xAF}) {
      // The only pair that may repeat is 7F AF, at rows 50 and 75.
      EXPECT_EQ(rows, (std::vector<std::size_t>{50, 75}));
    } else {
      EXPECT_EQ(rows.size(), 1U) << std::hex << pair.first << " " << pair.second;
    }
  }
}

TEST(SerialFlashChips, TellingRows) {
  struct Case {
    std::size_t row;
    std::uint8_t manufacturerId;
    std::uint8_t deviceId;
    std::string_view name;
  };
  // Spot checks of identifier pairs and full names, including the catch-all row 119 with FF FF.
  const Case cases[] = {
      {0, 0x9D, 0x7C, "PMC(M25PLV011)"},
      {10, 0x00, 0x01, "SST(SST25VF040)"},
      {12, 0xBF, 0x44, "SST(25LF040)(3.0~3.3V)/SST(25VF040)(2.7~3.3V)"},
      {30, 0x00, 0xFF, "ST(M45PE80)"},
      {35, 0xBF, 0xD8, "SST(SST39LF/VF080)(+3.3V)"},
      {75, 0x7F, 0xAF, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
      {118, 0xDA, 0xC8, "WINBOND(W29C512A/W29EE512)"},
      {119, 0xFF, 0xFF, "Unknown Flash Memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const SerialFlashChip& chip = SerialFlashChips()[c.row];
    EXPECT_EQ(chip.manufacturerId, c.manufacturerId);
    EXPECT_EQ(chip.deviceId, c.deviceId);
    EXPECT_EQ(chip.name, c.name);
  }
}

TEST(SerialFlashChips, LookupTakesTheLastMatchAndNeverMatchesFF) {
  const auto chips = SerialFlashChips();
  for (std::size_t row = 0; row < kUnknownSerialChipRow; ++row) {
    SCOPED_TRACE(row);
    const auto found = FindSerialFlashChip(chips[row].manufacturerId, chips[row].deviceId);
    if (chips[row].deviceId == 0xFF) {
      EXPECT_FALSE(found.has_value());  // row 30 (00 FF) is unreachable, as the engine reads it
    } else {
      // Row 50 shares 7F AF with row 75, and the lookup returns the later row, so row 50 is never
      // the result.
      EXPECT_EQ(found, row == 50 ? 75 : row);
    }
  }
  EXPECT_EQ(FindSerialFlashChip(0x7F, 0xAF), 75U);
  EXPECT_FALSE(FindSerialFlashChip(0xFF, 0xFF).has_value());
  // A pair absent from the table yields no row rather than the catch-all row.
  EXPECT_FALSE(FindSerialFlashChip(0xC2, 0x99).has_value());
}

TEST(SerialFlashChips, OnlySerialChipsAreErasedByTheEngine) {
  EXPECT_TRUE(ErasedByEngine(SerialChipInterface::kSerial));
  EXPECT_FALSE(ErasedByEngine(SerialChipInterface::kParallelSectorErase));
  EXPECT_FALSE(ErasedByEngine(SerialChipInterface::kParallelPageWrite));
}

TEST(SerialFlashChips, EncodesTheStoredRowLayout) {
  // Row 1 encoded; sizes are four-byte little-endian: 128 KiB = 0x20000 sits at bytes 4 to 7 as 00
  // 00 02 00, and 4 KiB = 0x1000 at bytes 8 to 11 as 00 10 00 00.
  const auto bytes = EncodeSerialFlashChip(SerialFlashChips()[1]);
  const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 15);
  // BF 49, serial, 128 KiB, 4 KiB sectors, 20 60 50.
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xBF, 0x49, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                                             0x10, 0x00, 0x00, 0x20, 0x60, 0x50}));
  // The name is read as a C string from byte 15, so it ends at the first zero byte.
  const std::string_view name(reinterpret_cast<const char*>(bytes.data()) + 15);
  EXPECT_EQ(name, "SST(25LF010)");
  // Every byte after the name, up to the end of the row, must be zero.
  for (std::size_t i = 15 + name.size(); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(SerialFlashChips, SizeZeroReadsAs64KiB) {
  SerialFlashChip chip;
  // A default chip has size 0, which EffectiveSizeBytes reports as 64 KiB; any set size passes
  // through unchanged.
  EXPECT_EQ(chip.EffectiveSizeBytes(), 64 * kKiB);
  chip.sizeBytes = 128 * kKiB;
  EXPECT_EQ(chip.EffectiveSizeBytes(), 128 * kKiB);
}

}  // namespace
}  // namespace zerdix::lowlevel
