// SPDX-License-Identifier: MIT
#include "services/DriveAuth.h"

#include <algorithm>

namespace zerdix::services {

namespace {

// Offsets in the extended identification reply.
constexpr std::size_t kProductIdOffset = 16;
constexpr std::size_t kSignatureOffset = 96;
constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kCountOffset = 104;
constexpr std::size_t kBankAddendOffset = 106;
constexpr std::size_t kBankDivisorOffset = 111;
constexpr std::size_t kModeOffset = 114;
constexpr std::size_t kRangeCountOffset = 115;
constexpr std::size_t kRangeRecordsOffset = 116;
constexpr std::size_t kRangeRecordSize = 8;
constexpr std::size_t kKeySize = 16;

constexpr std::array<const char*, 2> kSignatures = {"DOMBREXA", "EXTRAINQ"};

static_assert(kModeOffset < kExtendedIdentificationSize);

}  // namespace

bool AcceptExtendedIdentification(std::span<const std::uint8_t> reply) {
  if (reply.size() < kExtendedIdentificationSize) return false;
  const auto signature = reply.subspan(kSignatureOffset, kSignatureSize);
  const bool knownSignature =
      std::any_of(kSignatures.begin(), kSignatures.end(), [&](const char* text) {
        return std::equal(signature.begin(), signature.end(), text,
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
      });
  const unsigned count =
      (static_cast<unsigned>(reply[kCountOffset]) << 8) | reply[kCountOffset + 1];
  return knownSignature && count > 9;
}

bool IsEncipheredMode(std::uint8_t modeByte) {
  const unsigned modeNumber = modeByte & 0x0FU;
  const bool encipheredBit = (modeByte & 0x80U) != 0;
  return modeNumber == 1 || (modeNumber >= 2 && encipheredBit);
}

bool DeriveAuthKey(DriveAuth& auth, std::span<const std::uint8_t> reply) {
  // The key must lie inside the reply the drive sent, never in whatever follows it.
  const std::size_t limit = std::min(reply.size(), kExtendedIdentificationSize);
  if (limit <= kRangeCountOffset) return false;
  const std::size_t keyOffset = kRangeRecordsOffset + kRangeRecordSize * reply[kRangeCountOffset];
  if (keyOffset + kKeySize > limit) return false;
  std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(kProductIdOffset), kKeySize,
              auth.authIv.begin());
  std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(keyOffset), kKeySize,
              auth.authKey.begin());
  return true;
}

std::optional<int> BankNumber(std::span<const std::uint8_t> reply) {
  if (reply.size() <= kBankDivisorOffset) return std::nullopt;
  const int divisor = reply[kBankDivisorOffset];
  if (divisor == 0) return std::nullopt;  // no divisor: no bank
  const int sum = reply[kBankAddendOffset] + reply[kBankAddendOffset + 1];
  return divisor > 8 ? sum % 8 : sum % divisor;
}

void AuthMac(DriveAuth& auth, const std::uint8_t* message, int length, std::uint8_t* mac) {
  // Restarts the drive's chain for the next unit; the MAC itself uses no object state.
  auth.cipher.SetKey(auth.authKey.data(), auth.authIv.data(), 16, 16);
  CRijndael::ComputeCmac(auth.authKey.data(), message, length, mac);
}

}  // namespace zerdix::services
