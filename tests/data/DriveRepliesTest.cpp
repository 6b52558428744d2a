// SPDX-License-Identifier: MIT
// The drive's replies: each encoder against bytes written out by hand from the documented layout
// (never from the shared field table), and each parser refusing data too short for what it reads.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "data/DriveReplies.h"

namespace zerdix::data::reply {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
std::array<std::uint8_t, N> Text(std::string_view text) {
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N && i < text.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(text[i]);
  }
  return bytes;
}

// Literal pieces: (offset, bytes); every byte not named is zero.
Bytes Literal(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> pieces) {
  Bytes bytes(size, 0);
  for (const auto& [offset, piece] : pieces) {
    for (std::size_t i = 0; i < piece.size(); ++i) bytes.at(offset + i) = piece[i];
  }
  return bytes;
}

Bytes Ascii(std::string_view text) {
  return {text.begin(), text.end()};
}

InquiryData SampleInquiry() {
  InquiryData data;
  data.vendor = Text<8>("ZERDIX  ");
  data.product = Text<16>("EMULATED DVD-RW ");
  data.revision = Text<4>("1.00");
  return data;
}

TEST(DriveReplies, ExtendedIdentificationEncoderMatchesTheDocumentedBytes) {
  ExtendedIdentification data;
  data.inquiry = SampleInquiry();
  data.signature = Text<8>("EXTRAINQ");
  data.count = 42;  // through the key of two records: 8 * 2 + 26
  data.chipId = {0xC2, 0x20, 0x00, 0x16};
  data.bankDivisor = 3;
  data.downloadFlags = 0x21;
  data.mode = 0x81;
  data.ranges = {{0x01, 0x012345, 0x01FFFF}, {0x00, 0x000000, 0x007FFF}};
  data.key = {'1', '.', '0', '0', 0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93, 0x23, 0x84,
              0x62, 0x64};

  const Bytes expected =
      Literal(240, {{0, {0x05, 0x80, 0x00, 0x32, 0x5B}},
                    {8, Ascii("ZERDIX  EMULATED DVD-RW 1.00")},
                    {96, Ascii("EXTRAINQ")},
                    {104, {0x00, 0x2A}},
                    {106, {0xC2, 0x20, 0x00, 0x16}},
                    {111, {0x03, 0x21}},
                    {114, {0x81, 0x02}},
                    {116, {0x01, 0x00, 0x01, 0x23, 0x45, 0x01, 0xFF, 0xFF}},
                    {124, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF}},
                    {132, {'1', '.', '0', '0', 0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93,
                           0x23, 0x84, 0x62, 0x64}}});
  const auto encoded = EncodeExtendedIdentification(data);
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), expected);

  // And the program reads back what the drive meant.
  const auto parsed = ParseExtendedIdentification(expected);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->Accepted());
  EXPECT_TRUE(parsed->Enciphered());
  EXPECT_EQ(parsed->Bank(), (0xC2 + 0x20) % 3);
  EXPECT_EQ(parsed->ranges, data.ranges);
  EXPECT_EQ(parsed->key, data.key);
  EXPECT_EQ(parsed->downloadFlags, 0x21);
  EXPECT_EQ(parsed->inquiry.product, data.inquiry.product);
}

TEST(DriveReplies, OtherEncodersMatchTheDocumentedBytes) {
  InquiryData inquiry = SampleInquiry();
  inquiry.vendorSpecific = Text<20>("SERIAL");
  const auto encodedInquiry = EncodeInquiry(inquiry);
  EXPECT_EQ(Bytes(encodedInquiry.begin(), encodedInquiry.end()),
            Literal(96, {{0, {0x05, 0x80, 0x00, 0x32, 0x5B}},
                         {8, Ascii("ZERDIX  EMULATED DVD-RW 1.00SERIAL")}}));

  const auto event = EncodeMediaEventStatus({0x02, true, true});
  EXPECT_EQ(Bytes(event.begin(), event.end()),
            (Bytes{0x00, 0x06, 0x04, 0x10, 0x02, 0x03, 0x00, 0x00}));

  Configuration configuration;
  configuration.currentProfile = 0x0011;
  configuration.features = {{0x0000, 0x03, {0x00, 0x11, 0x01, 0x00, 0x00, 0x1B, 0x00, 0x00}},
                            {0x0003, 0x03, {0x29, 0x00, 0x00, 0x00}}};
  EXPECT_EQ(EncodeConfiguration(configuration),
            (Bytes{0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x11,  // header
                   0x00, 0x00, 0x03, 0x08, 0x00, 0x11, 0x01, 0x00, 0x00, 0x1B, 0x00, 0x00,
                   0x00, 0x03, 0x03, 0x04, 0x29, 0x00, 0x00, 0x00}));
}

// Each parser refuses a reply that does not hold what it reads, whether the reply arrived short
// or states for itself a length that falls short (a transport may pad it to look complete).
TEST(DriveReplies, ShortRepliesAreRefused) {
  const auto inquiry = EncodeInquiry(SampleInquiry());
  const Bytes whole(inquiry.begin(), inquiry.end());
  EXPECT_TRUE(ParseInquiry(whole));
  EXPECT_TRUE(ParseInquiry(Bytes(whole.begin(), whole.begin() + 36)));
  EXPECT_FALSE(ParseInquiry(Bytes(whole.begin(), whole.begin() + 35)));
  Bytes statesLess = whole;
  statesLess[4] = 30;  // 35 bytes in all: the revision's last byte is not part of it
  EXPECT_FALSE(ParseInquiry(statesLess));
  statesLess[4] = 31;  // 36 bytes: vendor-specific bytes past that read as zero
  statesLess[40] = 'X';
  ASSERT_TRUE(ParseInquiry(statesLess));
  EXPECT_EQ(ParseInquiry(statesLess)->vendorSpecific[4], 0);

  ExtendedIdentification extended;
  extended.signature = Text<8>("DOMBREXA");
  extended.count = 42;
  extended.ranges = {{1, 0x100, 0x1FF}, {2, 0x200, 0x2FF}};
  const auto encoded = EncodeExtendedIdentification(extended);
  Bytes reply(encoded.begin(), encoded.end());
  EXPECT_FALSE(ParseExtendedIdentification(Bytes(reply.begin(), reply.begin() + 239)));
  // A count that ends inside the second record keeps only the first one.
  reply[105] = 25;
  ASSERT_TRUE(ParseExtendedIdentification(reply));
  EXPECT_EQ(ParseExtendedIdentification(reply)->ranges.size(), 1u);
  // A record count past the reply keeps only the records inside it, and no key.
  reply[105] = 134;
  reply[115] = 20;
  ASSERT_TRUE(ParseExtendedIdentification(reply));
  EXPECT_EQ(ParseExtendedIdentification(reply)->ranges.size(), 15u);
  EXPECT_FALSE(ParseExtendedIdentification(reply)->key);

  const auto event = EncodeMediaEventStatus({0, true, false});
  EXPECT_TRUE(ParseMediaEventStatus(event));
  EXPECT_FALSE(ParseMediaEventStatus(Bytes(event.begin(), event.begin() + 5)));
  Bytes eventStatesLess(event.begin(), event.end());
  eventStatesLess[1] = 2;  // header and class bytes only
  EXPECT_FALSE(ParseMediaEventStatus(eventStatesLess));

  const Bytes configuration =
      EncodeConfiguration({0x10, {{0x0003, 0x03, {0x29, 0, 0, 0}}, {0x0001, 0x0B, {0, 0, 0, 2}}}});
  EXPECT_EQ(ParseConfiguration(configuration)->features.size(), 2u);
  EXPECT_FALSE(ParseConfiguration(Bytes(configuration.begin(), configuration.begin() + 7)));
  // Cut inside the second feature: only the first is whole.
  EXPECT_EQ(ParseConfiguration(Bytes(configuration.begin(), configuration.end() - 1))
                ->features.size(),
            1u);
  Bytes configurationStatesLess = configuration;
  configurationStatesLess[3] = 4 + 8;  // the header's tail and the first feature only
  EXPECT_EQ(ParseConfiguration(configurationStatesLess)->features.size(), 1u);

  Bytes mode(42, 0);
  mode[1] = 40;
  EXPECT_TRUE(ModeReplyCovers(mode, capabilities::kMechanism));
  mode[1] = 10;  // 12 bytes stated: byte 14 is not part of it
  EXPECT_FALSE(ModeReplyCovers(mode, capabilities::kMechanism));
  EXPECT_FALSE(ModeReplyCovers(Bytes(14, 0xFF), capabilities::kMechanism));
}

}  // namespace
}  // namespace zerdix::data::reply
