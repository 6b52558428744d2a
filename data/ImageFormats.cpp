// SPDX-License-Identifier: MIT
#include "data/ImageFormats.h"

#include <algorithm>

namespace zerdix::data::image {

bool HasFamilyCodeAt(std::span<const std::uint8_t> image, std::size_t offset) {
  // Written as a subtraction rather than offset + 4 so that a huge offset cannot overflow and slip
  // past the bounds check.
  if (offset > image.size() || image.size() - offset < 4) {
    return false;
  }
  const auto bytes = image.subspan(offset, 4);
  return std::any_of(
      kPlatformFamilyCodes.begin(), kPlatformFamilyCodes.end(),
      [&](const FourChars& code) { return std::equal(code.begin(), code.end(), bytes.begin()); });
}

bool IsPlatformFamilyImage(std::span<const std::uint8_t> image) {
  // The image size alone picks where the family code must sit; an image of any other size is never
  // of the family.
  if (image.size() == kR1MainImageSize) {
    return HasFamilyCodeAt(image, kR1FamilyCodeOffset);
  }
  if (image.size() == kR1FullImageSize) {
    return HasFamilyCodeAt(image, kR1FullFamilyCodeOffset);
  }
  return false;
}

std::uint16_t WordSum(std::span<const std::uint8_t> data) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); i += 2) {
    // An odd final byte becomes the high half of a word with a zero low half: {0x12, 0x34, 0x56}
    // sums 0x1234 + 0x5600 = 0x6834.
    const std::uint32_t low = i + 1 < data.size() ? data[i + 1] : 0;
    sum += (static_cast<std::uint32_t>(data[i]) << 8) | low;
  }
  return static_cast<std::uint16_t>(sum);
}

std::uint32_t LongWordSum(std::span<const std::uint8_t> data) {
  std::uint32_t sum = 0;
  // Trailing bytes short of a whole word (one to three) are left out of the sum.
  for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
    sum += (static_cast<std::uint32_t>(data[i]) << 24) |
           (static_cast<std::uint32_t>(data[i + 1]) << 16) |
           (static_cast<std::uint32_t>(data[i + 2]) << 8) | data[i + 3];
  }
  return sum;
}

std::uint16_t NarvByteSum(std::span<const std::uint8_t> payload) {
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : payload) {
    sum += byte;
  }
  return static_cast<std::uint16_t>(sum);
}

std::uint16_t NarvRotatingSum(std::span<const std::uint8_t> payload) {
  std::uint16_t sum = 0;
  for (const std::uint8_t byte : payload) {
    // Rotates right by one bit before adding, so 0x0001 becomes 0x8000 and bit 0 is never lost.
    sum = static_cast<std::uint16_t>((sum >> 1) | ((sum & 1u) << 15));
    sum = static_cast<std::uint16_t>(sum + byte);
  }
  return sum;
}

std::uint16_t BootPartChecksum(std::span<const std::uint8_t> bootPart) {
  // The span must hold at least kBootChecksumOffset bytes, since first() on a shorter span is
  // undefined.
  return WordSum(bootPart.first(kBootChecksumOffset));
}

std::uint16_t R1FirstChecksum(std::span<const std::uint8_t> mainPart) {
  const std::uint16_t stored = GetBigEndian16(mainPart, kR1FirstChecksumOffset);
  // Offset 14 is even, so the stored word is exactly one summed word; subtracting it modulo 65536
  // gives the sum with those bytes taken as zero.
  return static_cast<std::uint16_t>(WordSum(mainPart.first(kMainPartSize)) - stored);
}

std::uint16_t MainPartChecksum(std::span<const std::uint8_t> mainPart) {
  return WordSum(mainPart.first(kMainPartSize));
}

std::uint16_t GetBigEndian16(std::span<const std::uint8_t> data, std::size_t offset) {
  // There is no bounds check, so the caller must ensure offset + 1 lies inside data.
  return static_cast<std::uint16_t>((data[offset] << 8) | data[offset + 1]);
}

void PutBigEndian16(std::span<std::uint8_t> data, std::size_t offset, std::uint16_t value) {
  data[offset] = static_cast<std::uint8_t>(value >> 8);
  data[offset + 1] = static_cast<std::uint8_t>(value);
}

}  // namespace zerdix::data::image
