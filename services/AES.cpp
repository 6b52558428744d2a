// SPDX-License-Identifier: MIT
#include "services/AES.h"

#include "services/AesNi.h"
#include "services/CipherEngine.h"
#include "services/CipherWords.h"

namespace zerdix::services {

namespace {

using words::Byte;
using words::LoadBe;
using words::StoreBe;

}  // namespace

// The tables are computed here, from the field arithmetic, for every object.
AES::AES() : tables_(BuildRijndaelTables()) {}

// Words 0 to 3 are the key read as big-endian words. Each later word is the word four back XORed
// with the previous word. Every fourth word (i = 4, 8, ... 40) is first rotated left one byte,
// passed through the S-box and XORed with rcon[i/4 - 1] in its top byte. The 44 words make 11
// round keys.
void AES::ExpandKey(const std::uint8_t* key) {
  const auto& t = tables_;
  const auto subWord = [&t](std::uint32_t w) {
    return (static_cast<std::uint32_t>(t.sbox[Byte(w, 0)]) << 24) |
           (static_cast<std::uint32_t>(t.sbox[Byte(w, 1)]) << 16) |
           (static_cast<std::uint32_t>(t.sbox[Byte(w, 2)]) << 8) |
           static_cast<std::uint32_t>(t.sbox[Byte(w, 3)]);
  };
  // FIPS-197 5.2 with Nk = 4.
  for (std::size_t i = 0; i < 4; ++i) encryptKeys_[i] = LoadBe(key + 4 * i);
  for (std::size_t i = 4; i < encryptKeys_.size(); ++i) {
    std::uint32_t temp = encryptKeys_[i - 1];
    if (i % 4 == 0) {
      temp = subWord((temp << 8) | (temp >> 24)) ^
             (static_cast<std::uint32_t>(t.rcon[i / 4 - 1]) << 24);
    }
    encryptKeys_[i] = encryptKeys_[i - 4] ^ temp;
  }
  // Equivalent inverse cipher (FIPS-197 5.3.5): reverse order, InvMixColumns on rounds 1 to 9.
  const auto rounds = static_cast<std::size_t>(rounds_);
  // Decryption key r is encryption key 10 - r: r = 0 takes words 40 to 43, and r = 10 takes words
  // 0 to 3. Passing each byte through sbox before the decipher-table lookup cancels that table's
  // inverse S-box, leaving only InvMixColumns on the nine inner keys.
  for (std::size_t r = 0; r <= rounds; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      const std::uint32_t w = encryptKeys_[4 * (rounds - r) + c];
      decryptKeys_[4 * r + c] = (r == 0 || r == rounds) ? w
                                                        : t.decipher[0][t.sbox[Byte(w, 0)]] ^
                                                              t.decipher[1][t.sbox[Byte(w, 1)]] ^
                                                              t.decipher[2][t.sbox[Byte(w, 2)]] ^
                                                              t.decipher[3][t.sbox[Byte(w, 3)]];
    }
  }
}

// Byte(w, 0) is the top byte, which is row 0 of that column. All four input words are read before
// any output is written, so in and out may be the same block.
void AES::DecipherBlock(const std::uint8_t* in, std::uint8_t* out) const {
  const auto& t = tables_;
  const auto* k = decryptKeys_.data();
  std::uint32_t s0 = LoadBe(in) ^ k[0];
  std::uint32_t s1 = LoadBe(in + 4) ^ k[1];
  std::uint32_t s2 = LoadBe(in + 8) ^ k[2];
  std::uint32_t s3 = LoadBe(in + 12) ^ k[3];
  // InvShiftRows: column c takes row r from column c - r.
  for (int r = 1; r < rounds_; ++r) {
    // The nine full rounds use key words 4 to 39. Output column c takes row r from column (c - r)
    // mod 4, so u0 takes row 1 from s3.
    k += 4;
    const std::uint32_t u0 = t.decipher[0][Byte(s0, 0)] ^ t.decipher[1][Byte(s3, 1)] ^
                             t.decipher[2][Byte(s2, 2)] ^ t.decipher[3][Byte(s1, 3)] ^ k[0];
    const std::uint32_t u1 = t.decipher[0][Byte(s1, 0)] ^ t.decipher[1][Byte(s0, 1)] ^
                             t.decipher[2][Byte(s3, 2)] ^ t.decipher[3][Byte(s2, 3)] ^ k[1];
    const std::uint32_t u2 = t.decipher[0][Byte(s2, 0)] ^ t.decipher[1][Byte(s1, 1)] ^
                             t.decipher[2][Byte(s0, 2)] ^ t.decipher[3][Byte(s3, 3)] ^ k[2];
    const std::uint32_t u3 = t.decipher[0][Byte(s3, 0)] ^ t.decipher[1][Byte(s2, 1)] ^
                             t.decipher[2][Byte(s1, 2)] ^ t.decipher[3][Byte(s0, 3)] ^ k[3];
    s0 = u0;
    s1 = u1;
    s2 = u2;
    s3 = u3;
  }
  // The last round has no InvMixColumns. It looks bytes up in invSbox with the same row shifts,
  // then XORs in key words 40 to 43, which are the original key.
  k += 4;
  const auto last = [&t](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (static_cast<std::uint32_t>(t.invSbox[Byte(a, 0)]) << 24) |
           (static_cast<std::uint32_t>(t.invSbox[Byte(b, 1)]) << 16) |
           (static_cast<std::uint32_t>(t.invSbox[Byte(c, 2)]) << 8) |
           static_cast<std::uint32_t>(t.invSbox[Byte(d, 3)]);
  };
  StoreBe(last(s0, s3, s2, s1) ^ k[0], out);
  StoreBe(last(s1, s0, s3, s2) ^ k[1], out + 4);
  StoreBe(last(s2, s1, s0, s3) ^ k[2], out + 8);
  StoreBe(last(s3, s2, s1, s0) ^ k[3], out + 12);
}

void AES::DecipherInPlace(std::uint8_t* buffer, const std::uint8_t* key, std::size_t size) {
  // The key is expanded again on every call. Size 32 deciphers 3 blocks (48 bytes), and so does
  // size 33.
  ExpandKey(key);
  // Every whole block plus the one that begins at the size rounded down: a partial last block is
  // deciphered whole, and an image of whole blocks has one more block after it.
  const std::size_t blocks = DecipheredSpan(size) / 16;
  // The hardware path receives the 44 encryption words stored big-endian and derives its own
  // decryption keys. decryptKeys_ is used only by the table path.
  if (ActiveCipherEngine() == CipherEngine::kAesNi) {
    std::array<std::uint8_t, aesni::kRoundKeyBytes> keyBytes{};
    for (std::size_t i = 0; i < encryptKeys_.size(); ++i) {
      StoreBe(encryptKeys_[i], keyBytes.data() + 4 * i);
    }
    aesni::DecipherEcb(keyBytes.data(), buffer, blocks);
    return;
  }
  for (std::size_t i = 0; i < blocks; ++i) DecipherBlock(buffer + 16 * i, buffer + 16 * i);
}

}  // namespace zerdix::services
