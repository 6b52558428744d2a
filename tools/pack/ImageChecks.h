// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "data/PackageContents.h"

namespace zerdix::tools {

// What the packer refuses in an image that fits the layout but cannot be right.
//
// Size: a NARV image (size key character 10 other than "B") needs its header, at least one payload
// byte and its trailer. Any other image must have a size some download takes: one of the platform
// sizes (0x8004, 0x1B0008, 0x1B800C, 0x1F0008), a plain image of 128, 256, 320, 512, 1024 or 2048
// whole KiB (what the program takes from a firmware file), or an image ending in a 16-character
// text trailer.
//
// Model: the image must carry the drive identification of its firmware (an INQUIRY record the
// revision search accepts), and that record's vendor and product must be those of every slot that
// names them. `allowOtherModel` turns a model mismatch or a missing identification into a warning.
struct ImageCheckResult {
  std::string error;                  // empty when the image is acceptable
  std::vector<std::string> warnings;  // overridden model checks
};
[[nodiscard]] ImageCheckResult CheckImageContents(const data::package::PackageImage& image,
                                                  const std::string& where, bool allowOtherModel);

}  // namespace zerdix::tools
