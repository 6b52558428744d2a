// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zerdix::tools {

// Largest file zerdix-pack reads unless told otherwise: a program with its 6.5 MB block, with room.
inline constexpr std::uintmax_t kMaxInputFileBytes = 256u * 1024 * 1024;

// Reads a whole regular file of at most `maxBytes` bytes. Empty with `error` set when it cannot be
// read, is not a regular file (a folder, a device such as /dev/zero, a pipe) or is larger.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadWholeFile(
    const std::filesystem::path& path, std::string& error,
    std::uintmax_t maxBytes = kMaxInputFileBytes);

// Writes `bytes` to a temporary file beside `path` and renames it over `path`, so `path` is either
// untouched or complete. `permissions`, when given, are applied before the rename (a packed program
// stays executable). 1 on success; 0 with `error` set, and no temporary file left behind.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& path,
                                       std::span<const std::uint8_t> bytes,
                                       std::optional<std::filesystem::perms> permissions,
                                       std::string& error);

}  // namespace zerdix::tools
