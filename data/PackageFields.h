// SPDX-License-Identifier: MIT
#pragma once

// Reading and writing the package block's fields: NUL-padded texts and decimal ASCII numbers at the
// fixed offsets of PackageLayout.h. The writer, the reader and the empty block built into the
// program all go through these, so a field is written the way it is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/PackageLayout.h"

namespace zerdix::data::package {

// Copies `text` to `offset` as raw bytes (no terminator). The caller guarantees it fits.
constexpr void PutBytes(std::span<std::uint8_t> block, std::size_t offset, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    block[offset + i] = static_cast<std::uint8_t>(text[i]);
  }
}

// Writes `text` NUL-padded into `field`. 1 when it fits with at least one NUL after it; 0 (field
// untouched) when it is too long.
[[nodiscard]] constexpr bool PutText(std::span<std::uint8_t> block, Field field,
                                     std::string_view text) {
  if (text.size() >= field.size) {
    return false;
  }
  for (std::size_t i = 0; i < field.size; ++i) {
    block[field.offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
  }
  return true;
}

// Writes `value` as exactly field.size decimal digits with leading zeros. 1 when it fits.
[[nodiscard]] constexpr bool PutDigits(std::span<std::uint8_t> block, Field field,
                                       std::uint64_t value) {
  for (std::size_t i = field.size; i > 0; --i) {
    block[field.offset + i - 1] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
  return value == 0;
}

// Turns slot record (row, column) into a placeholder: the record is cleared, then "#FLSH" with the
// row and column digits at offset 0 and "#" at the highest revision, vendor and product, each
// NUL-terminated. A row whose first record is a placeholder accepts every drive.
constexpr void PutPlaceholder(std::span<std::uint8_t> block, std::size_t row, std::size_t column) {
  const std::size_t record = SlotRecordOffset(row, column);
  for (std::size_t i = 0; i < kSlotRecordSize; ++i) {
    block[record + i] = 0;
  }
  PutBytes(block, record + kSlotLowestRevision.offset, kPlaceholderPrefix);
  block[record + kPlaceholderPrefix.size()] = static_cast<std::uint8_t>('0' + row);
  block[record + kPlaceholderPrefix.size() + 1] = static_cast<std::uint8_t>('0' + column);
  block[record + kSlotHighestRevision.offset] = '#';
  block[record + kSlotVendor.offset] = '#';
  block[record + kSlotProduct.offset] = '#';
}

// The text of `field` up to its first NUL (the whole field when it has none).
[[nodiscard]] std::string GetText(std::span<const std::uint8_t> block, Field field);

// The decimal number of `field`: one or more digits, then only NULs to the end of the field.
// Empty when the field holds anything else or the value does not fit in 32 bits.
[[nodiscard]] std::optional<std::uint32_t> GetNumber(std::span<const std::uint8_t> block,
                                                     Field field);

// `text` without blanks and control characters (0x00-0x20, 0x7F) at either end.
[[nodiscard]] std::string_view TrimText(std::string_view text);

}  // namespace zerdix::data::package
