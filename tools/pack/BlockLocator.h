// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zerdix::tools {

// Finds the package block in a program file: the one place where the placement marker is followed
// by a whole block whose fixed labels ("FW_CONSTRAINTS=", "PARA_OPT=") are where the layout puts
// them. Returns the block's byte offset in the file; empty with `error` set when there is none or
// more than one. Only zerdix-pack searches; the program reads its block at fixed offsets.
[[nodiscard]] std::optional<std::size_t> LocateBlock(std::span<const std::uint8_t> file,
                                                     std::string& error);

}  // namespace zerdix::tools
