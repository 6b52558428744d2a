// SPDX-License-Identifier: MIT
#include "data/PackageFields.h"

namespace zerdix::data::package {

std::string GetText(std::span<const std::uint8_t> block, Field field) {
  std::string text;
  for (std::size_t i = 0; i < field.size; ++i) {
    const std::uint8_t byte = block[field.offset + i];
    if (byte == 0) {
      break;
    }
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

std::optional<std::uint32_t> GetNumber(std::span<const std::uint8_t> block, Field field) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < field.size; ++i) {
    const std::uint8_t byte = block[field.offset + i];
    if (byte < '0' || byte > '9') {
      break;
    }
    value = value * 10 + (byte - '0');
    // The check runs after every digit in 64 bits, so the value can never overflow before it is
    // caught; "4294967296" fails at its last digit.
    if (value > UINT32_MAX) {
      return std::nullopt;
    }
  }
  // An empty field, a field opening with NUL, or a field whose first byte is not a digit gives no
  // number.
  if (i == 0) {
    return std::nullopt;
  }
  // Only NULs may follow the digits: "12" then NULs reads as 12, but "12 " with a trailing blank
  // is rejected.
  for (; i < field.size; ++i) {
    if (block[field.offset + i] != 0) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(value);
}

std::string_view TrimText(std::string_view text) {
  const auto blankOrControl = [](char c) {
    // The byte is taken as unsigned so that, with a signed char, bytes 80h and above are not taken
    // as values at or below 20h.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  };
  // Text made only of blanks and control characters trims to an empty view.
  while (!text.empty() && blankOrControl(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blankOrControl(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace zerdix::data::package
