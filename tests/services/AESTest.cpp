// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "services/AES.h"
#include "services/CRijndael.h"
#include "tests/services/CipherTestSupport.h"

namespace zerdix::services {
namespace {

using test::EngineScope;
using test::Hex;
using Bytes = std::vector<std::uint8_t>;

// DecipheredSpan adds one 16-byte block past the whole blocks in the size. For 100 bytes that is
// 100 / 16 = 6 whole blocks plus one, so 7 blocks or 112 bytes. A size already on a block edge
// still gains a block (16 gives 32), and 0 gives 16.
TEST(AESTest, DecipheredSpanCoversOneBlockPastTheLastWholeBlock) {
  struct Case {
    std::size_t size;
    std::size_t span;
  };
  constexpr Case kCases[] = {
      {0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {100, 112}, {1 << 20, (1 << 20) + 16}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(AES::DecipheredSpan(c.size), c.span);
  }
}

TEST(AESTest, DecipherBlockKnownAnswers) {
  // FIPS-197 C.1 and SP 800-38A F.1.2 (block 1), on one object re-keyed between them.
  struct Case {
    const char* key;
    const char* cipher;
    const char* plain;
  };
  constexpr Case kCases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a",
       "00112233445566778899aabbccddeeff"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3ad77bb40d7a3660a89ecaf32466ef97",
       "6bc1bee22e409f96e93d7e117393172a"},
  };
  // One object serves both vectors, so the second ExpandKey must replace the first schedule
  // entirely; a round key left from the first key would spoil the second answer.
  const auto aes = std::make_unique<AES>();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    aes->ExpandKey(Hex(c.key).data());
    const Bytes cipher = Hex(c.cipher);
    Bytes out(16);
    aes->DecipherBlock(cipher.data(), out.data());
    EXPECT_EQ(out, Hex(c.plain));
  }
}

// DecipherInPlace on both engines: which bytes it deciphers, and that nothing past the span moves.
class AesSpanTest : public ::testing::TestWithParam<CipherEngine> {};

TEST_P(AesSpanTest, DeciphersExactlyTheSpanInPlace) {
  EngineScope scope(GetParam());
  // On a processor without the engine the case is skipped rather than failed.
  if (!scope.Available()) GTEST_SKIP() << "engine not available on this processor";
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  constexpr std::size_t kGuardBytes = 64;
  constexpr std::uint8_t kGuard = 0x5A;

  // The sizes cover a partial tail (100, 127), an exact block (16), a large image, and zero, which
  // by DecipheredSpan still deciphers one 16-byte block.
  for (const std::size_t size : {std::size_t{100}, std::size_t{1} << 20, std::size_t{16},
                                 std::size_t{0}, std::size_t{127}}) {
    SCOPED_TRACE(size);
    const std::size_t span = AES::DecipheredSpan(size);
    Bytes plain(span);
    // The i / 251 term shifts the pattern so that the 1 MiB buffer does not simply repeat every
    // 256 bytes.
    for (std::size_t i = 0; i < span; ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + i / 251);

    // The package holds the image enciphered block by block (ECB), including the trailing block.
    CRijndael encipher;
    const std::array<std::uint8_t, 16> chain{};
    // SetKey takes a chaining value even though the ECB call below does not use it.
    encipher.SetKey(key.data(), chain.data(), 16, 16);
    // kGuardBytes of kGuard after the span reveal any write past it.
    Bytes buffer(span + kGuardBytes, kGuard);
    // CRijndael enciphers exactly `span` bytes, so AES's decipher is checked against an
    // independent encipher.
    encipher.Encipher(plain.data(), buffer.data(), span, CRijndael::kEcb);

    const auto aes = std::make_unique<AES>();
    // Only `size` is passed, so DecipherInPlace must work out the same span that DecipheredSpan
    // reports.
    aes->DecipherInPlace(buffer.data(), key.data(), size);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buffer.begin())) << "span not deciphered";
    EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(span), buffer.end()),
              Bytes(kGuardBytes, kGuard))
        << "bytes past the span changed";
  }
}

TEST_P(AesSpanTest, HundredByteImageIsSevenBlocks) {
  EngineScope scope(GetParam());
  if (!scope.Available()) GTEST_SKIP() << "engine not available on this processor";
  // Seven copies of the SP 800-38A ECB block 1 ciphertext, then one more that must stay.
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes cipher = Hex("3ad77bb40d7a3660a89ecaf32466ef97");
  const Bytes plain = Hex("6bc1bee22e409f96e93d7e117393172a");
  Bytes buffer;
  // Eight ciphertext blocks make 128 bytes. For 100 the span is 112, so blocks 0 to 6 decipher and
  // block 7 (bytes 112 to 127) must stay as it was.
  for (int i = 0; i < 8; ++i) buffer.insert(buffer.end(), cipher.begin(), cipher.end());

  AES aes;
  aes.DecipherInPlace(buffer.data(), key.data(), 100);
  for (std::size_t block = 0; block < 8; ++block) {
    SCOPED_TRACE(block);
    const Bytes got(buffer.begin() + static_cast<std::ptrdiff_t>(16 * block),
                    buffer.begin() + static_cast<std::ptrdiff_t>(16 * block + 16));
    EXPECT_EQ(got, block < 7 ? plain : cipher);
  }
}

// Every parameterised case runs once per engine; kAesNi cases skip where the processor lacks it.
INSTANTIATE_TEST_SUITE_P(Engines, AesSpanTest,
                         ::testing::Values(CipherEngine::kPortable, CipherEngine::kAesNi),
                         test::EngineParamName);

}  // namespace
}  // namespace zerdix::services
