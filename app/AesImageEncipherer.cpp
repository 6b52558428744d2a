// SPDX-License-Identifier: MIT
#include "app/AesImageEncipherer.h"

#include "services/CRijndael.h"

namespace zerdix::app {

void AesImageEncipherer::EncipherBlocks(
    std::span<const std::uint8_t, data::package::kImageCipherKeySize> key,
    std::span<std::uint8_t> blocks) {
  if (blocks.empty()) {
    return;
  }
  // Key and block length are fixed at 16 and the span is whole blocks (the writer passes a
  // CipherSpan), so none of the cipher's errors can arise here.
  services::CRijndael cipher;
  const std::uint8_t zeroChain[16] = {};
  cipher.SetKey(key.data(), zeroChain, 16, 16);
  cipher.Encipher(blocks.data(), blocks.data(), blocks.size(), services::CRijndael::kEcb);
}

}  // namespace zerdix::app
