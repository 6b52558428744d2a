// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lowlevel/FlashProfiles.h"
#include "tests/lowlevel/ProfileStoreImageBuilder.h"

namespace zerdix::lowlevel {
namespace {

// FindProfile returns the first match, so each row can be found by its own key only if no earlier
// row shares that key; the loop therefore also checks that the built-in keys are distinct.
TEST(FindProfile, BuiltInRowsAreFoundByTheirKeys) {
  const data::ProfileStore& store = BuiltInProfileStore();
  for (std::size_t row = 0; row < data::kProfileDirectoryRows; ++row) {
    EXPECT_EQ(FindProfile(store.Entry(row).keyBytes), row);
  }
  EXPECT_EQ(FindProfile({0xDA, 0xC8, 0x00, 0x00}), 0U);
  // Every key byte counts, the zero byte and the platform code included.
  EXPECT_FALSE(FindProfile({0xDA, 0xC8, 0x00, 0x01}).has_value());
  EXPECT_FALSE(FindProfile({0xDA, 0xC8, 0x01, 0x00}).has_value());
  // A key of all 0xFF bytes matches no row.
  EXPECT_FALSE(FindProfile({0xFF, 0xFF, 0xFF, 0xFF}).has_value());
}

TEST(FindProfile, TakesTheFirstOfEqualKeys) {
  const std::vector<std::uint8_t> image = fixtures::BuildProfileStoreImage({
      {.key = {0x11, 0x22, 0x00, 0x05}, .sizeBytes = 10, .group = 0},
      {.key = {0x33, 0x44, 0x00, 0x05}, .sizeBytes = 20, .group = 1},
      {.key = {0x33, 0x44, 0x00, 0x05}, .sizeBytes = 30, .group = 2},
  });
  // 60 is the sum of the three program sizes, 10 + 20 + 30, so every program fits in the store.
  const data::ProfileStore store(image, 60);
  ASSERT_TRUE(store.Valid());
  // Rows 1 and 2 share a key, and the lookup gives row 1, the first of them.
  EXPECT_EQ(FindProfile(store, {0x33, 0x44, 0x00, 0x05}), 1U);
}

TEST(ProfileProgram, RowsOfOneGroupShareTheProgram) {
  const ProfileProgramRef row2 = ProfileProgram(2);
  const ProfileProgramRef row3 = ProfileProgram(3);
  // A program's offset is the sum of the sizes of the distinct programs before it. Programs of 314
  // and 452 bytes precede row 2, and row 4 starts 1280 bytes later, after the one program that
  // rows 2 and 3 share.
  EXPECT_EQ(row2.offset, 314U + 452U);
  EXPECT_EQ(row2.sizeBytes, 1280U);
  EXPECT_EQ(row3.offset, row2.offset);
  EXPECT_EQ(row3.bytes.data(), row2.bytes.data());
  EXPECT_EQ(ProfileProgram(4).offset, 314U + 452U + 1280U);

  const ProfileProgramRef row21 = ProfileProgram(21);
  EXPECT_EQ(row21.sizeBytes, 2050U);
  // Rows 21 to 25 share the single 2050-byte program at row 21's offset, and row 26 starts after
  // it.
  for (std::size_t row = 22; row <= 25; ++row) EXPECT_EQ(ProfileProgram(row).offset, row21.offset);
  EXPECT_GT(ProfileProgram(26).offset, row21.offset);

  const ProfileProgramRef last = ProfileProgram(data::kProfileDirectoryRows - 1);
  // The last program ends exactly at the end of the built-in program area, so the directory sizes
  // account for every byte of it.
  EXPECT_EQ(last.offset + last.sizeBytes, BuiltInProfileStore().Programs().size());
}

TEST(ProfileProgram, OffsetAdvancesWheneverTheGroupChanges) {
  // Group 0 comes back after group 1: that is a change, so it gets a program of its own.
  const std::vector<std::uint8_t> image = fixtures::BuildProfileStoreImage({
      {.key = {1, 1, 0, 1}, .sizeBytes = 10, .group = 0},
      {.key = {1, 2, 0, 1}, .sizeBytes = 10, .group = 0},
      {.key = {1, 3, 0, 1}, .sizeBytes = 7, .group = 1},
      {.key = {1, 4, 0, 1}, .sizeBytes = 5, .group = 0},
  });
  const data::ProfileStore store(image, 22);
  // Rows 0 and 1 (group 0) share offset 0 and its 10 bytes. Row 2 (group 1) starts at 10 and takes
  // 7. Row 3, back in group 0, starts anew at 17. The sizes 10 + 7 + 5 give the store size of 22.
  const std::size_t expected[] = {0, 0, 10, 17};
  for (std::size_t row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    const ProfileProgramRef program = ProfileProgram(store, row);
    EXPECT_EQ(program.offset, expected[row]);
    ASSERT_EQ(program.bytes.size(), program.sizeBytes);
    // The span points into the store's own program bytes at the program's offset.
    EXPECT_EQ(program.bytes.data(), store.Programs().data() + expected[row]);
  }
}

TEST(ProfileProgram, ProgramPastTheStoreEndYieldsNoBytes) {
  // The directory promises 50 bytes but the store holds 40.
  const std::vector<std::uint8_t> image = fixtures::BuildProfileStoreImage(
      {
          {.key = {1, 1, 0, 1}, .sizeBytes = 30, .group = 0},
          {.key = {1, 2, 0, 1}, .sizeBytes = 20, .group = 1},
      },
      40);
  const data::ProfileStore store(image, 40);
  ASSERT_TRUE(store.Valid());
  // Row 0's 30 bytes fit in the 40-byte store.
  EXPECT_EQ(ProfileProgram(store, 0).bytes.size(), 30U);
  const ProfileProgramRef truncated = ProfileProgram(store, 1);
  EXPECT_EQ(truncated.offset, 30U);
  // Row 1 still gets its offset of 30, but it needs 20 bytes where only 10 remain, so it gets an
  // empty span instead of a shortened one.
  EXPECT_TRUE(truncated.bytes.empty());
  // A row index equal to the directory size, one past the last row, also gives no bytes.
  EXPECT_TRUE(ProfileProgram(store, data::kProfileDirectoryRows).bytes.empty());
}

}  // namespace
}  // namespace zerdix::lowlevel
