// SPDX-License-Identifier: MIT
#pragma once

// Stand-ins for the files a package carries for the low-level paths (the port library, its driver
// and the flash chip drivers are outside components that the PC maker supplies). A stand-in has
// the size its file must have (the 9x flash chip driver, which has none: 4,096 bytes), begins with
// a text that names it as this project's stand-in, and is otherwise filled with a pattern of its
// own, so two stand-ins never look alike. It is no working library or driver: it serves the tests,
// the demos and the simulated PC, whose emulated driver and library do the work.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zerdix::data::package {

inline constexpr std::size_t kStandInVxdBytes = 4096;

// Stand-in for carried file `index` (kCarriedFileTable); empty for an index outside the table.
[[nodiscard]] std::vector<std::uint8_t> StandInCarriedFile(std::size_t index);

}  // namespace zerdix::data::package
