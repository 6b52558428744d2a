// SPDX-License-Identifier: MIT
#pragma once

// The contents of a package that holds no image: the labels and keys of every field, all option
// digits "0" (so `imageCount` reads 0), plain size keys, "N/A" revisions and a slot table of
// placeholders. The program is built with this header in its block, and the writer starts from it,
// so an unpacked program reads as a well-formed empty package.

#include <array>
#include <cstdint>
#include <span>

#include "data/PackageFields.h"
#include "data/PackageLayout.h"

namespace zerdix::data::package {

inline constexpr std::uint32_t kDefaultChunkSize = 4096;

// Writes the empty package's header fields into the first kHeader.size bytes of `block`.
constexpr void PutEmptyHeader(std::span<std::uint8_t> block) {
  for (std::size_t i = 0; i < kHeader.size; ++i) {
    block[i] = 0;
  }
  PutBytes(block, kChunkSizeLabel.offset, kChunkSizeLabelText);
  (void)PutDigits(block, {kChunkSize.offset, 4}, kDefaultChunkSize);
  PutBytes(block, kTrayCyclesLabel.offset, kTrayCyclesLabelText);
  (void)PutDigits(block, {kTrayCycles.offset, 2}, 0);
  for (std::size_t row = 0; row < kSlotRows; ++row) {
    for (std::size_t column = 0; column < kSlotColumns; ++column) {
      PutPlaceholder(block, row, column);
    }
  }
  PutBytes(block, kOptionLabel.offset, kOptionLabelText);
  for (std::size_t i = 0; i < kOptionDigits.size; ++i) {
    block[kOptionDigits.offset + i] = '0';
  }
  for (std::size_t n = 1; n <= kMaxImages; ++n) {
    const auto digit = static_cast<char>('0' + n);
    PutBytes(block, ImageStartKey(n).offset, "BIN_START");
    block[ImageStartKey(n).offset + 9] = static_cast<std::uint8_t>(digit);
    block[ImageStartKey(n).offset + 10] = '=';
    (void)PutDigits(block, ImageStartValue(n), 0);
    PutBytes(block, ImageSizeKey(n).offset, "BIN_SIZE");
    block[ImageSizeKey(n).offset + 8] = static_cast<std::uint8_t>(digit);
    block[ImageSizeKey(n).offset + kMarker10Index] = kPlainMarker10;
    block[ImageSizeKey(n).offset + 10] = '=';
    (void)PutDigits(block, ImageSizeValue(n), 0);
    PutBytes(block, NewRevisionKey(n).offset, "NEW_FW");
    block[NewRevisionKey(n).offset + 6] = static_cast<std::uint8_t>(digit);
    block[NewRevisionKey(n).offset + 7] = '=';
    (void)PutText(block, NewRevisionValue(n), kNoRevision);
    PutBytes(block, NewBootRevisionKey(n).offset, "NEW_BOOTFW");
    block[NewBootRevisionKey(n).offset + 10] = static_cast<std::uint8_t>(digit);
    block[NewBootRevisionKey(n).offset + 11] = '=';
    (void)PutText(block, NewBootRevisionValue(n), kNoRevision);
  }
}

[[nodiscard]] constexpr std::array<std::uint8_t, kHeader.size> EmptyHeader() {
  std::array<std::uint8_t, kHeader.size> header{};
  PutEmptyHeader(header);
  return header;
}

// Size fields relative to the start of the size-field region: every key with the value 0.
[[nodiscard]] constexpr std::array<std::uint8_t, kSizeFields.size> EmptySizeFields() {
  std::array<std::uint8_t, kSizeFields.size> fields{};
  for (std::size_t i = 0; i < kSizeFieldCount; ++i) {
    const Field value = SizeFieldValue(i);
    const std::size_t keyOffset = value.offset - SizeFieldKey(i).size() - kSizeFields.offset;
    PutBytes(fields, keyOffset, SizeFieldKey(i));
    (void)PutDigits(fields, {value.offset - kSizeFields.offset, value.size}, 0);
  }
  return fields;
}

// Writes the size fields of an empty package into the whole block.
constexpr void PutEmptySizeFields(std::span<std::uint8_t> block) {
  const auto fields = EmptySizeFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    block[kSizeFields.offset + i] = fields[i];
  }
}

}  // namespace zerdix::data::package
