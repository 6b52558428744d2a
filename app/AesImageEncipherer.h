// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "data/PackageWriter.h"

namespace zerdix::app {

// The packer's side of the image cipher: AES-128 ECB encipherment with CRijndael, the inverse of
// what Package::DecipherImages does with AES at start-up.
class AesImageEncipherer final : public data::package::ImageEncipherer {
 public:
  void EncipherBlocks(std::span<const std::uint8_t, data::package::kImageCipherKeySize> key,
                      std::span<std::uint8_t> blocks) override;
};

}  // namespace zerdix::app
