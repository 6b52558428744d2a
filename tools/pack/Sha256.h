// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zerdix::tools {

// SHA-256 (FIPS 180-4) of `data`, for the image digests zerdix-pack prints. The tool itself links
// no crypto library; the tests check this against OpenSSL.
[[nodiscard]] std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> data);
[[nodiscard]] std::string Sha256Hex(std::span<const std::uint8_t> data);

}  // namespace zerdix::tools
