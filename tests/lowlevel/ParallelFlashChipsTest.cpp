// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "lowlevel/ParallelFlashChips.h"

namespace zerdix::lowlevel {
namespace {

constexpr std::uint32_t kKiB = 1024;

// Maps a row index to its expected chip capacity by contiguous row ranges, each bound inclusive.
// For example, row 37 gives 256 KiB and row 38 gives 128 KiB. Rows past 68, which here is only row
// 69, fall back to 512 KiB.
std::uint32_t ExpectedSize(std::size_t row) {
  if (row == 0) return 1024 * kKiB;
  if (row <= 16) return 512 * kKiB;
  if (row <= 37) return 256 * kKiB;
  if (row <= 60) return 128 * kKiB;
  if (row <= 68) return 64 * kKiB;
  return 512 * kKiB;
}

TEST(ParallelFlashChips, KindsAndSizesFollowTheRowRanges) {
  // Only these rows are page-write chips, including the final row 69; every other row is expected
  // to be sector-erase.
  const std::set<std::size_t> pageWriteRows{16, 36, 44, 52, 57, 58, 62, 63, 65, 68, 69};
  const auto chips = ParallelFlashChips();
  // The table holds exactly 70 rows, so row 69 is the last one.
  ASSERT_EQ(chips.size(), 70U);
  for (std::size_t row = 0; row < chips.size(); ++row) {
    SCOPED_TRACE(row);
    const ParallelFlashChip& chip = chips[row];
    EXPECT_EQ(chip.kind, pageWriteRows.contains(row) ? ParallelChipKind::kPageWrite
                                                     : ParallelChipKind::kSectorErase);
    EXPECT_EQ(chip.sizeBytes, ExpectedSize(row));
    // A sector must tile the chip, or a sector-wise pass would run past its end.
    ASSERT_NE(chip.sectorSizeBytes, 0U);
    // The ASSERT above ends the test before a zero sector size can reach this modulo as its
    // divisor.
    EXPECT_EQ(chip.sizeBytes % chip.sectorSizeBytes, 0U);
    // Names fit the 40-byte field with their terminating zero.
    EXPECT_FALSE(chip.name.empty());
    EXPECT_LT(chip.name.size(), kParallelChipNameBytes);
  }
}

TEST(ParallelFlashChips, DataSheetSectorSizesThatMatter) {
  const auto chips = ParallelFlashChips();
  EXPECT_EQ(chips[0].sectorSizeBytes, 64 * kKiB);
  // Rows 13 to 15 use 4 KiB sectors, unlike row 0's 64 KiB.
  for (std::size_t row : {13, 14, 15}) EXPECT_EQ(chips[row].sectorSizeBytes, 4 * kKiB) << row;
  // Row 16 is a 512 KiB page-write chip whose unit is 256 bytes.
  EXPECT_EQ(chips[16].sectorSizeBytes, 256U);
  // Page-write chips of 128 KiB and 64 KiB program 128-byte pages.
  for (std::size_t row : {44, 52, 57, 58, 62, 63, 65, 68}) {
    EXPECT_EQ(chips[row].sectorSizeBytes, 128U) << row;
  }
}

TEST(ParallelFlashChips, IdentifierPairsAreUniqueExceptTheSharedOne) {
  // The rows are pushed in ascending order, so each vector lists its rows in table order, and the
  // comparison with {8, 27} depends on that.
  std::map<std::pair<int, int>, std::vector<std::size_t>> rowsByPair;
  const auto chips = ParallelFlashChips();
  for (std::size_t row = 0; row < chips.size(); ++row) {
    rowsByPair[{chips[row].manufacturerId, chips[row].deviceId}].push_back(row);
  }
  for (const auto& [pair, rows] : rowsByPair) {
    // This is the only pair expected to appear twice.
    if (pair == std::pair{0x7F, 0xAF}) {
      EXPECT_EQ(rows, (std::vector<std::size_t>{8, 27}));
    } else {
      EXPECT_EQ(rows.size(), 1U) << std::hex << pair.first << " " << pair.second;
    }
  }
  // Rows 27 and 28 share a name even though only row 27 shares its identifier pair with row 8.
  EXPECT_EQ(chips[27].name, chips[28].name);
}

TEST(ParallelFlashChips, TellingRows) {
  struct Case {
    std::size_t row;
    std::uint8_t manufacturerId;
    std::uint8_t deviceId;
    std::string_view name;
  };
  const Case cases[] = {
      {0, 0xBF, 0xD8, "SST(SST39LF/VF080)(+3.3V)"},
      {8, 0x7F, 0xAF, "IMT(IM29F004T)(+5.0V)"},
      {27, 0x7F, 0xAF, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
      {47, 0x40, 0x01, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},
      {60, 0x20, 0x20, "ST (M29F010B)"},
      {68, 0xDA, 0xC8, "WINBOND(W29C512A/W29EE512)"},
      {69, 0xFF, 0xFF, "Unknown Flash Memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const ParallelFlashChip& chip = ParallelFlashChips()[c.row];
    EXPECT_EQ(chip.manufacturerId, c.manufacturerId);
    EXPECT_EQ(chip.deviceId, c.deviceId);
    EXPECT_EQ(chip.name, c.name);
  }
}

TEST(ParallelFlashChips, LookupTakesTheFirstKnownMatch) {
  const auto chips = ParallelFlashChips();
  // The loop stops before the unknown row, so only real chips are looked up by their own pair.
  for (std::size_t row = 0; row < kUnknownParallelChipRow; ++row) {
    SCOPED_TRACE(row);
    // Row 27 carries row 8's pair, and lookup returns the earlier row.
    const std::size_t expected = row == 27 ? 8 : row;
    EXPECT_EQ(FindParallelFlashChip(chips[row].manufacturerId, chips[row].deviceId), expected);
  }
  EXPECT_EQ(FindParallelFlashChip(0x7F, 0xAF), 8U);
  EXPECT_EQ(FindParallelFlashChip(0xBF, 0x00), kUnknownParallelChipRow);
  // Even the unknown row's own pair 0xFF/0xFF yields the unknown index instead of an ordinary
  // match.
  EXPECT_EQ(FindParallelFlashChip(0xFF, 0xFF), kUnknownParallelChipRow);
}

TEST(ParallelFlashChips, KindDecidesTheErase) {
  // Sector-erase chips are the kind that report needing a whole-chip erase; page-write chips do
  // not.
  EXPECT_TRUE(NeedsChipErase(ParallelChipKind::kSectorErase));
  EXPECT_FALSE(NeedsChipErase(ParallelChipKind::kPageWrite));
}

TEST(ParallelFlashChips, EncodesTheStoredRowLayout) {
  const auto bytes = EncodeParallelFlashChip(ParallelFlashChips()[0]);
  const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 12);
  // Traced for row 0: bytes 0 and 1 are the identifiers, byte 2 is the kind (0x01 here), byte 3 is
  // zero, bytes 4 to 7 hold the size 0x00100000 (1024 KiB) little-endian, and bytes 8 to 11 hold
  // the sector size 0x00010000 (64 KiB).
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xBF, 0xD8, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
                                             0x00, 0x01, 0x00}));
  // Building the view from a char pointer reads up to the first zero, so this relies on the name's
  // terminator.
  const std::string_view name(reinterpret_cast<const char*>(bytes.data()) + 12);
  EXPECT_EQ(name, "SST(SST39LF/VF080)(+3.3V)");
  // Every byte after the name to the end of the encoding must be zero.
  for (std::size_t i = 12 + name.size(); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;

  const auto unknown = EncodeParallelFlashChip(ParallelFlashChips()[69]);
  EXPECT_EQ(unknown[2], 0x00);  // page-write kind
  EXPECT_EQ(unknown[6], 0x08);  // 512 KiB = 0x00080000, little-endian
}

}  // namespace
}  // namespace zerdix::lowlevel
