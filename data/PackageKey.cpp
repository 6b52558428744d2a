// SPDX-License-Identifier: MIT
#include "data/PackageKey.h"

#include <cstddef>

namespace zerdix::data::package {
namespace {

constexpr std::size_t FirstIndex(std::size_t i) {
  return (7 + 37 * i) % 256;
}
constexpr std::size_t SecondIndex(std::size_t i) {
  // Adding 256 * 16 keeps the operand positive for every i below 16, and the result still equals
  // (251 - 59 i) mod 256; for i = 1, 4288 mod 256 = 192.
  return (251 + 256 * 16 - 59 * i) % 256;
}

constexpr bool IndicesNeverCoincide() {
  for (std::size_t i = 0; i < kImageCipherKeySize; ++i) {
    if (FirstIndex(i) == SecondIndex(i)) {
      return false;
    }
  }
  return true;
}
// The check runs at compile time, so a change to either index rule that makes them coincide fails
// the build.
static_assert(IndicesNeverCoincide());

}  // namespace

std::array<std::uint8_t, kImageCipherKeySize> BuildImageKey(
    std::span<const std::uint8_t, kKeyMaterial.size> material) {
  std::array<std::uint8_t, kImageCipherKeySize> key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const unsigned second = material[SecondIndex(i)];
    // For i = 7 and i = 15 the shift is 8, which makes the rotation the identity, so those key
    // bytes use the second material byte unrotated.
    const unsigned shift = i % 8 + 1;
    const unsigned rotated = ((second << shift) | (second >> (8 - shift))) & 0xFFu;
    // The sum wraps modulo 256 through the cast; for example, 0x5B * 3 = 273 adds 0x11.
    key[i] = static_cast<std::uint8_t>((material[FirstIndex(i)] ^ rotated) + 0x5Bu * i);
  }
  return key;
}

}  // namespace zerdix::data::package
