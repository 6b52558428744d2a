// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "data/PackageLayout.h"

namespace zerdix::app {

// The package block built into this program's initialised data. An unpacked build holds the empty
// package (`imageCount` 0); zerdix-pack fills the block in a copy of the program file. The program
// reads it at fixed offsets and never searches for it.
[[nodiscard]] std::span<std::uint8_t, data::package::kBlockSize> EmbeddedPackageBlock();

}  // namespace zerdix::app
