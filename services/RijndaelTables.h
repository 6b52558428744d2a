// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace zerdix::services {

// The Rijndael lookup tables (FIPS-197 5.1.1, 5.3.2 and the table form of 5.1.3), derived from
// GF(2^8) arithmetic: reduction polynomial x^8 + x^4 + x^3 + x + 1 (0x11B), generator 3, affine
// constant 0x63. Round-table words are big-endian columns: row 0 in the most significant byte.
struct RijndaelTables {
  std::array<std::uint8_t, 256> antilog{};  // antilog[i] = 3^i
  std::array<std::uint8_t, 256> log{};      // log[3^i] = i; log[0] unused
  std::array<std::uint8_t, 256> sbox{};
  std::array<std::uint8_t, 256> invSbox{};
  // encipher[k][x]: SubBytes then the MixColumns column of the byte in row k.
  std::array<std::array<std::uint32_t, 256>, 4> encipher{};
  // decipher[k][x]: InvSubBytes then the InvMixColumns column of the byte in row k.
  std::array<std::array<std::uint32_t, 256>, 4> decipher{};
  // Round constants x^(i) for the key schedule: rcon[i - 1] is Rcon[i] of FIPS-197 5.2. Thirty
  // cover the longest Rijndael schedule (32-byte blocks with 16-byte keys, 120 words).
  std::array<std::uint8_t, 30> rcon{};
};

// Multiplication by x (0x02) modulo 0x11B.
[[nodiscard]] constexpr std::uint8_t XTime(std::uint8_t value) {
  return static_cast<std::uint8_t>((value << 1) ^ ((value & 0x80U) != 0 ? 0x1BU : 0U));
}

// Computes every table from the field arithmetic; usable at compile time and at run time.
[[nodiscard]] constexpr RijndaelTables BuildRijndaelTables() {
  RijndaelTables t;
  // 3 generates the multiplicative group: 3 * a = a xor 2 * a.
  std::uint8_t power = 1;
  for (int i = 0; i < 255; ++i) {
    t.antilog[static_cast<std::size_t>(i)] = power;
    t.log[power] = static_cast<std::uint8_t>(i);
    power = static_cast<std::uint8_t>(power ^ XTime(power));
  }
  t.antilog[255] = t.antilog[0];

  const auto multiply = [&t](std::uint8_t a, std::uint8_t b) -> std::uint8_t {
    if (a == 0 || b == 0) return 0;
    return t.antilog[(t.log[a] + t.log[b]) % 255];
  };
  const auto rotl8 = [](std::uint8_t v, int n) {
    return static_cast<std::uint8_t>((v << n) | (v >> (8 - n)));
  };

  for (int x = 0; x < 256; ++x) {
    const auto value = static_cast<std::uint8_t>(x);
    const std::uint8_t inverse = value == 0 ? 0 : t.antilog[(255 - t.log[value]) % 255];
    const auto s = static_cast<std::uint8_t>(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^
                                             rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63);
    t.sbox[value] = s;
    t.invSbox[s] = value;
  }

  const auto column = [](std::uint8_t r0, std::uint8_t r1, std::uint8_t r2, std::uint8_t r3) {
    return (static_cast<std::uint32_t>(r0) << 24) | (static_cast<std::uint32_t>(r1) << 16) |
           (static_cast<std::uint32_t>(r2) << 8) | static_cast<std::uint32_t>(r3);
  };
  const auto rotr32 = [](std::uint32_t v, int n) { return (v >> n) | (v << (32 - n)); };
  for (std::size_t x = 0; x < 256; ++x) {
    const std::uint8_t s = t.sbox[x];
    const std::uint8_t i = t.invSbox[x];
    // MixColumns matrix column 0 is (2, 1, 1, 3); InvMixColumns column 0 is (14, 9, 13, 11).
    // The columns for rows 1 to 3 are the same words rotated right by one byte each.
    const std::uint32_t e = column(multiply(s, 2), s, s, multiply(s, 3));
    const std::uint32_t d =
        column(multiply(i, 14), multiply(i, 9), multiply(i, 13), multiply(i, 11));
    for (int k = 0; k < 4; ++k) {
      t.encipher[static_cast<std::size_t>(k)][x] = k == 0 ? e : rotr32(e, 8 * k);
      t.decipher[static_cast<std::size_t>(k)][x] = k == 0 ? d : rotr32(d, 8 * k);
    }
  }

  std::uint8_t rc = 1;
  for (auto& value : t.rcon) {
    value = rc;
    rc = XTime(rc);
  }
  return t;
}

// The tables computed once by the compiler, shared by every CRijndael object.
[[nodiscard]] const RijndaelTables& StaticRijndaelTables();

}  // namespace zerdix::services
