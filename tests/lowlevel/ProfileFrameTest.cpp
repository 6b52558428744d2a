// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lowlevel/ProfileFrame.h"
#include "services/CRijndael.h"

namespace zerdix::lowlevel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends each span in order into one byte vector.
Bytes Concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes out;
  for (std::span<const std::uint8_t> part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Rejoins segment payloads in order, so tests can check that segments cover the frame exactly with
// no gap or overlap.
Bytes SegmentsJoined(const ProfileFrame& frame) {
  Bytes out;
  for (const ProfileSegment& segment : frame.segments) {
    out.insert(out.end(), segment.bytes.begin(), segment.bytes.end());
  }
  return out;
}

ProfileKey KeyOfRow(std::size_t row) {
  return BuiltInProfileStore().Entry(row).keyBytes;
}

std::span<const std::uint8_t> ProgramOfRow(std::size_t row) {
  return ProfileProgram(row).bytes;
}

// Records a failure when the builder refuses, then hands back an empty frame so the calling test
// can continue.
ProfileFrame Build(const ProfileFrameRequest& request) {
  std::optional<ProfileFrame> frame = BuildProfileFrame(request);
  EXPECT_TRUE(frame.has_value());
  return frame.value_or(ProfileFrame{});
}

// Rows 0 and 1 are framed as key plus program with no length field, for 4 + 314 and 4 + 452 bytes.
// They go out as one segment at offset 0x80000 whose control byte is 0x00, not 0x7F.
TEST(ProfileFrame, RowsZeroAndOneGoWholeToTheDirectBuffer) {
  struct Case {
    std::size_t row;
    std::size_t frameBytes;
    std::size_t chunkSizeBytes;
  };
  // Chunk sizes below the frame length do not split these frames.
  const Case cases[] = {{0, 4 + 314, 4096}, {1, 4 + 452, 4096}, {0, 4 + 314, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const ProfileFrame frame =
        Build({.keyBytes = KeyOfRow(c.row), .chunkSizeBytes = c.chunkSizeBytes});
    EXPECT_EQ(frame.directoryRow, c.row);
    EXPECT_EQ(frame.bytes, Concat({KeyOfRow(c.row), ProgramOfRow(c.row)}));  // no size field
    ASSERT_EQ(frame.bytes.size(), c.frameBytes);
    ASSERT_EQ(frame.segments.size(), 1U);
    EXPECT_EQ(frame.segments[0].offset, 0x80000U);
    EXPECT_EQ(frame.segments[0].control, 0x00);
    EXPECT_EQ(frame.segments[0].bytes, frame.bytes);
  }
}

// For rows 2 to 4 the length field gives the whole frame length, header included. For example,
// 1280 is 0x0500, giving bytes 0x05 and 0x00, and only 1280 - 6 program bytes follow.
TEST(ProfileFrame, RowsTwoToFourAreAsLongAsTheirProgram) {
  struct Case {
    std::size_t row;
    std::size_t programRow;  // whose program the frame carries
    std::size_t frameBytes;
    ProfileKey key;
  };
  // Row 3 carries row 2's program under its own key; row 4's odd length is not rounded up.
  const Case cases[] = {{2, 2, 1280, {0xBF, 0xD6, 0x00, 0x01}},
                        {3, 2, 1280, {0xBF, 0xB6, 0x00, 0x01}},
                        {4, 4, 1473, KeyOfRow(4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const ProfileFrame frame = Build({.keyBytes = c.key});
    EXPECT_EQ(frame.directoryRow, c.row);
    ASSERT_EQ(frame.bytes.size(), c.frameBytes);
    // Header layout: the four key bytes, then the frame length big-endian as high byte then low
    // byte.
    const std::uint8_t header[] = {c.key[0],
                                   c.key[1],
                                   c.key[2],
                                   c.key[3],
                                   static_cast<std::uint8_t>(c.frameBytes >> 8),
                                   static_cast<std::uint8_t>(c.frameBytes)};
    // The header counts in the length: the program's last six bytes stay behind.
    EXPECT_EQ(frame.bytes, Concat({header, ProgramOfRow(c.programRow).first(c.frameBytes - 6)}));
    ASSERT_EQ(frame.segments.size(), 1U);
    EXPECT_EQ(frame.segments[0].offset, 0U);
    EXPECT_EQ(frame.segments[0].control, 0x7F);
    EXPECT_EQ(frame.segments[0].bytes, frame.bytes);
  }
}

// For the other rows the length field counts only the program. Row 5's 1926 bytes give 0x07 0x86,
// and the frame is 6 + 1926 = 1932 bytes.
TEST(ProfileFrame, OtherRowsGetTheSizeFieldAndAnEvenProgram) {
  const ProfileFrame even = Build({.keyBytes = KeyOfRow(5)});
  const std::uint8_t header[] = {0xBF, 0xD7, 0x00, 0x01, 0x07, 0x86};  // 1,926 bytes
  EXPECT_EQ(even.bytes, Concat({header, ProgramOfRow(5)}));

  // Scans upward from row 5 for the first row whose program has odd length.
  std::size_t oddRow = 5;
  while (ProfileProgram(oddRow).sizeBytes % 2 == 0) ++oddRow;
  const ProfileFrame odd = Build({.keyBytes = KeyOfRow(oddRow)});
  const std::span<const std::uint8_t> program = ProgramOfRow(oddRow);
  // An odd program gets one trailing zero byte that the length field does not count.
  ASSERT_EQ(odd.bytes.size(), 6 + program.size() + 1);
  EXPECT_EQ(odd.bytes[4], program.size() >> 8);
  EXPECT_EQ(odd.bytes[5], program.size() & 0xFF);
  EXPECT_TRUE(std::equal(program.begin(), program.end(), odd.bytes.begin() + 6));
  EXPECT_EQ(odd.bytes.back(), 0);
}

// Row 5's 1932-byte frame is cut at multiples of the chunk size, and only the final segment
// carries control 0x7F. For example, a chunk of 512 gives 512, 512 and 512, leaving 1932 - 1536 =
// 396. A chunk of exactly 1932 still yields a single segment.
TEST(ProfileFrame, SegmentsOfTheChunkSizeWith7FOnTheLast) {
  struct Case {
    std::size_t chunkSizeBytes;
    std::vector<std::size_t> lengths;
  };
  // Row 5's frame is 1,932 bytes.
  const Case cases[] = {{4096, {1932}},
                        {1932, {1932}},  // exactly one chunk: one segment
                        {1931, {1931, 1}},
                        {512, {512, 512, 512, 396}},
                        {966, {966, 966}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunkSizeBytes);
    const ProfileFrame frame = Build({.keyBytes = KeyOfRow(5), .chunkSizeBytes = c.chunkSizeBytes});
    ASSERT_EQ(frame.segments.size(), c.lengths.size());
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(frame.segments[i].offset, i * c.chunkSizeBytes);
      EXPECT_EQ(frame.segments[i].bytes.size(), c.lengths[i]);
      EXPECT_EQ(frame.segments[i].control, i + 1 == c.lengths.size() ? 0x7F : 0x00);
    }
    EXPECT_EQ(SegmentsJoined(frame), frame.bytes);
  }
}

// Gives a fixed, recognisable key of 0x10 to 0x1F and IV of 0xA0 to 0xAF, so the expected output
// can be recomputed.
ProfileCipher TestCipher() {
  ProfileCipher cipher;
  for (std::uint8_t i = 0; i < 16; ++i) {
    cipher.key[i] = static_cast<std::uint8_t>(0x10 + i);
    cipher.iv[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  return cipher;
}

// Deciphers `bytes` (whole blocks) with a fresh CBC chain from the cipher's IV.
Bytes DecipherCbc(const ProfileCipher& cipher, std::span<const std::uint8_t> bytes) {
  services::CRijndael rijndael;
  rijndael.SetKey(cipher.key.data(), cipher.iv.data(), 16, 16);
  Bytes plain(bytes.size());
  // Decipherment runs over the whole span at once, so the length must be a multiple of 16.
  rijndael.Decipher(bytes.data(), plain.data(), bytes.size(), services::CRijndael::kCbc);
  return plain;
}

// Computes the 16-byte CMAC with the cipher key only; the IV takes no part.
Bytes Cmac(const ProfileCipher& cipher, std::span<const std::uint8_t> bytes) {
  Bytes mac(16);
  services::CRijndael::ComputeCmac(cipher.key.data(), bytes.data(), static_cast<int>(bytes.size()),
                                   mac.data());
  return mac;
}

// With a cipher, the plain frame is zero-padded to a multiple of 16, enciphered in CBC mode from
// the IV, and followed by a CMAC over the ciphertext. Row 0 traces as 318 to 320, plus 16, giving
// 336 bytes. Row 0 keeps its 0x80000 offset and 0x00 control even when enciphered.
TEST(ProfileFrame, EncipheredFrameIsPaddedEncipheredAndMacced) {
  struct Case {
    std::size_t row;
    std::size_t plainBytes;   // header + program (+ even padding)
    std::size_t paddedBytes;  // to a whole number of cipher blocks
    std::uint32_t firstOffset;
    std::uint8_t lastControl;
  };
  // A 1,926-byte program plus its 6-byte header: 1,932 -> 1,936 enciphered + 16 MAC = 1,952.
  const Case cases[] = {{5, 1932, 1936, 0, 0x7F}, {0, 318, 320, 0x80000, 0x00}};
  const ProfileCipher cipher = TestCipher();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const Bytes plainFrame = Build({.keyBytes = KeyOfRow(c.row)}).bytes;
    ASSERT_EQ(plainFrame.size(), c.plainBytes);

    const ProfileFrame frame = Build({.keyBytes = KeyOfRow(c.row), .cipher = cipher});
    ASSERT_EQ(frame.bytes.size(), c.paddedBytes + 16);
    const std::span<const std::uint8_t> enciphered =
        std::span<const std::uint8_t>(frame.bytes).first(c.paddedBytes);
    Bytes expectedPlain = plainFrame;
    expectedPlain.resize(c.paddedBytes, 0);
    EXPECT_EQ(DecipherCbc(cipher, enciphered), expectedPlain);
    // The MAC is checked against the enciphered bytes, not the plain frame.
    EXPECT_EQ(Bytes(frame.bytes.end() - 16, frame.bytes.end()), Cmac(cipher, enciphered));

    ASSERT_EQ(frame.segments.size(), 1U);
    EXPECT_EQ(frame.segments[0].offset, c.firstOffset);
    EXPECT_EQ(frame.segments[0].control, c.lastControl);
    EXPECT_EQ(frame.segments[0].bytes, frame.bytes);
  }
}

TEST(ProfileFrame, ExternalProfileIsFramedWithTheDrivesKeyBytes) {
  Bytes external(1025);
  // Multiplying by 7 and truncating to a byte gives varied content, so a misplaced byte would
  // show.
  for (std::size_t i = 0; i < external.size(); ++i) external[i] = static_cast<std::uint8_t>(i * 7);
  // The drive's key is row 0's, yet an external profile is chunked with a six-byte header.
  const ProfileKey key = KeyOfRow(0);
  // The length is 1025 = 0x0401, which is odd, so one pad byte brings the frame to 1032. Chunks of
  // 512 then give segments of 512, 512 and 8 at offsets 0, 512 and 1024.
  const ProfileFrame frame =
      Build({.keyBytes = key, .chunkSizeBytes = 512, .externalProfile = external});
  EXPECT_FALSE(frame.directoryRow.has_value());
  const std::uint8_t header[] = {key[0], key[1], key[2], key[3], 0x04, 0x01};
  const std::uint8_t pad[] = {0};
  EXPECT_EQ(frame.bytes, Concat({header, external, pad}));
  ASSERT_EQ(frame.segments.size(), 3U);
  EXPECT_EQ(frame.segments[0].offset, 0U);
  EXPECT_EQ(frame.segments[2].offset, 1024U);
  EXPECT_EQ(frame.segments[2].control, 0x7F);
  EXPECT_EQ(SegmentsJoined(frame), frame.bytes);

  // A key no directory row knows does not matter for an external profile.
  EXPECT_TRUE(BuildProfileFrame({.keyBytes = {1, 2, 3, 4}, .externalProfile = external}));
}

TEST(ProfileFrame, RefusesWhatCannotBeSent) {
  // The 65531-byte payload would need 65537 bytes, one over the buffer.
  const Bytes fits(65530);  // 6 + 65,530 = 65,536: the whole output buffer
  const Bytes tooLong(65531);
  const ProfileKey key = KeyOfRow(5);
  EXPECT_TRUE(BuildProfileFrame({.keyBytes = key, .externalProfile = fits}));
  EXPECT_FALSE(BuildProfileFrame({.keyBytes = key, .externalProfile = tooLong}));
  // Even the payload that fits plain is refused once enciphering adds its 16-byte MAC.
  EXPECT_FALSE(
      BuildProfileFrame({.keyBytes = key, .cipher = TestCipher(), .externalProfile = fits}));
  // A key that matches no directory row is refused when no external profile is given.
  EXPECT_FALSE(BuildProfileFrame({.keyBytes = {0x12, 0x34, 0x00, 0x01}}));
  // A chunk size of zero is refused outright.
  EXPECT_FALSE(BuildProfileFrame({.keyBytes = key, .chunkSizeBytes = 0}));
}

// The empty profile is a single 16-byte segment of zeros at offset 0, marked last with 0x7F.
TEST(ProfileFrame, EmptyProfileIsSixteenZeroBytesEnding7F) {
  const ProfileFrame frame = BuildEmptyProfileFrame();
  EXPECT_EQ(frame.bytes, Bytes(16, 0));
  ASSERT_EQ(frame.segments.size(), 1U);
  EXPECT_EQ(frame.segments[0].offset, 0U);
  EXPECT_EQ(frame.segments[0].control, 0x7F);
  EXPECT_EQ(frame.segments[0].bytes, Bytes(16, 0));
}

}  // namespace
}  // namespace zerdix::lowlevel
