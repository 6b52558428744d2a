// SPDX-License-Identifier: MIT
#pragma once

// The key rule: how the 16-byte image key is picked from the package's 256 bytes of key material.
// The program builds the key at run time each time it deciphers images and never stores it; the
// packer builds the same key to encipher them. The material and the rule are obfuscation shared by
// both sides, not a secret: anyone holding the program can recompute the key.

#include <array>
#include <cstdint>
#include <span>

#include "data/PackageLayout.h"

namespace zerdix::data::package {

// Key byte i (0..15), with m the key material and rotl an 8-bit left rotation:
//   key[i] = (m[(7 + 37 i) mod 256] XOR rotl(m[(251 - 59 i) mod 256], i mod 8 + 1)) + 0x5B i
// The two indices of one key byte never coincide, so no key byte cancels to a constant.
[[nodiscard]] std::array<std::uint8_t, kImageCipherKeySize> BuildImageKey(
    std::span<const std::uint8_t, kKeyMaterial.size> material);

}  // namespace zerdix::data::package
