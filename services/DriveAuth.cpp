// SPDX-License-Identifier: MIT
#include "services/DriveAuth.h"

#include <algorithm>

#include "data/DriveReplies.h"

namespace zerdix::services {

namespace ext = data::reply::extended;

static_assert(kExtendedIdentificationSize == ext::kReplySize);

bool AcceptExtendedIdentification(std::span<const std::uint8_t> reply) {
  const auto data = data::reply::ParseExtendedIdentification(reply);
  return data && data->Accepted();
}

bool IsEncipheredMode(std::uint8_t modeByte) {
  data::reply::ExtendedIdentification data;
  data.mode = modeByte;
  return data.Enciphered();
}

bool DeriveAuthKey(DriveAuth& auth, std::span<const std::uint8_t> reply) {
  // The key must lie inside the reply the drive sent, never in whatever follows it.
  const auto data = data::reply::ParseExtendedIdentification(reply);
  if (!data || !data->key) return false;
  std::copy(data->inquiry.product.begin(), data->inquiry.product.end(), auth.authIv.begin());
  auth.authKey = *data->key;
  return true;
}

std::optional<int> BankNumber(std::span<const std::uint8_t> reply) {
  const auto data = data::reply::ParseExtendedIdentification(reply);
  if (!data) return std::nullopt;
  return data->Bank();
}

void AuthMac(DriveAuth& auth, const std::uint8_t* message, int length, std::uint8_t* mac) {
  // Restarts the drive's chain for the next unit; the MAC itself uses no object state.
  auth.cipher.SetKey(auth.authKey.data(), auth.authIv.data(), 16, 16);
  CRijndael::ComputeCmac(auth.authKey.data(), message, length, mac);
}

}  // namespace zerdix::services
