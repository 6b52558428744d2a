// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "data/PackageLayout.h"

namespace zerdix::app {

// The package block and its seal built into this program's initialised data. An unpacked build
// holds the empty package (`imageCount` 0, no seal); zerdix-pack fills block and seal in a copy of
// the program file. The program reads them at fixed offsets and never searches for them.
[[nodiscard]] std::span<std::uint8_t, data::package::kStoredSize> EmbeddedPackageBlock();

}  // namespace zerdix::app
