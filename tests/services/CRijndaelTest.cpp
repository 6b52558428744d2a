// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "services/CRijndael.h"
#include "tests/services/CipherTestSupport.h"

namespace zerdix::services {
namespace {

using test::EngineScope;
using test::Hex;
using Bytes = std::vector<std::uint8_t>;

// It is 32 bytes, the largest block size these tests use, so it can be the chaining value for
// every shape.
constexpr std::array<std::uint8_t, 32> kZeroChain{};

// Runs `action` and returns the CipherError text, or "" when nothing was thrown.
template <typename Action>
std::string ErrorText(Action action) {
  // Only CipherError is caught; any other exception escapes and fails the test.
  try {
    action();
  } catch (const CipherError& error) {
    return error.what();
  }
  // An empty string means the action did not throw, which LengthMustBeWholeBlocksOfTheObjectsSize
  // relies on for the accepted length.
  return "";
}

// FIPS-197 appendix C (16-byte blocks) and Gladman's Rijndael vectors for 24- and 32-byte blocks
// (key 2b7e1516..., plaintext 3243f6a8..., both cut to length).
struct BlockVector {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

// There are nine vectors: AES with 16-, 24- and 32-byte keys on 16-byte blocks, then every key
// length on 24- and 32-byte blocks.
constexpr BlockVector kBlockVectors[] = {
    {"FIPS-197 C.1 AES-128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS-197 C.2 AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"FIPS-197 C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"block 24 key 16", "2b7e151628aed2a6abf7158809cf4f3c",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
    {"block 24 key 24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
    {"block 24 key 32", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d",
     "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
    {"block 32 key 16", "2b7e151628aed2a6abf7158809cf4f3c",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
    {"block 32 key 24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
    {"block 32 key 32", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
     "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
     "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
};

TEST(CRijndaelTest, BlockKnownAnswers) {
  for (const auto& v : kBlockVectors) {
    SCOPED_TRACE(v.name);
    const Bytes key = Hex(v.key);
    const Bytes plain = Hex(v.plain);
    const Bytes cipher = Hex(v.cipher);
    CRijndael rijndael;
    // The block size comes from the plaintext length, so each vector sets its own shape.
    rijndael.SetKey(key.data(), kZeroChain.data(), static_cast<int>(key.size()),
                    static_cast<int>(plain.size()));
    Bytes out(plain.size());
    rijndael.EncipherBlock(plain.data(), out.data());
    EXPECT_EQ(out, cipher);
    // Deciphering with the same object checks the decryption round keys that the same SetKey call
    // built.
    rijndael.DecipherBlock(cipher.data(), out.data());
    EXPECT_EQ(out, plain);
    // The multi-block ECB path gives the same, also in place.
    Bytes inPlace = plain;
    // In-place ECB over a single block must give the same bytes as EncipherBlock.
    rijndael.Encipher(inPlace.data(), inPlace.data(), inPlace.size(), CRijndael::kEcb);
    EXPECT_EQ(inPlace, cipher);
  }
}

TEST(CRijndaelTest, RoundsFollowTheLargerOfKeyAndBlock) {
  struct Case {
    int keyLength;
    int blockSize;
    int rounds;
  };
  // The rounds depend on the larger of key and block length: 16 and 16 give 10, a 24 with no 32
  // gives 12, and any 32 gives 14 (for example 16 and 32 give 14).
  constexpr Case kCases[] = {{16, 16, 10}, {16, 24, 12}, {16, 32, 14}, {24, 16, 12}, {24, 24, 12},
                             {24, 32, 14}, {32, 16, 14}, {32, 24, 14}, {32, 32, 14}};
  const std::array<std::uint8_t, 32> key{};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.keyLength) + "/" + std::to_string(c.blockSize));
    CRijndael rijndael;
    rijndael.SetKey(key.data(), kZeroChain.data(), c.keyLength, c.blockSize);
    // KeyReady turns true only after a successful SetKey; SetKeyRejectsBadArgumentsInOrder checks
    // that a failed one leaves it false.
    EXPECT_TRUE(rijndael.KeyReady());
    EXPECT_EQ(rijndael.Rounds(), c.rounds);
    EXPECT_EQ(rijndael.KeyLength(), c.keyLength);
    EXPECT_EQ(rijndael.BlockSize(), c.blockSize);
  }
}

// Round trips of several blocks in every mode for every key and block size: the decryption round
// keys (equivalent inverse cipher) must invert the encryption for all nine shapes.
TEST(CRijndaelTest, EveryShapeAndModeRoundTrips) {
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe");
  const Bytes chain = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  for (const int keyLength : {16, 24, 32}) {
    for (const int blockSize : {16, 24, 32}) {
      for (const int mode : {CRijndael::kEcb, CRijndael::kCbc, CRijndael::kCfb}) {
        SCOPED_TRACE(std::to_string(keyLength) + "/" + std::to_string(blockSize) + " mode " +
                     std::to_string(mode));
        // Three blocks let CBC and CFB carry the chain across more than one block boundary.
        Bytes plain(static_cast<std::size_t>(blockSize) * 3);
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
        CRijndael rijndael;
        rijndael.SetKey(key.data(), chain.data(), keyLength, blockSize);
        Bytes cipher(plain.size());
        rijndael.Encipher(plain.data(), cipher.data(), plain.size(), mode);
        // This catches an Encipher that copies its input unchanged.
        EXPECT_NE(cipher, plain);
        // Calling SetKey again restarts the chain at its initial value. Without it, Decipher would
        // start from the chain that Encipher left behind, and every mode but ECB would fail.
        rijndael.SetKey(key.data(), chain.data(), keyLength, blockSize);
        Bytes back(plain.size());
        rijndael.Decipher(cipher.data(), back.data(), cipher.size(), mode);
        EXPECT_EQ(back, plain);
      }
    }
  }
}

// NIST SP 800-38A F.1.1, F.2.1, F.3.13 (AES-128).
TEST(CRijndaelTest, ChainingModesKnownAnswers) {
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = Hex("000102030405060708090a0b0c0d0e0f");
  // These are 64 bytes in four 16-byte blocks, so each chained block depends on the one before.
  const Bytes plain =
      Hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    const char* name;
    int mode;
    const char* cipher;
  };
  constexpr Case kCases[] = {
      {"ECB", CRijndael::kEcb,
       "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
       "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
      {"ECB (unknown mode value)", 7,
       "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
       "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
      {"CBC", CRijndael::kCbc,
       "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
      {"CFB128", CRijndael::kCfb,
       "3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b"
       "26751f67a3cbb140b1808cf187a4f4df c04b05357c5d1c0eeac4c66f9ff7f2e6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = Hex(c.cipher);
    CRijndael rijndael;
    rijndael.SetKey(key.data(), iv.data(), 16, 16);
    Bytes out(plain.size());
    rijndael.Encipher(plain.data(), out.data(), plain.size(), c.mode);
    EXPECT_EQ(out, expected);

    // Deciphering in place (out == in) must keep each ciphertext block for the chain.
    rijndael.SetKey(key.data(), iv.data(), 16, 16);
    // With out == in, each ciphertext block is overwritten with plaintext. It must be kept first,
    // because the next block's step needs it as the chaining value.
    rijndael.Decipher(out.data(), out.data(), out.size(), c.mode);
    EXPECT_EQ(out, plain);
  }
}

// The chaining register carries from one call to the next; SetKey restarts it.
TEST(CRijndaelTest, ChainCarriesAcrossCallsAndSetKeyRestartsIt) {
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = Hex("000102030405060708090a0b0c0d0e0f");
  Bytes plain(32);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i);
  for (const int mode : {CRijndael::kCbc, CRijndael::kCfb}) {
    SCOPED_TRACE(mode == CRijndael::kCbc ? "CBC" : "CFB");
    CRijndael whole;
    whole.SetKey(key.data(), iv.data(), 16, 16);
    Bytes once(32);
    whole.Encipher(plain.data(), once.data(), 32, mode);

    CRijndael split;
    split.SetKey(key.data(), iv.data(), 16, 16);
    Bytes twice(32);
    split.Encipher(plain.data(), twice.data(), 16, mode);
    // Two 16-byte calls must equal one 32-byte call: the second call chains from the last block of
    // the first.
    split.Encipher(plain.data() + 16, twice.data() + 16, 16, mode);
    EXPECT_EQ(twice, once);

    // Deciphering in two calls continues the chain the same way.
    split.SetKey(key.data(), iv.data(), 16, 16);
    Bytes back(32);
    // The decipher side carries its chain between calls in the same way.
    split.Decipher(once.data(), back.data(), 16, mode);
    split.Decipher(once.data() + 16, back.data() + 16, 16, mode);
    EXPECT_EQ(back, plain);

    // With SetKey in between, the second call starts from the initial chaining value again.
    split.SetKey(key.data(), iv.data(), 16, 16);
    Bytes first(16);
    Bytes restarted(16);
    // The first call advances the chain. Only the SetKey below lets the repeated call produce the
    // same block again.
    split.Encipher(plain.data(), first.data(), 16, mode);
    split.SetKey(key.data(), iv.data(), 16, 16);
    split.Encipher(plain.data(), restarted.data(), 16, mode);
    EXPECT_EQ(restarted, first);
    // A restarted first block also equals the first block of the one-call encipher.
    EXPECT_EQ(first, Bytes(once.begin(), once.begin() + 16));
  }
}

TEST(CRijndaelTest, SetKeyRejectsBadArgumentsInOrder) {
  struct Case {
    bool nullKey;
    int keyLength;
    int blockSize;
    const char* text;
  };
  // The checks run in a fixed order: null key, then key length, then block size. A null key with
  // both lengths bad reports "Empty key", and a bad key length hides a bad block size. Only 16, 24
  // and 32 pass; 0, negative, 20 and 64 are all rejected.
  constexpr Case kCases[] = {
      {true, 20, 20, "Empty key"},
      {true, 16, 16, "Empty key"},
      {false, 20, 16, "Incorrect key length"},
      {false, 20, 20, "Incorrect key length"},
      {false, 0, 16, "Incorrect key length"},
      {false, -16, 16, "Incorrect key length"},
      {false, 16, 20, "Incorrect block length"},
      {false, 32, 0, "Incorrect block length"},
      {false, 24, 64, "Incorrect block length"},
  };
  const std::array<std::uint8_t, 32> key{};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.keyLength) + "/" + std::to_string(c.blockSize));
    CRijndael fresh;
    EXPECT_EQ(ErrorText([&] {
                fresh.SetKey(c.nullKey ? nullptr : key.data(), kZeroChain.data(), c.keyLength,
                             c.blockSize);
              }),
              c.text);
    // A fresh object whose SetKey throws stays unkeyed.
    EXPECT_FALSE(fresh.KeyReady());
  }
}

TEST(CRijndaelTest, OperationsBeforeSetKeyReportNotInitialized) {
  CRijndael rijndael;
  std::array<std::uint8_t, 32> buffer{};
  const auto* in = buffer.data();
  auto* out = buffer.data();
  // Checked before the length, so even a length of 0 reports the missing key.
  EXPECT_EQ(ErrorText([&] { rijndael.EncipherBlock(in, out); }), "Object not Initialized");
  EXPECT_EQ(ErrorText([&] { rijndael.DecipherBlock(in, out); }), "Object not Initialized");
  EXPECT_EQ(ErrorText([&] { rijndael.Encipher(in, out, 16, CRijndael::kCbc); }),
            "Object not Initialized");
  EXPECT_EQ(ErrorText([&] { rijndael.Decipher(in, out, 0, CRijndael::kEcb); }),
            "Object not Initialized");
  // None of the rejected calls wrote to the buffer.
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 32>{}));
}

// A failed call leaves the object as it was: same key, same block size, same chain position.
TEST(CRijndaelTest, FailedCallsLeaveTheObjectUnchanged) {
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = Hex("000102030405060708090a0b0c0d0e0f");
  Bytes plain(48);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(3 * i);

  CRijndael reference;
  reference.SetKey(key.data(), iv.data(), 16, 16);
  Bytes expected(48);
  // The reference enciphers all 48 bytes in one call. The object under test does 16 bytes now and
  // the remaining 32 after the failures, and must end up with the same output.
  reference.Encipher(plain.data(), expected.data(), 48, CRijndael::kCbc);

  CRijndael rijndael;
  rijndael.SetKey(key.data(), iv.data(), 16, 16);
  Bytes out(48);
  rijndael.Encipher(plain.data(), out.data(), 16, CRijndael::kCbc);

  struct Failure {
    const char* name;
    std::size_t length;
    bool decipher;
  };
  // 17, 31 and 8 are not multiples of 16, and 0 is rejected with the same message. Enciphering and
  // deciphering both check the length.
  constexpr Failure kFailures[] = {{"encipher 0", 0, false},
                                   {"encipher 17", 17, false},
                                   {"decipher 0", 0, true},
                                   {"decipher 31", 31, true},
                                   {"encipher 8", 8, false}};
  Bytes scratch(48, 0xA5);
  for (const auto& f : kFailures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(ErrorText([&] {
                if (f.decipher) {
                  rijndael.Decipher(plain.data(), scratch.data(), f.length, CRijndael::kCbc);
                } else {
                  rijndael.Encipher(plain.data(), scratch.data(), f.length, CRijndael::kCbc);
                }
              }),
              "Data not multiple of Block Size");
  }
  // Failed calls write nothing to the output buffer.
  EXPECT_EQ(scratch, Bytes(48, 0xA5));

  // otherKey differs from `key`. If a rejected SetKey installed any of it, or the chaining value
  // taken from `plain`, the final encipher would no longer match the reference.
  const std::array<std::uint8_t, 32> otherKey{1};
  EXPECT_EQ(ErrorText([&] { rijndael.SetKey(otherKey.data(), plain.data(), 16, 20); }),
            "Incorrect block length");
  EXPECT_EQ(ErrorText([&] { rijndael.SetKey(otherKey.data(), plain.data(), 12, 16); }),
            "Incorrect key length");
  EXPECT_EQ(rijndael.BlockSize(), 16);
  // The shape from the first SetKey survives both rejected calls: a 16-byte block and 10 rounds.
  EXPECT_EQ(rijndael.Rounds(), 10);

  // The chain continues exactly where the successful call left it, under the first key.
  rijndael.Encipher(plain.data() + 16, out.data() + 16, 32, CRijndael::kCbc);
  EXPECT_EQ(out, expected);
}

TEST(CRijndaelTest, LengthMustBeWholeBlocksOfTheObjectsSize) {
  const std::array<std::uint8_t, 32> key{};
  CRijndael rijndael;
  rijndael.SetKey(key.data(), kZeroChain.data(), 16, 24);
  std::array<std::uint8_t, 48> buffer{};
  // With a 24-byte block, 16 bytes is not a whole block even though it is a multiple of 16.
  EXPECT_EQ(
      ErrorText([&] { rijndael.Encipher(buffer.data(), buffer.data(), 16, CRijndael::kEcb); }),
      "Data not multiple of Block Size");
  // 48 bytes is two 24-byte blocks and is accepted.
  EXPECT_EQ(
      ErrorText([&] { rijndael.Encipher(buffer.data(), buffer.data(), 48, CRijndael::kEcb); }), "");
}

// RFC 4493 section 4, on both AES engines.
class CmacTest : public ::testing::TestWithParam<CipherEngine> {};

TEST_P(CmacTest, Rfc4493Vectors) {
  EngineScope scope(GetParam());
  if (!scope.Available()) GTEST_SKIP() << "engine not available on this processor";
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes message =
      Hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    int length;
    const char* mac;
  };
  // The cases follow the last-block rule: 0 bytes is padded and uses K2, and 16 and 64 bytes end
  // on a whole block and use K1. 40 bytes is two whole blocks plus 8, so the padded tail uses K2.
  constexpr Case kCases[] = {
      {0, "bb1d6929e95937287fa37d129b756746"},   // padded block, K2
      {16, "070a16b46b4d4144f79bdd9dd04a287c"},  // one complete block, K1
      {40, "dfa66747de9ae63030ca32611497c827"},  // partial last block, K2
      {64, "51f0bebf7e3b9d92fc49741779363cfe"},  // complete last block, K1
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    std::array<std::uint8_t, 16> mac{};
    // ComputeCmac is static and takes the key directly, so no SetKey on an object is needed.
    CRijndael::ComputeCmac(key.data(), message.data(), c.length, mac.data());
    EXPECT_EQ(Bytes(mac.begin(), mac.end()), Hex(c.mac));
  }
  // An empty message may come without a buffer.
  std::array<std::uint8_t, 16> mac{};
  // A null message with length 0 must give the same MAC as the empty case above.
  CRijndael::ComputeCmac(key.data(), nullptr, 0, mac.data());
  EXPECT_EQ(Bytes(mac.begin(), mac.end()), Hex("bb1d6929e95937287fa37d129b756746"));
}

// The two subkey paths of RFC 4493 2.4, checked against the subkeys the RFC publishes (K1 =
// fbeed618..., K2 = f7ddac30...) with the block cipher alone: an empty message is E(K2 xor 0x80
// 00...), a one-block message is E(K1 xor M).
TEST_P(CmacTest, SubkeyPathsMatchThePublishedSubkeys) {
  EngineScope scope(GetParam());
  if (!scope.Available()) GTEST_SKIP() << "engine not available on this processor";
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes k1 = Hex("fbeed618357133667c85e08f7236a8de");
  const Bytes k2 = Hex("f7ddac306ae266ccf90bc11ee46d513b");
  CRijndael aes;
  // This object applies the block cipher alone; ComputeCmac's subkey work is rebuilt by hand
  // below.
  aes.SetKey(key.data(), kZeroChain.data(), 16, 16);

  Bytes padded(16, 0);
  padded[0] = 0x80;
  // The empty message pads to 0x80 followed by zeros, which is then combined with K2 before the
  // single encipher.
  for (std::size_t i = 0; i < 16; ++i) padded[i] ^= k2[i];
  Bytes expectedEmpty(16);
  aes.EncipherBlock(padded.data(), expectedEmpty.data());

  Bytes block(16);
  // Any whole block will do here; 0xF0 to 0xFF is simply not the RFC message.
  for (std::size_t i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(0xF0 + i);
  Bytes masked = block;
  for (std::size_t i = 0; i < 16; ++i) masked[i] ^= k1[i];
  Bytes expectedBlock(16);
  aes.EncipherBlock(masked.data(), expectedBlock.data());

  Bytes mac(16);
  CRijndael::ComputeCmac(key.data(), nullptr, 0, mac.data());
  EXPECT_EQ(mac, expectedEmpty);
  // A one-block message is complete, so it must take the K1 path: E(K1 xor M).
  CRijndael::ComputeCmac(key.data(), block.data(), 16, mac.data());
  EXPECT_EQ(mac, expectedBlock);
}

// Both engines run the CMAC cases as well; kAesNi skips where it is absent.
INSTANTIATE_TEST_SUITE_P(Engines, CmacTest,
                         ::testing::Values(CipherEngine::kPortable, CipherEngine::kAesNi),
                         test::EngineParamName);

}  // namespace
}  // namespace zerdix::services
