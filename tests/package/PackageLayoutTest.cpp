// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/OptionTables.h"
#include "data/EmptyPackage.h"
#include "data/PackageContents.h"
#include "data/PackageKey.h"
#include "data/PackageLayout.h"
#include "services/AES.h"

namespace zerdix::data::package {
namespace {

// Copies size bytes from offset into a std::string, keeping embedded NULs so each label is
// compared together with its terminators.
std::string Text(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

TEST(PackageLayout, EmptyHeaderHasEveryLabelAtItsOffset) {
  const auto header = EmptyHeader();
  using namespace std::string_literals;
  struct Case {
    std::size_t offset;
    std::string bytes;
  };
  // Strides follow from the pairs: BIN_START1 at 1980 and BIN_START4 at 2046 give 22-byte fields,
  // the NEW_BOOTFW pair gives 20, and #FLSH records are 52 bytes apart, so record 31 sits at 274 +
  // 1612 = 1886.
  const Case cases[] = {
      {222,
       "FW_CONSTRAINTS=\0"s
       "4096\0"s},
      {256, "TRAY_OUT_IN_NO=00\0"s},
      {274, "#FLSH00\0#\0"s},
      {274 + 52 * 31, "#FLSH37\0#\0"s},
      {1938, "PARA_OPT=\0"s + std::string(30, '0') + "\0\0"s},
      {1980, "BIN_START1=0000000000\0"s},
      {2046, "BIN_START4=0000000000\0"s},
      {2068, "BIN_SIZE1 =0000000000\0"s},
      {2134, "BIN_SIZE4 =0000000000\0"s},
      {2156, "NEW_FW1=N/A\0"s},
      {2204, "NEW_FW4=N/A\0"s},
      {2220, "NEW_BOOTFW1=N/A\0"s},
      {2280, "NEW_BOOTFW4=N/A\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(Text(header, c.offset, c.bytes.size()), c.bytes);
  }
}

TEST(PackageLayout, EmptySizeFieldsFillTheirRegionExactly) {
  const auto fields = EmptySizeFields();
  using namespace std::string_literals;
  // \000 appears where a digit follows, since \0 then 2003 would be read as a longer octal escape
  // that swallows digits.
  const std::string expected =
      "XP_X86_SIZE=0000000000\0XP_X64_SIZE=0000000000\0"
      "2003_X86_SIZE=0000000000\0002003_X64_SIZE=0000000000\0"
      "VISTA_X86_SIZE=0000000000\0VISTA_X64_SIZE=0000000000\0"
      "2008_X86_SIZE=0000000000\0002008_X64_SIZE=0000000000\0"
      "WIN7_X86_SIZE=0000000000\0WIN7_X64_SIZE=0000000000\0"
      "COPYFILE_SIZE=0000000000\0COPYF2K8_SIZE=0000000000\0"s;
  // Twelve labelled ten-digit fields with terminators take 298 bytes, the gap from kSizeFields at
  // 6838588 to kKeyMaterial at 6838886.
  ASSERT_EQ(expected.size(), 298u);
  EXPECT_EQ(Text(fields, 0, fields.size()), expected);
}

TEST(PackageLayout, RegionsAndImageFieldsSitAtTheirOffsets) {
  // Regions are contiguous: 6396 + 4194368 = 4200764 starts the boot slots, whose 2621440 bytes
  // hold ten 262144-byte slots, followed by two 8192-byte copy-tool slots.
  EXPECT_EQ(kScrambleBlocks.offset, 2300u);
  EXPECT_EQ(kImageArea.offset, 6396u);
  EXPECT_EQ(kImageArea.size, 4194368u);
  EXPECT_EQ(kBootSlots.offset, 4200764u);
  EXPECT_EQ(kCopyTools.offset, 6822204u);
  EXPECT_EQ(kSizeFields.offset, 6838588u);
  EXPECT_EQ(kKeyMaterial.offset, 6838886u);
  // Scramble blocks count from 1 in 1024-byte steps, four of them filling the 4096 bytes before
  // the image area; boot and copy-tool slots count from 0.
  EXPECT_EQ(ScrambleBlock(3).offset, 2300u + 2048u);
  EXPECT_EQ(BootSlot(9).offset, 4200764u + 9u * 262144u);
  EXPECT_EQ(CopyToolSlot(1).offset, 6822204u + 8192u);
  // Value offsets skip whole fields, then the label: image 2 is one 22-byte field plus 11 for
  // "BIN_SIZE1 =", boot revision 3 is two 20-byte fields plus 12 for "NEW_BOOTFW1=".
  EXPECT_EQ(ImageSizeValue(2).offset, 2068u + 22u + 11u);
  EXPECT_EQ(NewBootRevisionValue(3).offset, 2220u + 40u + 12u);
  // Slot records are indexed as group * 8 + slot, so (2, 5) is record 21.
  EXPECT_EQ(SlotRecordOffset(2, 5), 274u + (2u * 8u + 5u) * 52u);
}

TEST(PackageLayout, CipherSpanMatchesTheProgramsDecipherer) {
  // The span rounds up to a multiple of 16 and adds a whole block when the size already is one: 15
  // gives 16, 16 gives 32.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {100, 112}, {1048576, 1048592}, {0, 16}, {15, 16}, {16, 32}, {4194352, 4194368}};
  for (const auto& [size, span] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(CipherSpan(size), span);
    EXPECT_EQ(services::AES::DecipheredSpan(size), span);
  }
}

TEST(PackageKey, KnownAnswerForAscendingMaterial) {
  std::array<std::uint8_t, kKeyMaterial.size> material{};
  for (std::size_t i = 0; i < material.size(); ++i) {
    material[i] = static_cast<std::uint8_t>(i);
  }
  const std::array<std::uint8_t, 16> expected{0xF0, 0x8A, 0x33, 0xE3, 0xE6, 0xBC, 0x4B, 0xD1,
                                              0x41, 0x2A, 0xA2, 0xA2, 0x69, 0x76, 0xE7, 0x09};
  EXPECT_EQ(BuildImageKey(material), expected);
}

// Each material position in turn is set to 0x5A and every key byte that changes is counted; each
// of the 16 key bytes must react to exactly two positions.
TEST(PackageKey, EachKeyByteDependsOnTwoMaterialBytes) {
  std::array<std::uint8_t, kKeyMaterial.size> material{};
  const auto base = BuildImageKey(material);
  std::array<int, 16> influences{};
  for (std::size_t i = 0; i < material.size(); ++i) {
    auto changed = material;
    changed[i] = 0x5A;
    const auto key = BuildImageKey(changed);
    for (std::size_t k = 0; k < key.size(); ++k) {
      influences[k] += key[k] != base[k] ? 1 : 0;
    }
  }
  for (std::size_t k = 0; k < influences.size(); ++k) {
    EXPECT_EQ(influences[k], 2) << "key byte " << k;
  }
}

TEST(OptionTables, DigitsAndBitsAreUniqueAndCoverTheReadPositions) {
  std::set<int> digits;
  std::set<std::string_view> names;
  std::set<int> integers;
  for (const auto& rule : app::OptionDigitRules()) {
    EXPECT_TRUE(digits.insert(rule.digit).second) << rule.digit;
    EXPECT_TRUE(names.insert(rule.name).second) << rule.name;
    if (rule.kind == app::DigitKind::kInteger) {
      integers.insert(rule.digit);
    }
  }
  // PARA_OPT has 30 digits; positions 2, 15, 24 and 30 have no rule.
  std::set<int> expectedDigits;
  for (int d = 1; d <= 30; ++d) {
    if (d != 2 && d != 15 && d != 24 && d != 30) {
      expectedDigits.insert(d);
    }
  }
  EXPECT_EQ(digits, expectedDigits);
  EXPECT_EQ(integers, (std::set<int>{1, 9, 10, 28}));
  EXPECT_EQ(app::FindOptionDigit("imageCount")->digit, static_cast<int>(kImageCountDigit));
  EXPECT_EQ(app::FindOptionDigit("usePortIoPath")->digit, static_cast<int>(kUsePortIoPathDigit));
  EXPECT_EQ(app::FindOptionDigit("imageEnciphered")->digit,
            static_cast<int>(kImageEncipheredDigit));

  std::set<int> bits;
  for (const auto& rule : app::FlagBitRules()) {
    EXPECT_TRUE(bits.insert(rule.bit).second) << rule.bit;
    // names still holds the digit rules' names, so a flag may not reuse one.
    EXPECT_TRUE(names.insert(rule.name).second) << rule.name;
  }
  EXPECT_EQ(bits, (std::set<int>{0, 1, 3, 4, 5, 6, 7}));
  // The table stores a bit index while kBootContinuationBit is a mask, hence the shift.
  EXPECT_EQ(1u << app::FindFlagBit("bootContinuation")->bit, kBootContinuationBit);
}

}  // namespace
}  // namespace zerdix::data::package
