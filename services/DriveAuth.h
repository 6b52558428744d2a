// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "services/CRijndael.h"

namespace zerdix::services {

// Length of the extended identification reply (INQUIRY, allocation 240, control 0x40).
inline constexpr std::size_t kExtendedIdentificationSize = 240;

// The authentication state a drive record owns: refreshed from every accepted extended
// identification, used by the enciphered exchanges and the download's MAC.
struct DriveAuth {
  std::array<std::uint8_t, 16> authIv{};
  std::array<std::uint8_t, 16> authKey{};
  std::array<std::uint8_t, 16> authMac{};
  bool authEnciphered = false;
  int authBank = 0;
  CRijndael cipher;
};

// True when `reply` is acceptable extended identification data: at least 240 bytes, the signature
// at 96-103 is "DOMBREXA" or "EXTRAINQ", and the big-endian count at 104-105 is greater than 9.
[[nodiscard]] bool AcceptExtendedIdentification(std::span<const std::uint8_t> reply);

// The enciphered-exchange test on the mode byte (byte 114).
[[nodiscard]] bool IsEncipheredMode(std::uint8_t modeByte);

// Fills authIv and authKey from accepted extended identification data. Returns false, leaving
// `auth` unchanged, when the key would not lie inside the 240-byte reply.
[[nodiscard]] bool DeriveAuthKey(DriveAuth& auth, std::span<const std::uint8_t> reply);

// The bank that a download enciphers, from bytes 106, 107 and 111; nullopt when byte 111 is 0.
[[nodiscard]] std::optional<int> BankNumber(std::span<const std::uint8_t> reply);

// Restarts the drive's cipher chain (SetKey with authKey/authIv) and writes the AES-CMAC of
// `message` under authKey to `mac` (16 bytes).
void AuthMac(DriveAuth& auth, const std::uint8_t* message, int length, std::uint8_t* mac);

}  // namespace zerdix::services
