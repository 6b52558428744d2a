// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "services/RijndaelTables.h"

namespace zerdix::services {

// AES-128 decryptor whose tables are derived from GF(2^8) arithmetic when it is constructed.
// Start-up makes one per firmware image of the package and deciphers the image in place.
class AES {
 public:
  AES();
  AES(const AES&) = delete;
  AES& operator=(const AES&) = delete;

  // Builds the encryption round keys from a 16-byte key and from them the decryption round keys.
  void ExpandKey(const std::uint8_t* key);
  // One 16-byte block, AES-128 decryption.
  void DecipherBlock(const std::uint8_t* in, std::uint8_t* out) const;
  // ExpandKey(key), then deciphers in place (ECB) the floor(size / 16) + 1 blocks from the first
  // byte of `buffer`: the caller's buffer must hold that many whole blocks.
  void DecipherInPlace(std::uint8_t* buffer, const std::uint8_t* key, std::size_t size);

  // Bytes DecipherInPlace touches for an image of `size` bytes.
  [[nodiscard]] static constexpr std::size_t DecipheredSpan(std::size_t size) {
    return (size / 16 + 1) * 16;
  }

 private:
  static constexpr int kRounds = 10;

  RijndaelTables tables_;  // log/antilog, S-boxes, round tables, round constants
  std::array<std::uint32_t, 4 * (kRounds + 1)> encryptKeys_{};
  std::array<std::uint32_t, 4 * (kRounds + 1)> decryptKeys_{};
  int rounds_ = kRounds;
};

}  // namespace zerdix::services
