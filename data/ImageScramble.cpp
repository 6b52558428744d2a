// SPDX-License-Identifier: MIT
#include "data/ImageScramble.h"

#include "data/ImageFormats.h"

namespace zerdix::data::scramble {

void ApplyScramble(std::span<std::uint8_t> image,
                   std::span<const std::uint8_t, package::kScrambleBlockSize> table,
                   std::uint8_t scrambleByte) {
  // Integer division, so an image under 1024 bytes gets a stride of 0 and all 1024 table entries
  // then land in its first 64 bytes; a 2048-byte image has stride 2, so entry 10 touches
  // (table[10] AND 3Fh) + 20.
  const std::size_t stride = image.size() / 1024;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::size_t position = (table[i] & 0x3Fu) + stride * i;
    if (position >= image.size()) {
      continue;
    }
    // Entry i = 0 gives phase 1 and i = 2 gives phase 3, so entries 0, 2, 7, 9, 14, 16 and so on
    // take the scramble byte.
    const std::size_t phase = (i + 1) % 7;
    image[position] ^= (phase == 1 || phase == 3) ? scrambleByte : table[i];
  }
}

std::uint8_t ScrambleByte(std::span<const std::uint8_t> revisionValue) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 4 && i < revisionValue.size(); ++i) {
    sum += revisionValue[i];
  }
  // The cast keeps the low 8 bits of the sum; for example, "1.00" sums to 191.
  return static_cast<std::uint8_t>(sum);
}

bool WorkerUnscrambles(const UnscrambleConditions& conditions) {
  // Every flag must be clear, and an image of exactly the full-image size is never unscrambled,
  // whatever its flags say.
  return !conditions.platformFamilyImage && !conditions.legacyModel && !conditions.usePortIoPath &&
         !conditions.bootContinuation && !conditions.imageFromFile && !conditions.narvImage &&
         conditions.imageSize != image::kO1FullImageSize;
}

}  // namespace zerdix::data::scramble
