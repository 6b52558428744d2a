// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "data/PackageLayout.h"

namespace zerdix::tools {

// Everything a package block holds, read with the program's own reader: header texts, options by
// name, flags, slot rows, images (start, size, markers, revisions, whether they are scrambled, and
// the SHA-256 of each image as the flash worker gets it: deciphered and unscrambled), boot-time
// programs and copy tools. `blockOffset` is where the block lies in its file (none for a bare
// block). `block` is the block followed by its seal. 1 with `dump` filled; 0 with `error` set when
// the program itself would refuse the package (header or seal).
[[nodiscard]] bool DumpPackage(std::span<const std::uint8_t, data::package::kStoredSize> block,
                               std::optional<std::size_t> blockOffset, nlohmann::ordered_json& dump,
                               std::string& error);

// The same on the caller's buffer, which it changes as the program changes its own block (the slot
// table normalised, the images deciphered in place): for callers that dump many blocks and restore
// what changed rather than copy 6.8 MB each time (the fuzz target).
[[nodiscard]] bool DumpPackageInPlace(std::span<std::uint8_t, data::package::kStoredSize> block,
                                      std::optional<std::size_t> blockOffset,
                                      nlohmann::ordered_json& dump, std::string& error);

// The dump as indented "name: value" lines.
void PrintDumpText(const nlohmann::ordered_json& dump, std::ostream& out);

}  // namespace zerdix::tools
