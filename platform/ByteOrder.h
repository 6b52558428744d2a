// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zerdix::platform {

// Explicit byte-order access to fixed layouts (CDBs, request blocks, drive replies). SCSI fields
// are big-endian (SPC-4 3.5); the Windows request blocks are little-endian.

[[nodiscard]] constexpr std::uint32_t ReadBe(std::span<const std::uint8_t> bytes,
                                             std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
  return value;
}

constexpr void WriteBe(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                       std::uint32_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    bytes[offset + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

[[nodiscard]] constexpr std::uint32_t ReadLe(std::span<const std::uint8_t> bytes,
                                             std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
  return value;
}

constexpr void WriteLe(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                       std::uint32_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace zerdix::platform
