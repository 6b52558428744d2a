// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// AES-128 kernels on the x86 AES instructions. Call them only when AesNiSupported() is true.
// Round keys are the 11 encryption round keys of FIPS-197 5.2 as 176 bytes, in the order the
// cipher uses them.
namespace zerdix::services::aesni {

inline constexpr std::size_t kRoundKeyBytes = 176;

// Deciphers `blocks` 16-byte blocks of `data` in place, each on its own (ECB).
void DecipherEcb(const std::uint8_t* encRoundKeys, std::uint8_t* data, std::size_t blocks);

// The CBC-MAC step: for each of `blocks` blocks of `message`, state = E(state xor block).
void CbcMac(const std::uint8_t* encRoundKeys, const std::uint8_t* message, std::size_t blocks,
            std::uint8_t* state);

}  // namespace zerdix::services::aesni
