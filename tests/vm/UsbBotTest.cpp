// SPDX-License-Identifier: MIT
// The Bulk-Only Transport's wrappers and the FunctionFS blobs, against bytes written from the
// transport's and FunctionFS's own layouts.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vm/UsbBot.h"

namespace zerdix::usb_drive {
namespace {

// A 12-byte WRITE BUFFER, data out, 4096 bytes, tag 0x11223344.
std::vector<std::uint8_t> GoodCbw() {
  // Fields are little-endian: the tag bytes 44 33 22 11 read back as 0x11223344 and the length
  // bytes 00 10 00 00 as 4096. The 12 command bytes plus four zero pad bytes make 31 bytes in all.
  return {0x55, 0x53, 0x42, 0x43,  // "USBC"
          0x44, 0x33, 0x22, 0x11,  // tag
          0x00, 0x10, 0x00, 0x00,  // 4096
          0x00,                    // flags: data out
          0x00,                    // LUN
          0x0C,                    // 12 command bytes
          0x3B, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x5A, 0xA5,
          0, 0, 0, 0};
}

TEST(UsbBot, ParsesTheWholeCommandBlockOfAWrapper) {
  // ParseCbw yields an empty result to refuse a wrapper, so presence is asserted before any field
  // is read.
  const auto cbw = ParseCbw(GoodCbw());
  ASSERT_TRUE(cbw);
  EXPECT_EQ(cbw->tag, 0x11223344u);
  EXPECT_EQ(cbw->dataLength, 4096u);
  EXPECT_FALSE(cbw->dataIn);
  // Bytes 10-11 of the command block arrive: the reason for this transport.
  EXPECT_EQ(cbw->cdb, (std::vector<std::uint8_t>{0x3B, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10,
                                                 0x00, 0x00, 0x5A, 0xA5}));
  auto in = GoodCbw();
  // Setting only bit 7 of the flags byte turns the same wrapper into a data-in one; every other
  // field stays valid.
  in[12] = 0x80;
  ASSERT_TRUE(ParseCbw(in));
  EXPECT_TRUE(ParseCbw(in)->dataIn);
}

TEST(UsbBot, RefusesWrappersThatAreNotValidOrNotMeaningful) {
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    bool truncate;
  };
  // Each case breaks exactly one thing in an otherwise good wrapper, so each refusal is traced to
  // a single cause. Byte 3 set to 0x53 gives the status wrapper's signature. Only LUN 0 is
  // accepted. Command lengths of 0 and 17 fall outside 1 to 16.
  const Case cases[] = {
      {"signature", 3, 0x53, false},       {"reserved flag bit", 12, 0x01, false},
      {"LUN the device lacks", 13, 1, false}, {"empty command block", 14, 0, false},
      {"command block over 16", 14, 17, false}, {"30 bytes", 0, 0, true},
  };
  for (const Case& c : cases) {
    auto bytes = GoodCbw();
    if (c.truncate) {
      bytes.pop_back();
    } else {
      bytes[c.at] = c.value;
    }
    EXPECT_FALSE(ParseCbw(bytes)) << c.what;
  }
  // The length must be exactly 31 bytes: one byte too many is refused, just as one too few is.
  auto longer = GoodCbw();
  longer.push_back(0);
  EXPECT_FALSE(ParseCbw(longer)) << "32 bytes";
}

TEST(UsbBot, StatusWrapperLayout) {
  // The 13-byte layout is a signature, then the tag and the residue little-endian (0x1F4 becomes
  // F4 01 00 00), then the status byte. kCswFailed gives 1 and kCswPhaseError gives 2.
  const auto csw = MakeCsw(0x11223344, 0x1F4, kCswFailed);
  const std::array<std::uint8_t, 13> expected = {0x55, 0x53, 0x42, 0x53, 0x44, 0x33, 0x22,
                                                 0x11, 0xF4, 0x01, 0x00, 0x00, 0x01};
  EXPECT_EQ(csw, expected);
  EXPECT_EQ(MakeCsw(1, 0, kCswPhaseError)[12], 2);
}

TEST(UsbBot, OnlyOpposingDirectionsAreAPhaseError) {
  struct Case {
    Phase host;
    std::optional<Phase> command;
    bool conflict;
  };
  // A conflict exists only when both sides name a data phase and the two differ. kNone on either
  // side, or a command with no known phase (nullopt), never conflicts.
  const Case cases[] = {
      {Phase::kIn, Phase::kOut, true},     {Phase::kOut, Phase::kIn, true},
      {Phase::kIn, Phase::kIn, false},     {Phase::kOut, Phase::kOut, false},
      {Phase::kNone, Phase::kIn, false},   {Phase::kIn, Phase::kNone, false},
      {Phase::kOut, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectionsConflict(c.host, c.command), c.conflict)
        << static_cast<int>(c.host) << " vs "
        << (c.command ? static_cast<int>(*c.command) : -1);
  }
}

TEST(UsbBot, FunctionDescriptorsOfferOneMassStorageInterface) {
  const auto blob = FunctionDescriptors();
  const std::vector<std::uint8_t> header = {3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0,
                                            3, 0, 0, 0, 3, 0, 0, 0};
  // A 20-byte header is followed by a full-speed and a high-speed set. Each set is one 9-byte
  // interface descriptor and two 7-byte endpoint descriptors: 20 + 2 × 23 = 66.
  ASSERT_EQ(blob.size(), 20u + 2 * (9 + 7 + 7));
  // Bytes 4 to 7 hold the blob's total length, so they must equal its size.
  EXPECT_EQ(GetLe32(blob.data() + 4), blob.size());
  // Bytes 8 to 19 are compared whole, while of bytes 0 to 3 only byte 0 is checked, on the next
  // line.
  EXPECT_TRUE(std::equal(header.begin() + 8, header.end(), blob.begin() + 8));
  EXPECT_EQ(blob[0], 3);
  // Full speed: interface 0, two endpoints, class 08h, subclass 02h, protocol 50h; bulk-in 81h
  // and bulk-out 02h of 64 bytes. High speed: the same with 512-byte packets.
  const std::vector<std::uint8_t> fullSpeed = {9, 4, 0, 0, 2, 0x08, 0x02, 0x50, 1,
                                               7, 5, 0x81, 2, 64, 0, 0,
                                               7, 5, 0x02, 2, 64, 0, 0};
  // 512 stored low byte first is 0x00, 0x02.
  const std::vector<std::uint8_t> highSpeed = {9, 4, 0, 0, 2, 0x08, 0x02, 0x50, 1,
                                               7, 5, 0x81, 2, 0x00, 0x02, 0,
                                               7, 5, 0x02, 2, 0x00, 0x02, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(blob.begin() + 20, blob.begin() + 43), fullSpeed);
  EXPECT_EQ(std::vector<std::uint8_t>(blob.begin() + 43, blob.end()), highSpeed);

  const auto strings = FunctionStrings();
  // More than 18 bytes guarantees that indexes 16 and 17 exist and that string bytes follow them
  // before the final zero.
  ASSERT_GT(strings.size(), 18u);
  EXPECT_EQ(GetLe32(strings.data()), 2u);
  EXPECT_EQ(GetLe32(strings.data() + 4), strings.size());
  EXPECT_EQ(strings[16], 0x09);
  EXPECT_EQ(strings[17], 0x04);
  EXPECT_EQ(strings.back(), 0);
}

}  // namespace
}  // namespace zerdix::usb_drive
