// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace zerdix::services {

// The error a CRijndael operation raises; what() is one of the five fixed texts:
// "Empty key", "Incorrect key length", "Incorrect block length", "Object not Initialized",
// "Data not multiple of Block Size". The object is left as it was.
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rijndael with 16-, 24- and 32-byte keys and blocks (AES when both are 16), the chaining modes of
// SP 800-38A and AES-CMAC (RFC 4493). Each drive record owns one.
class CRijndael {
 public:
  // Chaining modes of Encipher/Decipher; any other value means ECB.
  static constexpr int kEcb = 0;
  static constexpr int kCbc = 1;
  static constexpr int kCfb = 2;

  CRijndael() = default;
  virtual ~CRijndael() = default;

  // Expands `key` and loads blockSize bytes of `chain` as both the initial chaining value and the
  // chaining register; calling it again restarts the chain. Throws CipherError.
  void SetKey(const std::uint8_t* key, const std::uint8_t* chain, int keyLength, int blockSize);
  // One block of BlockSize() bytes. Throws CipherError before SetKey.
  void EncipherBlock(const std::uint8_t* in, std::uint8_t* out) const;
  void DecipherBlock(const std::uint8_t* in, std::uint8_t* out) const;
  // `length` bytes, a non-zero whole number of blocks, in `mode`; the chaining register carries
  // over to the next call. `in` and `out` may be the same buffer. Throws CipherError.
  void Encipher(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode);
  void Decipher(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode);

  // AES-CMAC (RFC 4493) of `length` bytes (0 allowed) under a 16-byte key; uses no object state.
  static void ComputeCmac(const std::uint8_t* key, const std::uint8_t* message, int length,
                          std::uint8_t* mac);

  [[nodiscard]] bool KeyReady() const { return keyReady_; }
  [[nodiscard]] int BlockSize() const { return blockSize_; }
  [[nodiscard]] int KeyLength() const { return keyLength_; }
  [[nodiscard]] int Rounds() const { return rounds_; }

 private:
  bool keyReady_ = false;
  std::array<std::array<std::uint32_t, 8>, 15> encryptKeys_{};
  std::array<std::array<std::uint32_t, 8>, 15> decryptKeys_{};
  int keyLength_ = 0;
  int blockSize_ = 0;
  int rounds_ = 0;
  std::array<std::uint8_t, 32> initialChain_{};
  std::array<std::uint8_t, 32> chain_{};
};

}  // namespace zerdix::services
