// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "data/ProfileStore.h"

namespace zerdix::lowlevel {

// The four key bytes that select a profile: flash manufacturer, flash device, 0, platform code
// (bytes 106-109 of the drive's extended identification).
using ProfileKey = std::array<std::uint8_t, 4>;

// Where a directory row's program lies in the store.
struct ProfileProgramRef {
  std::size_t offset = 0;
  std::size_t sizeBytes = 0;
  std::span<const std::uint8_t> bytes;  // empty when the row's program lies outside the store
};

// The store built into the program.
[[nodiscard]] const data::ProfileStore& BuiltInProfileStore();

// The first directory row whose four key bytes equal `key`, or none.
[[nodiscard]] std::optional<std::size_t> FindProfile(const data::ProfileStore& store,
                                                     const ProfileKey& key);
[[nodiscard]] std::optional<std::size_t> FindProfile(const ProfileKey& key);

// The program of directory row `row`. Rows whose group number equals the previous row's share its
// program, so the offset grows only where the group changes: offset(n) is the sum of the sizes of
// rows i - 1 for each i in 1..n whose group differs from that of row i - 1.
[[nodiscard]] ProfileProgramRef ProfileProgram(const data::ProfileStore& store, std::size_t row);
[[nodiscard]] ProfileProgramRef ProfileProgram(std::size_t row);

}  // namespace zerdix::lowlevel
