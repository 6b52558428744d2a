// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zerdix::data {

// The drive flash profile store as built into the program: the programs back to back, the
// directory right after them and the group table from the next 4-byte boundary. Defined by the
// generated ProfileStoreData.cpp (or the drive maker's store that replaces it).
[[nodiscard]] std::span<const std::uint8_t> ProfileStoreImage();

// How many bytes of ProfileStoreImage() are programs; the directory starts there.
[[nodiscard]] std::size_t ProfileProgramsSizeBytes();

}  // namespace zerdix::data
