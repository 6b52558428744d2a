// SPDX-License-Identifier: MIT
#pragma once

// The scramble an image carries inside the package. The packer applies it before enciphering; the
// flash worker removes it from its own copy after the image was deciphered. Both are the same
// operation: every touched byte is XOR-ed with a fixed value, so applying it twice restores the
// image.

#include <cstddef>
#include <cstdint>
#include <span>

#include "data/PackageLayout.h"

namespace zerdix::data::scramble {

// For i = 0..1023: position p = (table[i] AND 3Fh) + (image size / 1024) * i; image[p] is XOR-ed
// with `scrambleByte` when (i + 1) mod 7 is 1 or 3 and with table[i] otherwise. Positions at or
// beyond the end of the image are left out (a small image would otherwise be written past its end).
void ApplyScramble(std::span<std::uint8_t> image,
                   std::span<const std::uint8_t, package::kScrambleBlockSize> table,
                   std::uint8_t scrambleByte);

// The low byte of the sum of the first four bytes of an image's new-revision value (bytes taken as
// unsigned; a shorter text contributes its NUL terminator and padding as zeros).
[[nodiscard]] std::uint8_t ScrambleByte(std::span<const std::uint8_t> revisionValue);

// Everything the worker looks at when it decides whether to remove the scramble.
struct UnscrambleConditions {
  std::size_t imageSize = 0;
  bool platformFamilyImage = false;  // the R1/R2 family test passed
  bool legacyModel = false;          // the drive is the legacy model
  bool usePortIoPath = false;
  bool bootContinuation = false;
  bool imageFromFile = false;
  bool narvImage = false;  // size key character 10 is not "B"
};

// True when the worker removes the scramble, hence when the packer must apply it.
[[nodiscard]] bool WorkerUnscrambles(const UnscrambleConditions& conditions);

}  // namespace zerdix::data::scramble
