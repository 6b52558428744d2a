// SPDX-License-Identifier: MIT
#pragma once

// The last check before anything is written to a drive: the image's own identification (the
// INQUIRY record its firmware carries) against the drive it is about to be written to. The slot
// table decides which image a drive gets; this check catches a row that maps a drive to another
// model's firmware, which the drive would take and then report as that other model.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/Package.h"
#include "app/RunOptions.h"

namespace zerdix::app {

enum class ImageModel {
  kSameModel,          // the image names the drive's vendor and product
  kNotCarried,         // the image carries no identification (a format without one), or the drive
                       // gave none: nothing to compare
  kOtherModelAllowed,  // another model, and a sealed slot record of the row allows it explicitly
  kOtherModelRefused,  // another model, and nothing allows it: the drive must not be written
};

struct ImageModelCheck {
  ImageModel verdict = ImageModel::kNotCarried;
  std::string imageVendor;
  std::string imageProduct;

  [[nodiscard]] bool Refused() const { return verdict == ImageModel::kOtherModelRefused; }
  // "ZX DVD-RW ZX-200": the image's model as the log and messages name it.
  [[nodiscard]] std::string ImageModelName() const { return imageVendor + " " + imageProduct; }
};

// `image` is image `imageNumber`'s copy as the worker gets it (deciphered, still scrambled where
// the package scrambles it); the check removes the scramble from its own copy the way the worker
// would before it searches for the identification.
[[nodiscard]] ImageModelCheck CheckImageModel(const Package& package, std::size_t imageNumber,
                                              std::span<const std::uint8_t> image,
                                              const RunOptions& options,
                                              std::string_view driveVendor,
                                              std::string_view driveProduct);

}  // namespace zerdix::app
