// SPDX-License-Identifier: MIT
// Cross-check of the AES-128 modes and AES-CMAC against OpenSSL, an independent implementation,
// on random keys, chains and lengths (fixed seed, so a failure reproduces).
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "services/AES.h"
#include "services/CRijndael.h"
#include "tests/services/CipherTestSupport.h"

namespace zerdix::services {
namespace {

using test::EngineScope;
using Bytes = std::vector<std::uint8_t>;

// All three tests use this fixed seed, two of them offset by 1 and 2, so each draws its own
// reproducible sequence.
constexpr unsigned kSeed = 0x5EED4493;

Bytes RandomBytes(std::mt19937& random, std::size_t count) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
  return bytes;
}

// Maps a CRijndael mode to the matching AES-128 OpenSSL cipher. CFB maps to the 128-bit feedback
// variant, and any other value, kEcb included, falls to ECB.
const EVP_CIPHER* OpenSslCipher(int mode) {
  switch (mode) {
    case CRijndael::kCbc:
      return EVP_aes_128_cbc();
    case CRijndael::kCfb:
      return EVP_aes_128_cfb128();
    default:
      return EVP_aes_128_ecb();
  }
}

// One OpenSSL pass over the whole message, no padding.
Bytes OpenSsl(int mode, bool encipher, const Bytes& key, const Bytes& iv, const Bytes& in) {
  // The deleter frees the context on every return path, including after a failed EXPECT.
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
  // ECB takes no IV, so nullptr is passed for it. The last argument is 1 to encipher and 0 to
  // decipher.
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), OpenSslCipher(mode), nullptr, key.data(),
                              mode == CRijndael::kEcb ? nullptr : iv.data(), encipher ? 1 : 0),
            1);
  // With padding off, OpenSSL neither adds nor strips a padding block, so whole-block input gives
  // output of the same length.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // The 16 spare bytes leave room for anything EVP_CipherFinal_ex writes after the update.
  Bytes out(in.size() + 16);
  int written = 0;
  int finalBytes = 0;
  EXPECT_EQ(
      EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalBytes), 1);
  // The vector is cut back to the bytes that the update and the final call actually wrote.
  out.resize(static_cast<std::size_t>(written + finalBytes));
  return out;
}

// Computes AES-128 CMAC through OpenSSL's provider MAC interface, with the block cipher chosen by
// name in the parameter list.
Bytes OpenSslCmac(const Bytes& key, const std::uint8_t* message, std::size_t length) {
  const std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(
      EVP_MAC_fetch(nullptr, "CMAC", nullptr), EVP_MAC_free);
  EXPECT_NE(mac, nullptr);
  const std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()),
                                                                      EVP_MAC_CTX_free);
  // A mutable array is used because OSSL_PARAM_construct_utf8_string takes a non-const char
  // pointer. The size of 0 makes OpenSSL measure the string itself.
  char cipherName[] = "AES-128-CBC";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipherName, 0),
      OSSL_PARAM_construct_end()};
  EXPECT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), params), 1);
  EXPECT_EQ(EVP_MAC_update(ctx.get(), message, length), 1);
  Bytes out(16);
  std::size_t written = 0;
  EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &written, out.size()), 1);
  // A CMAC tag over AES is exactly one 16-byte block.
  EXPECT_EQ(written, 16U);
  return out;
}

// Random messages enciphered and deciphered by CRijndael in several calls of random block counts
// (the chain carried across them) must equal OpenSSL's one pass.
TEST(CipherOpenSslTest, ModesAgreeWithOpenSsl) {
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<std::size_t> blockCount(1, 64);
  for (int round = 0; round < 300; ++round) {
    // The rounds cycle through ECB, CBC and CFB, so each mode gets 100 of the 300 rounds.
    const int mode = round % 3 == 0   ? CRijndael::kEcb
                     : round % 3 == 1 ? CRijndael::kCbc
                                      : CRijndael::kCfb;
    SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode));
    const Bytes key = RandomBytes(random, 16);
    const Bytes iv = RandomBytes(random, 16);
    // Messages are 1 to 64 whole blocks, so the unpadded OpenSSL pass always accepts them.
    const Bytes plain = RandomBytes(random, 16 * blockCount(random));

    const Bytes expected = OpenSsl(mode, true, key, iv, plain);
    // OpenSSL's own round trip is checked first, so a mismatch further down points at CRijndael
    // rather than at the reference.
    ASSERT_EQ(OpenSsl(mode, false, key, iv, expected), plain);

    CRijndael rijndael;
    rijndael.SetKey(key.data(), iv.data(), 16, 16);
    Bytes cipher(plain.size());
    Bytes back(plain.size());
    std::size_t offset = 0;
    while (offset < plain.size()) {
      // left counts the whole blocks still to process, and take is 1 to left of them. The loop
      // therefore ends exactly at the end of the message. For example, with 5 blocks left, drawing
      // 2 takes 32 bytes and leaves 3 blocks.
      const std::size_t left = (plain.size() - offset) / 16;
      const std::size_t take = 16 * std::uniform_int_distribution<std::size_t>(1, left)(random);
      // Splitting the message over several calls checks that the CBC and CFB chain carries from
      // one call to the next.
      rijndael.Encipher(plain.data() + offset, cipher.data() + offset, take, mode);
      offset += take;
    }
    EXPECT_EQ(cipher, expected);

    // Setting the key again makes deciphering start from the same IV as OpenSSL's pass.
    rijndael.SetKey(key.data(), iv.data(), 16, 16);
    offset = 0;
    while (offset < plain.size()) {
      const std::size_t left = (plain.size() - offset) / 16;
      const std::size_t take = 16 * std::uniform_int_distribution<std::size_t>(1, left)(random);
      // OpenSSL's ciphertext is deciphered here, not CRijndael's own, so each direction is checked
      // against the reference on its own.
      rijndael.Decipher(expected.data() + offset, back.data() + offset, take, mode);
      offset += take;
    }
    EXPECT_EQ(back, plain);
  }
}

// Runs each test once per engine, as instantiated at the bottom of the file.
class OpenSslEngineTest : public ::testing::TestWithParam<CipherEngine> {};

TEST_P(OpenSslEngineTest, CmacAgreesWithOpenSsl) {
  EngineScope scope(GetParam());
  // Forcing kAesNi on a processor without the instructions leaves the portable engine active, so
  // that instance is skipped.
  if (!scope.Available()) GTEST_SKIP() << "engine not available on this processor";
  std::mt19937 random(kSeed + 1);
  std::uniform_int_distribution<std::size_t> length(0, 200);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const Bytes key = RandomBytes(random, 16);
    // Round 0 uses a 64 KiB message. The other rounds take 0 to 200 bytes, which covers the empty
    // message, exact blocks and partial last blocks.
    const std::size_t size = round == 0 ? 65536 : length(random);
    const Bytes message = RandomBytes(random, size);
    Bytes mac(16);
    CRijndael::ComputeCmac(key.data(), message.data(), static_cast<int>(size), mac.data());
    EXPECT_EQ(mac, OpenSslCmac(key, message.data(), size));
  }
}

TEST_P(OpenSslEngineTest, ImageDecipheringAgreesWithOpenSslEcb) {
  EngineScope scope(GetParam());
  if (!scope.Available()) GTEST_SKIP() << "engine not available on this processor";
  std::mt19937 random(kSeed + 2);
  std::uniform_int_distribution<std::size_t> length(0, 5000);
  const auto aes = std::make_unique<AES>();
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const Bytes key = RandomBytes(random, 16);
    const std::size_t size = length(random);
    // The comparison treats the whole DecipheredSpan(size) buffer as ECB blocks deciphered under
    // the key.
    const Bytes image = RandomBytes(random, AES::DecipheredSpan(size));
    Bytes buffer = image;
    aes->DecipherInPlace(buffer.data(), key.data(), size);
    // An empty IV is enough because OpenSsl passes nullptr as the IV for ECB.
    EXPECT_EQ(buffer, OpenSsl(CRijndael::kEcb, false, key, {}, image));
  }
}

// EngineParamName gives the instances readable "Portable" and "AesNi" suffixes.
INSTANTIATE_TEST_SUITE_P(Engines, OpenSslEngineTest,
                         ::testing::Values(CipherEngine::kPortable, CipherEngine::kAesNi),
                         test::EngineParamName);

}  // namespace
}  // namespace zerdix::services
