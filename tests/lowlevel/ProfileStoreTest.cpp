// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/ProfileStore.h"
#include "data/ProfileStoreData.h"

namespace zerdix::data {
namespace {

// The default store is built over ProfileStoreImage(); the image splits into the programs area, a
// directory of 6 bytes per row, two zero bytes of padding and a group table of 4 bytes per row
// that ends the image.
TEST(ProfileStore, ImageHasTheStoredLayout) {
  const std::span<const std::uint8_t> image = ProfileStoreImage();
  const ProfileStore store;
  // ASSERT rather than EXPECT, because on an invalid store the spans below would not point into
  // the image and the offset checks would be meaningless.
  ASSERT_TRUE(store.Valid());
  EXPECT_EQ(store.Programs().size(), 187652U);
  // The directory starts right after the programs area, so the programs size is also the
  // directory's offset.
  EXPECT_EQ(store.Directory().data(), image.data() + 187652);
  // 187,652 + 239 x 6 = 189,086, so the group table starts two zero bytes later, at 189,088.
  EXPECT_EQ(store.GroupTable().data(), image.data() + 189088);
  EXPECT_EQ(image[189086], 0);
  EXPECT_EQ(image[189087], 0);
  // Nothing may trail the group table: 189,088 + 239 × 4 = 190,044 bytes in all.
  EXPECT_EQ(image.size(), 189088U + 239 * 4);
}

TEST(ProfileStore, TellingRows) {
  struct Case {
    std::size_t row;
    std::array<std::uint8_t, 4> key;
    std::uint16_t sizeBytes;
  };
  // Key bytes and sizes for a handful of rows whose values are fixed by the stored data.
  const Case cases[] = {
      {0, {0xDA, 0xC8, 0x00, 0x00}, 314},  {1, {0xBF, 0xB4, 0x00, 0x00}, 452},
      {2, {0xBF, 0xD6, 0x00, 0x01}, 1280}, {3, {0xBF, 0xB6, 0x00, 0x01}, 1280},
      {5, {0xBF, 0xD7, 0x00, 0x01}, 1926},
  };
  const ProfileStore store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const ProfileDirectoryEntry entry = store.Entry(c.row);
    EXPECT_EQ(entry.keyBytes, c.key);
    EXPECT_EQ(entry.sizeBytes, c.sizeBytes);
  }
  // Rows with equal groups share one program, so rows 2 and 3 both carry 1280 bytes, while row 4
  // starts a different program.
  EXPECT_EQ(store.Entry(2).group, store.Entry(3).group);
  EXPECT_NE(store.Entry(3).group, store.Entry(4).group);
  // Rows 21-25: five different serial chips on platform 0x09 sharing one 2,050-byte program.
  std::set<std::pair<int, int>> chips;
  for (std::size_t row = 21; row <= 25; ++row) {
    SCOPED_TRACE(row);
    const ProfileDirectoryEntry entry = store.Entry(row);
    EXPECT_EQ(entry.keyBytes[3], 0x09);
    EXPECT_EQ(entry.sizeBytes, 2050);
    EXPECT_EQ(entry.group, store.Entry(21).group);
    // The first two key bytes identify the chip, so five distinct pairs prove five different
    // chips.
    chips.insert({entry.keyBytes[0], entry.keyBytes[1]});
  }
  EXPECT_EQ(chips.size(), 5U);
  // The neighbours on both sides belong to other groups, so the shared run is exactly rows 21 to
  // 25.
  EXPECT_NE(store.Entry(20).group, store.Entry(21).group);
  EXPECT_NE(store.Entry(26).group, store.Entry(25).group);
}

TEST(ProfileStore, DirectoryInvariants) {
  const ProfileStore store;
  std::set<std::array<std::uint8_t, 4>> keys;
  // Row 0 always opens a program, so counting starts at one program of row 0's size; later rows
  // add to the count only when their group differs from the row just before.
  std::size_t programs = 1;
  std::size_t programBytes = store.Entry(0).sizeBytes;
  for (std::size_t row = 0; row < kProfileDirectoryRows; ++row) {
    SCOPED_TRACE(row);
    const ProfileDirectoryEntry entry = store.Entry(row);
    // The third key byte is zero in every row; the fourth is the platform byte checked below.
    EXPECT_EQ(entry.keyBytes[2], 0);
    const std::uint8_t platform = entry.keyBytes[3];
    if (row <= 1) {
      EXPECT_EQ(platform, 0x00);
    } else {
      EXPECT_TRUE((platform >= 0x01 && platform <= 0x46) || platform == 0x8A) << int{platform};
    }
    EXPECT_GT(entry.sizeBytes, 0);
    // A later row with a key already present could never be chosen.
    EXPECT_TRUE(keys.insert(entry.keyBytes).second);
    if (row > 0) {
      const ProfileDirectoryEntry previous = store.Entry(row - 1);
      // A group that came back after a different one would be counted twice, and programBytes
      // would then exceed the programs area, so the final check also proves that rows of one group
      // are adjacent.
      if (entry.group == previous.group) {
        EXPECT_EQ(entry.sizeBytes, previous.sizeBytes);  // one shared program
      } else {
        ++programs;
        programBytes += entry.sizeBytes;
      }
    }
  }
  // 85 distinct programs across all directory rows.
  EXPECT_EQ(programs, 85U);
  // The programs fill the store exactly: none overlaps the directory, none is missing.
  EXPECT_EQ(programBytes, store.Programs().size());
}

TEST(ProfileStore, ProgramsNameTheChipsTheyServe) {
  const ProfileStore store;
  // The whole programs area is copied into a std::string, which keeps embedded zero bytes, so
  // find() can search across program boundaries.
  const std::string programs(store.Programs().begin(), store.Programs().end());
  const std::string_view chips[] = {"SST39VF020/SST39SF020",
                                    "SST39VF040/SST39SF040",
                                    "SST39SF020",
                                    "SST39VF080/SST39LF080",
                                    "AMIC A29002",
                                    "AMIC A290021",
                                    "AMIC A29L004",
                                    "W39L020",
                                    "W39L040P",
                                    "W29C040",
                                    "MX29LV040B",
                                    "MX29LV008B",
                                    "MX29LV081",
                                    "AM29LV008B(B)",
                                    "PM39LV040",
                                    "SST25LF010",
                                    "SST25LF040",
                                    "SST25VF040",
                                    "SST25VF080",
                                    "SST25LF080",
                                    "SST25VF016B",
                                    "PMC25LV010",
                                    "PMC25LV040",
                                    "MX25L1005",
                                    "MX25L4005",
                                    "MX25L8005",
                                    "MX25L8006",
                                    "MX25L8035",
                                    "MX25L1605",
                                    "NX25B40",
                                    "NX25P16",
                                    "W25X16",
                                    "W25X80",
                                    "W25P16",
                                    "W25Q80",
                                    "EN25F40",
                                    "EN25P16",
                                    "EN25Q80",
                                    "F25L016A",
                                    "F25L08PA",
                                    "M25PX16",
                                    "M25P16",
                                    "S25FL016A",
                                    "GD25Q80B"};
  for (std::string_view chip : chips) {
    // Each name only has to appear somewhere in the area; the check does not tie a name to a
    // particular program.
    EXPECT_NE(programs.find(chip), std::string::npos) << chip;
  }
  // Row 2's program (the first at offset 314 + 452) names its chips.
  constexpr std::string_view kLabel = "Stand-in profile P02 for SST39VF020/SST39SF020";
  // Rows 0 and 1 take 314 and 452 bytes, so row 2's program starts at 766; its label starts 16
  // bytes in, at 782, and the extra byte taken by substr must be the label's zero terminator.
  EXPECT_EQ(programs.substr(314 + 452 + 16, kLabel.size() + 1), std::string(kLabel) + '\0');
}

TEST(ProfileStore, RefusesAnImageTooShortForItsParts) {
  const std::span<const std::uint8_t> image = ProfileStoreImage();
  const std::size_t programs = ProfileProgramsSizeBytes();
  // The full image with its true programs size is the one accepted combination here.
  EXPECT_TRUE(ProfileStore(image, programs).Valid());
  // One byte short of the group table's end is enough to be refused.
  EXPECT_FALSE(ProfileStore(image.first(image.size() - 1), programs).Valid());
  // A programs size equal to the whole image leaves no room for the directory, and a larger one
  // runs past the image.
  EXPECT_FALSE(ProfileStore(image, image.size()).Valid());
  EXPECT_FALSE(ProfileStore(image, image.size() + 10).Valid());
  const ProfileStore invalid(image.first(100), programs);
  // An invalid store still answers: Entry gives a zero size and Programs an empty span, so callers
  // need not check Valid before reading.
  EXPECT_EQ(invalid.Entry(0).sizeBytes, 0);
  EXPECT_TRUE(invalid.Programs().empty());
}

}  // namespace
}  // namespace zerdix::data
