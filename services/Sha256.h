// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zerdix::services {

// SHA-256 (FIPS 180-4) of `data`: the image digests zerdix-pack prints and the flash digests of the
// simulation state file. Standard library only; the tests check it against OpenSSL.
[[nodiscard]] std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> data);
[[nodiscard]] std::string Sha256Hex(std::span<const std::uint8_t> data);

}  // namespace zerdix::services
