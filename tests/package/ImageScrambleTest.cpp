// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "PackageTestSupport.h"
#include "data/ImageScramble.h"

namespace zerdix::data::scramble {
namespace {

// A 1024-byte scramble table taken from testing::RandomBytes with the given seed, so each test
// gets the same table on every run.
std::array<std::uint8_t, 1024> Table(std::uint32_t seed) {
  const auto bytes = testing::RandomBytes(1024, seed);
  std::array<std::uint8_t, 1024> table{};
  std::copy(bytes.begin(), bytes.end(), table.begin());
  return table;
}

TEST(ImageScramble, IsItsOwnInverseAndStaysInsideTheImage) {
  const auto table = Table(3);
  // The sizes include ones that are not multiples of 1024 and ones far below and above a single
  // table stride.
  for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{1024},
                                 std::size_t{1500}, std::size_t{65536}, std::size_t{1048576}}) {
    SCOPED_TRACE(size);
    // The image is a prefix of a larger buffer whose tail must stay untouched.
    auto buffer = testing::RandomBytes(size + 70000, 4);
    const auto original = buffer;
    const std::span<std::uint8_t> image(buffer.data(), size);
    // A second scramble with the same table and byte must restore the image, because the scramble
    // is an XOR.
    ApplyScramble(image, table, 0x5D);
    EXPECT_TRUE(std::equal(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end(),
                           original.begin() + static_cast<std::ptrdiff_t>(size)));
    ApplyScramble(image, table, 0x5D);
    EXPECT_TRUE(buffer == original);
  }
}

TEST(ImageScramble, TouchesOnlyTheTablesPositionsWithTheirValues) {
  const auto table = Table(8);
  const std::size_t size = 1048576;
  std::vector<std::uint8_t> image(size, 0);
  ApplyScramble(image, table, 0xA7);
  // With a stride of 1024 every position is distinct: each byte now holds its XOR value.
  std::set<std::size_t> positions;
  for (std::size_t i = 0; i < 1024; ++i) {
    // Entry i touches byte (table[i] & 0x3F) + 1024 × i; for example, table[2] = 0x45 gives 5 +
    // 2048 = 2053.
    const std::size_t p = (table[i] & 0x3F) + 1024 * i;
    positions.insert(p);
    const std::size_t phase = (i + 1) % 7;
    // Phase (i + 1) % 7 selects the XOR value: for i = 0 the phase is 1 and the byte gets 0xA7,
    // for i = 1 it is 2 and the byte gets table[1]; over a zeroed image the XOR leaves exactly
    // that value.
    EXPECT_EQ(image[p], (phase == 1 || phase == 3) ? 0xA7 : table[i]) << i;
  }
  for (std::size_t p = 0; p < size; ++p) {
    if (!positions.contains(p)) {
      ASSERT_EQ(image[p], 0) << p;
    }
  }
}

TEST(ImageScramble, ScrambleByteSumsTheFirstFourRevisionBytes) {
  const std::vector<std::uint8_t> value{'1', '.', '0', '5', 'X', 0, 0, 0};
  // Only the first four bytes count, so 'X' is ignored: 49 + 46 + 48 + 53 = 196.
  EXPECT_EQ(ScrambleByte(value), static_cast<std::uint8_t>('1' + '.' + '0' + '5'));
  const std::vector<std::uint8_t> high{0xF0, 0xF0, 0x20, 0, 0, 0, 0, 0};
  // The sum wraps to a byte: 240 + 240 + 32 = 512, which becomes 0.
  EXPECT_EQ(ScrambleByte(high), static_cast<std::uint8_t>(0xF0 + 0xF0 + 0x20));
}

TEST(ImageScramble, WorkerUnscramblesOnlyWhenNothingExemptsTheImage) {
  struct Case {
    const char* name;
    UnscrambleConditions conditions;
    bool unscrambles;
  };
  // Any one exemption turns unscrambling off; the last two cases pin the size limit between
  // 2,031,623 bytes, which still unscrambles, and 2,031,624, which does not.
  const Case cases[] = {
      {"plain image", {.imageSize = 65536}, true},
      {"platform family", {.imageSize = 0x1B0008, .platformFamilyImage = true}, false},
      {"legacy model", {.imageSize = 65536, .legacyModel = true}, false},
      {"port-I/O path", {.imageSize = 65536, .usePortIoPath = true}, false},
      {"boot-time continuation", {.imageSize = 65536, .bootContinuation = true}, false},
      {"image from a file", {.imageSize = 65536, .imageFromFile = true}, false},
      {"affiliated brand", {.imageSize = 65536, .narvImage = true}, false},
      {"2031624 bytes", {.imageSize = 2031624}, false},
      {"2031623 bytes", {.imageSize = 2031623}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkerUnscrambles(c.conditions), c.unscrambles) << c.name;
  }
}

}  // namespace
}  // namespace zerdix::data::scramble
