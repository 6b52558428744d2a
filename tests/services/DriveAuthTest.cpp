// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "services/DriveAuth.h"
#include "tests/services/CipherTestSupport.h"

namespace zerdix::services {
namespace {

using test::Hex;
using Bytes = std::vector<std::uint8_t>;

// A 240-byte extended identification reply, signed and with a valid count, whose other bytes
// carry their own offset so any misplaced read shows.
Bytes MakeReply(const char* signature = "DOMBREXA", unsigned count = 0x86) {
  Bytes reply(kExtendedIdentificationSize);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i);
  std::memcpy(reply.data() + 96, signature, 8);
  reply[104] = static_cast<std::uint8_t>(count >> 8);
  reply[105] = static_cast<std::uint8_t>(count);
  reply[115] = 0;
  return reply;
}

Bytes Range(std::size_t first, std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

std::array<std::uint8_t, 16> Filled(std::uint8_t value) {
  std::array<std::uint8_t, 16> bytes{};
  bytes.fill(value);
  return bytes;
}

TEST(DriveAuthTest, AcceptsOnlySignedDataWithCountAboveNine) {
  struct Case {
    const char* name;
    const char* signature;
    unsigned count;
    std::size_t size;
    bool accepted;
  };
  constexpr Case kCases[] = {
      {"maker signature", "DOMBREXA", 10, 240, true},
      {"generic signature", "EXTRAINQ", 0x86, 240, true},
      {"count high byte only", "EXTRAINQ", 0x0100, 240, true},
      {"count 9", "DOMBREXA", 9, 240, false},
      {"count 0", "EXTRAINQ", 0, 240, false},
      {"other signature", "DOMBREXB", 0x86, 240, false},
      {"lower case", "extrainq", 0x86, 240, false},
      {"short reply", "DOMBREXA", 0x86, 239, false},
      {"longer buffer", "DOMBREXA", 0x86, 512, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes reply = MakeReply(c.signature, c.count);
    reply.resize(c.size, 0);
    EXPECT_EQ(AcceptExtendedIdentification(reply), c.accepted);
  }
}

TEST(DriveAuthTest, EncipheredModeFromModeByte) {
  struct Case {
    std::uint8_t mode;
    bool enciphered;
  };
  constexpr Case kCases[] = {{0x01, true},  {0x81, true},  {0x82, true},  {0x8F, true},
                             {0x71, true},  {0x00, false}, {0x02, false}, {0x80, false},
                             {0x0F, false}, {0x70, false}, {0x90, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(IsEncipheredMode(c.mode), c.enciphered);
  }
}

TEST(DriveAuthTest, KeyFollowsTheRangeRecords) {
  struct Case {
    std::uint8_t records;
    std::size_t keyOffset;
  };
  // n = 13 puts the key at 220-235, the last position that fits in the reply.
  constexpr Case kCases[] = {{0, 116}, {2, 132}, {13, 220}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.records));
    Bytes reply = MakeReply();
    reply[115] = c.records;
    DriveAuth auth;
    ASSERT_TRUE(DeriveAuthKey(auth, reply));
    EXPECT_EQ(Bytes(auth.authIv.begin(), auth.authIv.end()), Range(16, 16));
    EXPECT_EQ(Bytes(auth.authKey.begin(), auth.authKey.end()), Range(c.keyOffset, 16));
  }
}

// A record count that would put the key past the reply is refused: the fields keep their values
// even when the caller's buffer goes on past 240 bytes.
TEST(DriveAuthTest, KeyPastTheReplyIsRefused) {
  for (const std::uint8_t records : {std::uint8_t{14}, std::uint8_t{15}, std::uint8_t{255}}) {
    for (const std::size_t bufferSize : {std::size_t{240}, std::size_t{512}}) {
      SCOPED_TRACE(std::to_string(records) + " in " + std::to_string(bufferSize));
      Bytes reply = MakeReply();
      reply.resize(bufferSize, 0xEE);
      reply[115] = records;
      DriveAuth auth;
      auth.authIv.fill(0x11);
      auth.authKey.fill(0x22);
      EXPECT_FALSE(DeriveAuthKey(auth, reply));
      EXPECT_EQ(auth.authIv, Filled(0x11));
      EXPECT_EQ(auth.authKey, Filled(0x22));
    }
  }
  DriveAuth auth;
  EXPECT_FALSE(DeriveAuthKey(auth, Bytes(100, 0)));
}

TEST(DriveAuthTest, BankNumber) {
  struct Case {
    std::uint8_t first;
    std::uint8_t second;
    std::uint8_t divisor;
    std::optional<int> bank;
  };
  const Case kCases[] = {
      {0x10, 0x05, 3, 0},  // (16 + 5) mod 3
      {0x10, 0x05, 9, 5},  // divisors above 8 use 8: 21 mod 8
      {0x10, 0x05, 8, 5},
      {0xFF, 0xFF, 7, 510 % 7},  // the addends are unsigned bytes and the sum is not truncated
      {0xFF, 0xFF, 0xFF, 510 % 8},
      {0x10, 0x05, 1, 0},
      {0x10, 0x05, 0, std::nullopt},  // no divisor, no bank
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.divisor));
    Bytes reply = MakeReply();
    reply[106] = c.first;
    reply[107] = c.second;
    reply[111] = c.divisor;
    EXPECT_EQ(BankNumber(reply), c.bank);
  }
  EXPECT_EQ(BankNumber(Bytes(111, 1)), std::nullopt);
}

TEST(DriveAuthTest, AuthMacIsCmacUnderAuthKeyAndRestartsTheChain) {
  DriveAuth auth;
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  std::copy(key.begin(), key.end(), auth.authKey.begin());
  for (std::size_t i = 0; i < 16; ++i) auth.authIv[i] = static_cast<std::uint8_t>(0xA0 + i);

  // RFC 4493 example 2: the MAC depends on authKey only.
  const Bytes message = Hex("6bc1bee22e409f96e93d7e117393172a");
  std::array<std::uint8_t, 16> mac{};
  AuthMac(auth, message.data(), 16, mac.data());
  EXPECT_EQ(Bytes(mac.begin(), mac.end()), Hex("070a16b46b4d4144f79bdd9dd04a287c"));
  ASSERT_TRUE(auth.cipher.KeyReady());

  // The cipher was set to authKey/authIv: a unit enciphered now matches a fresh object, and after
  // another AuthMac the chain starts over.
  CRijndael fresh;
  fresh.SetKey(auth.authKey.data(), auth.authIv.data(), 16, 16);
  Bytes expected(32);
  fresh.Encipher(message.data(), expected.data(), 16, CRijndael::kCbc);
  Bytes first(16);
  auth.cipher.Encipher(message.data(), first.data(), 16, CRijndael::kCbc);
  EXPECT_EQ(first, Bytes(expected.begin(), expected.begin() + 16));

  AuthMac(auth, message.data(), 16, auth.authMac.data());
  Bytes again(16);
  auth.cipher.Encipher(message.data(), again.data(), 16, CRijndael::kCbc);
  EXPECT_EQ(again, first);
  EXPECT_EQ(auth.authMac, mac);
}

}  // namespace
}  // namespace zerdix::services
