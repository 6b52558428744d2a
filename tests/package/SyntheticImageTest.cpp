// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "data/ImageFormats.h"
#include "data/InquiryRecord.h"
#include "data/SyntheticImage.h"

namespace zerdix::data::image {
namespace {

// Builds an image of `kind` through MakeSyntheticImage with revision "2.31" and running revision
// "1.07". A size of 0 lets the kind choose its own length, which the cases below expect to be, for
// example, 131072 bytes for kTwoBank. A failed build is recorded as a non-fatal failure with the
// error text, and whatever vector was left is still returned.
std::vector<std::uint8_t> Make(SyntheticKind kind, std::size_t size = 0, bool bootRecord = false) {
  SyntheticImageSpec imageSpec;
  imageSpec.kind = kind;
  imageSpec.sizeBytes = size;
  imageSpec.revision = "2.31";
  imageSpec.runningRevision = "1.07";
  imageSpec.bootRecord = bootRecord;
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_TRUE(MakeSyntheticImage(imageSpec, image, error)) << error;
  return image;
}

// True when the four bytes starting at `offset` equal `code`. std::equal does no bounds check, so
// the caller must make sure offset + 4 lies inside the image.
bool CodeAt(const std::vector<std::uint8_t>& image, std::size_t offset, const FourChars& code) {
  return std::equal(code.begin(), code.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

TEST(SyntheticImage, EveryKindHasItsSizeAndAFindableRevision) {
  struct Case {
    SyntheticKind kind;
    std::size_t requested;
    std::size_t size;
    bool family;
  };
  // `requested` is passed as the size, where 0 lets the kind choose, and `size` is the length
  // expected back. For kNarv, 2 * 16384 + 8192 + 40 = 40992 bytes is asked for and must come back
  // unchanged.
  const Case cases[] = {
      {SyntheticKind::kW1, 100, 100, false},
      {SyntheticKind::kW1, 1048576, 1048576, false},
      {SyntheticKind::kTwoBank, 0, 131072, false},
      {SyntheticKind::kR1Boot, 0, 0x8004, false},
      {SyntheticKind::kR1Main, 0, 0x1B0008, true},
      {SyntheticKind::kR1Full, 0, 0x1B800C, true},
      {SyntheticKind::kO1Main, 0, 0x1B0008, false},
      {SyntheticKind::kO1Full, 0, 0x1F0008, false},
      {SyntheticKind::kNarv, 2 * 16384 + 8192 + 40, 2 * 16384 + 8192 + 40, false},
      {SyntheticKind::kLegacy, 200000, 200000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SyntheticKindName(c.kind));
    // The name mapping must round-trip for every kind, so a kind chosen by name builds the same
    // image.
    EXPECT_EQ(SyntheticKindFromName(SyntheticKindName(c.kind)), c.kind);
    const auto image = Make(c.kind, c.requested);
    ASSERT_EQ(image.size(), c.size);
    EXPECT_EQ(IsPlatformFamilyImage(image), c.family);
    // A search over the whole image must accept the spec's revision at the offset
    // SyntheticRecordOffset predicts. This keeps the generator and the revision search agreeing on
    // where each kind puts its record.
    const auto search = inquiry::FindRevision(image, image.size());
    EXPECT_TRUE(search.accepted);
    EXPECT_EQ(std::string(search.revision.begin(), search.revision.end()), "2.31");
    EXPECT_EQ(search.recordOffset, SyntheticRecordOffset(c.kind, c.size));
  }
}

TEST(SyntheticImage, BootRecordComesFirstAndIsSkipped) {
  const auto image = Make(SyntheticKind::kW1, 4096, true);
  // A limit of 0x100 bytes reaches only the boot record. Its revision "0.31" is copied but not
  // accepted, while the search over the full image goes on to accept the main record.
  const auto first = inquiry::FindRevision(image, 0x100);  // only the boot record lies before
  EXPECT_TRUE(first.copied);
  EXPECT_FALSE(first.accepted);
  EXPECT_EQ(std::string(first.revision.begin(), first.revision.end()), "0.31");
  EXPECT_TRUE(inquiry::FindRevision(image, image.size()).accepted);
}

TEST(SyntheticImage, PlatformImagesCarryTheirCodesSumsAndRevisionBytes) {
  const auto r1Boot = Make(SyntheticKind::kR1Boot);
  // The boot part's checksum sits big-endian in the two bytes just before 0x8000, and the R1 mode
  // code follows at 0x8000. That gives the expected total of 0x8004 bytes.
  EXPECT_EQ(GetBigEndian16(r1Boot, 0x7FFE), BootPartChecksum(r1Boot));
  EXPECT_TRUE(CodeAt(r1Boot, 0x8000, kR1ModeCode));

  const auto r1Main = Make(SyntheticKind::kR1Main);
  const std::span<const std::uint8_t> main(r1Main);
  EXPECT_TRUE(HasFamilyCodeAt(r1Main, 8));
  EXPECT_EQ(GetBigEndian16(r1Main, 14), R1FirstChecksum(main));
  EXPECT_EQ(GetBigEndian16(r1Main, 0x1B0000), MainPartChecksum(main));
  // The two checksums must differ, so that each slot is shown to hold its own sum and not one that
  // matches both by chance.
  EXPECT_NE(R1FirstChecksum(main), MainPartChecksum(main));
  EXPECT_TRUE(CodeAt(r1Main, 0x1B0002, kR1ModeCode));
  EXPECT_EQ(r1Main[0x1B0006], '0');  // characters 3 and 4 of the running revision "1.07"
  EXPECT_EQ(r1Main[0x1B0007], '7');

  const auto r1Full = Make(SyntheticKind::kR1Full);
  // The full image is the 0x8004-byte boot part followed by the main part, so every main offset
  // shifts by 0x8004. Offset 14 becomes 0x8012, 0x1B0000 becomes 0x1B8004, and the family code
  // moves from 8 to 8 + 0x8004 = 32780.
  const auto fullMain = std::span<const std::uint8_t>(r1Full).subspan(0x8004);
  EXPECT_EQ(GetBigEndian16(r1Full, 0x7FFE), BootPartChecksum(r1Full));
  EXPECT_TRUE(CodeAt(r1Full, 0x8000, kR1ModeCode));
  EXPECT_TRUE(HasFamilyCodeAt(r1Full, 32780));
  EXPECT_EQ(GetBigEndian16(r1Full, 0x8004 + 14), R1FirstChecksum(fullMain));
  EXPECT_EQ(GetBigEndian16(r1Full, 0x1B8004), MainPartChecksum(fullMain));
  EXPECT_TRUE(CodeAt(r1Full, 0x1B8006, kR1ModeCode));

  const auto o1Main = Make(SyntheticKind::kO1Main);
  EXPECT_EQ(GetBigEndian16(o1Main, 0x1B0000), MainPartChecksum(o1Main));
  const auto o1Full = Make(SyntheticKind::kO1Full);
  EXPECT_EQ(GetBigEndian16(o1Full, 0x7FFE), BootPartChecksum(o1Full));
  // In the O1 full image the main part starts at 0x30000, so its checksum slot is at 0x30000 +
  // 0x1B0000 = 0x1E0000.
  EXPECT_EQ(GetBigEndian16(o1Full, 0x1E0000),
            MainPartChecksum(std::span<const std::uint8_t>(o1Full).subspan(0x30000)));
}

TEST(SyntheticImage, NarvTrailerAndLegacyTextTrailer) {
  const auto narv = Make(SyntheticKind::kNarv, 40 + 2 * 16384 + 8192);
  // The payload runs from byte 36 for n - 40 bytes, ending at n - 4. That leaves a 36-byte header
  // and a 4-byte trailer holding two little-endian sums: the byte sum, then the rotating sum.
  const auto payload = std::span<const std::uint8_t>(narv).subspan(36, narv.size() - 40);
  const std::size_t n = narv.size();
  EXPECT_EQ(narv[n - 4] | (narv[n - 3] << 8), NarvByteSum(payload));
  EXPECT_EQ(narv[n - 2] | (narv[n - 1] << 8), NarvRotatingSum(payload));

  const auto legacy = Make(SyntheticKind::kLegacy, 65536);
  // The last 16 bytes of a legacy image must be printable non-space ASCII, 0x21 through 0x7E.
  for (std::size_t i = legacy.size() - 16; i < legacy.size(); ++i) {
    EXPECT_GE(legacy[i], 0x21);
    EXPECT_LE(legacy[i], 0x7E);
  }
}

TEST(SyntheticImage, RefusesImagesWithoutRoomForTheRecord) {
  SyntheticImageSpec imageSpec;
  std::vector<std::uint8_t> image;
  std::string error;
  // With the spec's default kind, 35 bytes leave no room for the record and are refused, while 36
  // bytes are enough.
  imageSpec.sizeBytes = 35;
  EXPECT_FALSE(MakeSyntheticImage(imageSpec, image, error));
  imageSpec.sizeBytes = 36;
  EXPECT_TRUE(MakeSyntheticImage(imageSpec, image, error)) << error;
  imageSpec.kind = SyntheticKind::kNarv;
  imageSpec.sizeBytes = 75;
  // At 75 bytes a Narv image is refused even though a plain image needs only 36, because the Narv
  // header and trailer also take room.
  EXPECT_FALSE(MakeSyntheticImage(imageSpec, image, error));
  imageSpec.kind = SyntheticKind::kW1;
  imageSpec.sizeBytes = 1000;
  imageSpec.revision = "1.1";
  // The size is ample here, so the refusal comes from the revision text "1.1" itself.
  EXPECT_FALSE(MakeSyntheticImage(imageSpec, image, error));
}

TEST(ImageFormats, SumsKnownAnswers) {
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(NarvByteSum(bytes), 6);
  // 0 -> 1; rotr(1) = 8000h, + 2; rotr(8002h) = 4001h, + 3.
  EXPECT_EQ(NarvRotatingSum(bytes), 0x4004);
  // Big-endian 16-bit words, with the odd last byte taken as a high byte: 0x1234 + 0x5600 =
  // 0x6834.
  EXPECT_EQ(WordSum(std::vector<std::uint8_t>{0x12, 0x34, 0x56}), 0x6834);
  // 0xFFFF + 0x0002 = 0x10001, which keeps only 16 bits and gives 0x0001.
  EXPECT_EQ(WordSum(std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x02}), 0x0001);
  // 0x00000100 + 0xFFFFFFFF wraps to 0x000000FF. The lone ninth byte adds nothing, since a padded
  // 0x09000000 would have given 0x090000FF.
  EXPECT_EQ(LongWordSum(std::vector<std::uint8_t>{0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9}), 0xFFu);
}

}  // namespace
}  // namespace zerdix::data::image
