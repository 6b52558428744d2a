// SPDX-License-Identifier: MIT
#include "services/CRijndael.h"

#include <algorithm>
#include <cstring>

#include "services/AesNi.h"
#include "services/CipherEngine.h"
#include "services/CipherWords.h"
#include "services/RijndaelTables.h"

namespace zerdix::services {

namespace {

using RoundKeys = std::array<std::array<std::uint32_t, 8>, 15>;
using Block = std::array<std::uint8_t, 32>;

// CMAC always runs on AES-128, so its block is 16 bytes whatever the object's blockSize_ is; the
// Block type above is sized for the largest Rijndael block of 32 bytes.
constexpr int kCmacBlockBytes = 16;

using words::Byte;
using words::LoadBe;
using words::StoreBe;

// Passes each of the four bytes of a key-schedule word through the S-box and keeps each byte in
// its row position; only ExpandKey uses it.
[[nodiscard]] std::uint32_t SubWord(std::uint32_t word) {
  const auto& sbox = StaticRijndaelTables().sbox;
  return (static_cast<std::uint32_t>(sbox[Byte(word, 0)]) << 24) |
         (static_cast<std::uint32_t>(sbox[Byte(word, 1)]) << 16) |
         (static_cast<std::uint32_t>(sbox[Byte(word, 2)]) << 8) |
         static_cast<std::uint32_t>(sbox[Byte(word, 3)]);
}

// Rijndael's ShiftRows offset of `row` for a block of `columns` words: 1, 2, 3 for 4 and 6
// columns, 1, 3, 4 for 8 columns (the Rijndael proposal, table 2).
[[nodiscard]] constexpr int RowShift(int columns, int row) {
  // Row 0 never shifts; both tables are indexed by row 0 to 3.
  constexpr int kShort[4] = {0, 1, 2, 3};
  constexpr int kLong[4] = {0, 1, 3, 4};
  return columns == 8 ? kLong[row] : kShort[row];
}

// The Rijndael key schedule (FIPS-197 5.2 generalised to Nb columns): round r uses words
// r * Nb to r * Nb + Nb - 1 of the expanded key.
[[nodiscard]] RoundKeys ExpandKey(const std::uint8_t* key, int keyWords, int columns, int rounds) {
  // The expanded key holds one round key of `columns` words per round plus the initial one. For a
  // 32-byte key and block that is 8 * 15 = 120 words, the size of w; AES-128 needs 4 * 11 = 44.
  const int total = columns * (rounds + 1);
  std::array<std::uint32_t, 120> w{};
  for (int i = 0; i < keyWords; ++i) w[static_cast<std::size_t>(i)] = LoadBe(key + 4 * i);
  const auto& rcon = StaticRijndaelTables().rcon;
  for (int i = keyWords; i < total; ++i) {
    std::uint32_t temp = w[static_cast<std::size_t>(i - 1)];
    // Every keyWords-th word gets RotWord, SubWord and a round constant; the rcon index i /
    // keyWords - 1 is 0 for the first such word (i = keyWords).
    if (i % keyWords == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^
             (static_cast<std::uint32_t>(rcon[static_cast<std::size_t>(i / keyWords - 1)]) << 24);
    } else if (keyWords > 6 && i % keyWords == 4) {
      // Only 32-byte keys (Nk = 8) take this step: the word halfway through each key-length group
      // goes through SubWord alone.
      temp = SubWord(temp);
    }
    // Each word is the word keyWords positions back, xored with the transformed previous word.
    w[static_cast<std::size_t>(i)] = w[static_cast<std::size_t>(i - keyWords)] ^ temp;
  }
  RoundKeys keys{};
  // Splits the flat word sequence into rounds: word i goes to round i / columns, column i %
  // columns. Columns past Nb stay zero.
  for (int i = 0; i < total; ++i) {
    keys[static_cast<std::size_t>(i / columns)][static_cast<std::size_t>(i % columns)] =
        w[static_cast<std::size_t>(i)];
  }
  return keys;
}

// Decryption round keys for the equivalent inverse cipher (FIPS-197 5.3.5): reverse round order,
// InvMixColumns applied to every round key but the first and the last.
[[nodiscard]] RoundKeys InverseKeys(const RoundKeys& encrypt, int columns, int rounds) {
  const auto& t = StaticRijndaelTables();
  RoundKeys keys{};
  for (int r = 0; r <= rounds; ++r) {
    // Decryption round r is encryption round rounds - r, so DecipherWith can walk keys 0 to rounds
    // upward, just as EncipherWith does.
    const auto& from = encrypt[static_cast<std::size_t>(rounds - r)];
    auto& to = keys[static_cast<std::size_t>(r)];
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns); ++c) {
      const std::uint32_t w = from[c];
      // The first and last keys are added outside the table rounds, in the initial AddRoundKey and
      // the final inverse step, so they stay untransformed.
      if (r == 0 || r == rounds) {
        to[c] = w;
      } else {
        // decipher[] includes InvSubBytes; the S-box cancels it, leaving InvMixColumns.
        to[c] = t.decipher[0][t.sbox[Byte(w, 0)]] ^ t.decipher[1][t.sbox[Byte(w, 1)]] ^
                t.decipher[2][t.sbox[Byte(w, 2)]] ^ t.decipher[3][t.sbox[Byte(w, 3)]];
      }
    }
  }
  return keys;
}

// The whole input block is loaded into s before anything is written to out, so in and out may be
// the same buffer.
void EncipherWith(const RoundKeys& keys, int columns, int rounds, const std::uint8_t* in,
                  std::uint8_t* out) {
  const auto& t = StaticRijndaelTables();
  const auto nb = static_cast<std::size_t>(columns);
  // For each output column c, from1 to from3 name the column whose row 1, 2 or 3 byte ShiftRows
  // moves into c. With 4 columns, from1[3] = (3 + 1) % 4 = 0.
  std::array<std::size_t, 8> from1{}, from2{}, from3{};
  for (std::size_t c = 0; c < nb; ++c) {
    from1[c] = (c + static_cast<std::size_t>(RowShift(columns, 1))) % nb;
    from2[c] = (c + static_cast<std::size_t>(RowShift(columns, 2))) % nb;
    from3[c] = (c + static_cast<std::size_t>(RowShift(columns, 3))) % nb;
  }
  std::array<std::uint32_t, 8> s{}, u{};
  // Initial AddRoundKey with round key 0.
  for (std::size_t c = 0; c < nb; ++c) s[c] = LoadBe(in + 4 * c) ^ keys[0][c];
  // Rounds 1 to rounds - 1 do SubBytes, ShiftRows and MixColumns through the four encipher tables,
  // then add round key r. The result goes to u because each output column reads several input
  // columns.
  for (std::size_t r = 1; r < static_cast<std::size_t>(rounds); ++r) {
    for (std::size_t c = 0; c < nb; ++c) {
      u[c] = t.encipher[0][Byte(s[c], 0)] ^ t.encipher[1][Byte(s[from1[c]], 1)] ^
             t.encipher[2][Byte(s[from2[c]], 2)] ^ t.encipher[3][Byte(s[from3[c]], 3)] ^ keys[r][c];
    }
    s = u;
  }
  const auto& last = keys[static_cast<std::size_t>(rounds)];
  // The final round has no MixColumns, so it uses the plain S-box with the same ShiftRows
  // selection and then adds the last round key.
  for (std::size_t c = 0; c < nb; ++c) {
    const std::uint32_t w = (static_cast<std::uint32_t>(t.sbox[Byte(s[c], 0)]) << 24) |
                            (static_cast<std::uint32_t>(t.sbox[Byte(s[from1[c]], 1)]) << 16) |
                            (static_cast<std::uint32_t>(t.sbox[Byte(s[from2[c]], 2)]) << 8) |
                            static_cast<std::uint32_t>(t.sbox[Byte(s[from3[c]], 3)]);
    StoreBe(w ^ last[c], out + 4 * c);
  }
}

void DecipherWith(const RoundKeys& keys, int columns, int rounds, const std::uint8_t* in,
                  std::uint8_t* out) {
  const auto& t = StaticRijndaelTables();
  const auto nb = static_cast<std::size_t>(columns);
  // InvShiftRows moves row k right by its offset: column c takes row k from column c - offset.
  std::array<std::size_t, 8> from1{}, from2{}, from3{};
  for (std::size_t c = 0; c < nb; ++c) {
    // Adding nb before subtracting keeps the unsigned index from wrapping. With 4 columns,
    // from1[0] = (0 + 4 - 1) % 4 = 3.
    from1[c] = (c + nb - static_cast<std::size_t>(RowShift(columns, 1))) % nb;
    from2[c] = (c + nb - static_cast<std::size_t>(RowShift(columns, 2))) % nb;
    from3[c] = (c + nb - static_cast<std::size_t>(RowShift(columns, 3))) % nb;
  }
  std::array<std::uint32_t, 8> s{}, u{};
  // Key 0 of the decryption schedule is the last encryption key, so this step undoes the final
  // AddRoundKey.
  for (std::size_t c = 0; c < nb; ++c) s[c] = LoadBe(in + 4 * c) ^ keys[0][c];
  for (std::size_t r = 1; r < static_cast<std::size_t>(rounds); ++r) {
    for (std::size_t c = 0; c < nb; ++c) {
      u[c] = t.decipher[0][Byte(s[c], 0)] ^ t.decipher[1][Byte(s[from1[c]], 1)] ^
             t.decipher[2][Byte(s[from2[c]], 2)] ^ t.decipher[3][Byte(s[from3[c]], 3)] ^ keys[r][c];
    }
    s = u;
  }
  const auto& last = keys[static_cast<std::size_t>(rounds)];
  // Final inverse round: InvShiftRows and InvSubBytes through invSbox, then the first encryption
  // key.
  for (std::size_t c = 0; c < nb; ++c) {
    const std::uint32_t w = (static_cast<std::uint32_t>(t.invSbox[Byte(s[c], 0)]) << 24) |
                            (static_cast<std::uint32_t>(t.invSbox[Byte(s[from1[c]], 1)]) << 16) |
                            (static_cast<std::uint32_t>(t.invSbox[Byte(s[from2[c]], 2)]) << 8) |
                            static_cast<std::uint32_t>(t.invSbox[Byte(s[from3[c]], 3)]);
    StoreBe(w ^ last[c], out + 4 * c);
  }
}

// RFC 4493 2.3: doubling in GF(2^128), Rb = 0x87.
void CmacDouble(const std::uint8_t* in, std::uint8_t* out) {
  // The top bit of the first, most significant byte shifts out; when it was set, the result is
  // reduced by xoring Rb into the last byte.
  const bool carry = (in[0] & 0x80U) != 0;
  for (int i = 0; i < kCmacBlockBytes - 1; ++i) {
    // Each byte takes its own bits shifted left plus the top bit of the next byte.
    out[i] = static_cast<std::uint8_t>((in[i] << 1) | (in[i + 1] >> 7));
  }
  out[kCmacBlockBytes - 1] = static_cast<std::uint8_t>(in[kCmacBlockBytes - 1] << 1);
  if (carry) out[kCmacBlockBytes - 1] ^= 0x87U;
}

}  // namespace

void CRijndael::SetKey(const std::uint8_t* key, const std::uint8_t* chain, int keyLength,
                       int blockSize) {
  // Checked in this order, before anything changes.
  const auto validLength = [](int bytes) { return bytes == 16 || bytes == 24 || bytes == 32; };
  if (key == nullptr) throw CipherError("Empty key");
  if (!validLength(keyLength)) throw CipherError("Incorrect key length");
  if (!validLength(blockSize)) throw CipherError("Incorrect block length");

  // Rijndael: Nr = 6 + max(Nk, Nb).
  const int keyWords = keyLength / 4;
  const int columns = blockSize / 4;
  // A 16-byte key and 16-byte block give 6 + 4 = 10 rounds. A 32-byte key or block gives 14
  // rounds, which fits the 15 round-key rows.
  const int rounds = 6 + std::max(keyWords, columns);

  const RoundKeys encrypt = ExpandKey(key, keyWords, columns, rounds);
  // Members are assigned only after validation and expansion have finished, so a call that throws
  // leaves any earlier key in place.
  encryptKeys_ = encrypt;
  decryptKeys_ = InverseKeys(encrypt, columns, rounds);
  keyLength_ = keyLength;
  blockSize_ = blockSize;
  rounds_ = rounds;
  // Zeroing first leaves the bytes past blockSize at 0 when the block is shorter than 32 bytes.
  // `chain` must point to at least blockSize bytes.
  initialChain_.fill(0);
  std::memcpy(initialChain_.data(), chain, static_cast<std::size_t>(blockSize));
  // chain_ is the running register that Encipher and Decipher update; initialChain_ keeps the
  // value SetKey loaded.
  chain_ = initialChain_;
  keyReady_ = true;
}

void CRijndael::EncipherBlock(const std::uint8_t* in, std::uint8_t* out) const {
  if (!keyReady_) throw CipherError("Object not Initialized");
  // The column count is recomputed from the stored block size. The chaining register is neither
  // read nor changed.
  EncipherWith(encryptKeys_, blockSize_ / 4, rounds_, in, out);
}

void CRijndael::DecipherBlock(const std::uint8_t* in, std::uint8_t* out) const {
  if (!keyReady_) throw CipherError("Object not Initialized");
  DecipherWith(decryptKeys_, blockSize_ / 4, rounds_, in, out);
}

void CRijndael::Encipher(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode) {
  if (!keyReady_) throw CipherError("Object not Initialized");
  const auto b = static_cast<std::size_t>(blockSize_);
  // Empty input is rejected, and so is any partial block.
  if (length == 0 || length % b != 0) throw CipherError("Data not multiple of Block Size");

  const int columns = blockSize_ / 4;
  Block work{};
  for (std::size_t offset = 0; offset < length; offset += b) {
    const std::uint8_t* p = in + offset;
    std::uint8_t* q = out + offset;
    switch (mode) {
      case kCbc:  // SP 800-38A 6.2: C = E(P xor R); R = C.
        // The register is xored with the plaintext and enciphered in place, so after each block it
        // already holds the C needed for the next one.
        for (std::size_t i = 0; i < b; ++i) chain_[i] ^= p[i];
        EncipherWith(encryptKeys_, columns, rounds_, chain_.data(), chain_.data());
        // The output is copied from chain_ only after p has been fully read, so q may alias p.
        std::memcpy(q, chain_.data(), b);
        break;
      case kCfb:  // SP 800-38A 6.3 with a full-block segment: C = E(R) xor P; R = C.
        // work holds the keystream E(R); the register then becomes the ciphertext.
        EncipherWith(encryptKeys_, columns, rounds_, chain_.data(), work.data());
        for (std::size_t i = 0; i < b; ++i) chain_[i] = work[i] ^ p[i];
        std::memcpy(q, chain_.data(), b);
        break;
      // Any mode other than kCbc and kCfb enciphers each block on its own and leaves chain_
      // untouched.
      default:
        EncipherWith(encryptKeys_, columns, rounds_, p, q);
        break;
    }
  }
}

void CRijndael::Decipher(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode) {
  if (!keyReady_) throw CipherError("Object not Initialized");
  const auto b = static_cast<std::size_t>(blockSize_);
  if (length == 0 || length % b != 0) throw CipherError("Data not multiple of Block Size");

  const int columns = blockSize_ / 4;
  Block cipherText{};
  Block work{};
  for (std::size_t offset = 0; offset < length; offset += b) {
    const std::uint8_t* p = in + offset;
    std::uint8_t* q = out + offset;
    // Keep the ciphertext block: it is the next chaining value and `out` may overwrite `in`.
    std::memcpy(cipherText.data(), p, b);
    switch (mode) {
      case kCbc:  // P = D(C) xor R; R = C.
        // CBC decryption uses the inverse cipher; chain_ is read here before the saved ciphertext
        // replaces it.
        DecipherWith(decryptKeys_, columns, rounds_, cipherText.data(), work.data());
        for (std::size_t i = 0; i < b; ++i) q[i] = work[i] ^ chain_[i];
        chain_ = cipherText;
        break;
      case kCfb:  // P = E(R) xor C; R = C.
        // CFB decryption runs the forward cipher on the register, exactly as encryption does.
        EncipherWith(encryptKeys_, columns, rounds_, chain_.data(), work.data());
        for (std::size_t i = 0; i < b; ++i) q[i] = work[i] ^ cipherText[i];
        chain_ = cipherText;
        break;
      default:
        // ECB deciphers the saved copy straight into q.
        DecipherWith(decryptKeys_, columns, rounds_, cipherText.data(), q);
        break;
    }
  }
}

void CRijndael::ComputeCmac(const std::uint8_t* key, const std::uint8_t* message, int length,
                            std::uint8_t* mac) {
  // The key is expanded once per call; the whole message reuses it.
  const RoundKeys keys = ExpandKey(key, 4, 4, 10);
  // The engine is sampled once per call, so a later ForcePortableCipherEngine affects only later
  // calls.
  const bool accelerated = ActiveCipherEngine() == CipherEngine::kAesNi;
  std::array<std::uint8_t, aesni::kRoundKeyBytes> keyBytes{};
  if (accelerated) {
    // Writes the 11 round keys as 176 big-endian bytes in round order, the layout the aesni
    // kernels take.
    for (std::size_t r = 0; r <= 10; ++r) {
      for (std::size_t c = 0; c < 4; ++c) StoreBe(keys[r][c], keyBytes.data() + 16 * r + 4 * c);
    }
  }
  // X = E(X xor block) over `blocks` whole blocks.
  const auto chainBlocks = [&](const std::uint8_t* data, std::size_t blocks, std::uint8_t* x) {
    // Both paths update x in place as x = E(x xor block) for each 16-byte block; zero blocks leave
    // x unchanged.
    if (accelerated) {
      aesni::CbcMac(keyBytes.data(), data, blocks, x);
      return;
    }
    for (std::size_t n = 0; n < blocks; ++n) {
      for (std::size_t i = 0; i < kCmacBlockBytes; ++i) x[i] ^= data[16 * n + i];
      EncipherWith(keys, 4, 10, x, x);
    }
  };

  // RFC 4493 2.3: L = E(0), K1 = dbl(L), K2 = dbl(K1).
  std::array<std::uint8_t, kCmacBlockBytes> subkey{};
  const std::array<std::uint8_t, kCmacBlockBytes> zero{};
  // x starts at zero and the one block is zero, so the chain yields E(0 xor 0) = L.
  chainBlocks(zero.data(), 1, subkey.data());
  std::array<std::uint8_t, kCmacBlockBytes> k1{};
  std::array<std::uint8_t, kCmacBlockBytes> k2{};
  CmacDouble(subkey.data(), k1.data());
  CmacDouble(k1.data(), k2.data());

  // RFC 4493 2.4. A negative length is treated as an empty message.
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  // Block count: 0 bytes give 1 block, 16 give 1, 17 give 2; otherwise it is a ceiling division.
  const std::size_t blocks = size == 0 ? 1 : (size + kCmacBlockBytes - 1) / kCmacBlockBytes;
  // Only a non-empty message that ends on a block boundary is masked with K1 unpadded; an empty
  // message counts as incomplete.
  const bool lastComplete = size != 0 && size % kCmacBlockBytes == 0;
  // Offset of the final block: for 17 bytes, (2 - 1) * 16 = 16.
  const std::size_t lastOffset = (blocks - 1) * kCmacBlockBytes;

  std::array<std::uint8_t, kCmacBlockBytes> last{};
  if (lastComplete) {
    for (std::size_t i = 0; i < kCmacBlockBytes; ++i) last[i] = message[lastOffset + i] ^ k1[i];
  } else {
    // tail is 1 to 15 here, or 0 for an empty message, so last[tail] stays inside the 16-byte
    // array.
    const std::size_t tail = size - lastOffset;
    if (tail > 0) std::memcpy(last.data(), message + lastOffset, tail);
    // Padding: a single 1 bit after the data; the rest of last is already zero.
    last[tail] = 0x80;
    for (std::size_t i = 0; i < kCmacBlockBytes; ++i) last[i] ^= k2[i];
  }

  std::array<std::uint8_t, kCmacBlockBytes> x{};
  // All blocks but the last are chained as they are, then the masked last block; x ends as the
  // tag.
  chainBlocks(message, blocks - 1, x.data());
  chainBlocks(last.data(), 1, x.data());
  std::memcpy(mac, x.data(), kCmacBlockBytes);
}

}  // namespace zerdix::services
