// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Words of the Rijndael state and key schedule, built from bytes in big-endian order as FIPS-197
// does (first byte most significant). Shared by the two cipher classes.
namespace zerdix::services::words {

[[nodiscard]] inline std::uint32_t LoadBe(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void StoreBe(std::uint32_t word, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(word >> 24);
  p[1] = static_cast<std::uint8_t>(word >> 16);
  p[2] = static_cast<std::uint8_t>(word >> 8);
  p[3] = static_cast<std::uint8_t>(word);
}

// Byte `row` (0 = most significant) of a column word.
[[nodiscard]] constexpr std::uint8_t Byte(std::uint32_t word, int row) {
  return static_cast<std::uint8_t>(word >> (24 - 8 * row));
}

}  // namespace zerdix::services::words
