// SPDX-License-Identifier: MIT
#pragma once

// What a package holds, as typed values: the input of PackageWriter. zerdix-pack builds it from a
// manifest; tests build it directly.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/PackageLayout.h"

namespace zerdix::data::package {

// One candidate drive for an image.
struct SlotRecordText {
  std::string lowestRevision;   // at most 7 characters
  std::string highestRevision;  // at most 7 characters
  std::string vendor;           // at most 8 characters
  std::string product;          // at most 16 characters
  std::string attachment;       // "EXT", "INT" or empty for either
  bool otherModel = false;      // the drive may take an image of another model (explicit)
};

struct PackageImage {
  std::vector<std::uint8_t> bytes;     // the image as the drive takes it (plain, unscrambled)
  std::optional<std::uint32_t> start;  // offset in the image area; default: after the previous one
  char marker1 = kPlainMarker1;        // size key character 1
  char marker10 = kScrambledMarker;    // size key character 10
  std::string newRevision;             // 1 to 7 characters
  std::string newBootRevision{kNoRevision};
  std::vector<SlotRecordText> slots;  // up to 8; the other columns hold placeholders
};

struct PackageContents {
  std::string packagerName = "ZPAK";  // at most 4 characters, in the signature text
  bool signatureFlag = true;          // "*" at the end of the signature text
  std::string versionText;            // at most 12 characters
  std::string phoneText;              // at most 14 characters
  std::string title;                  // at most 63 characters
  std::string dateText;               // at most 11 characters, "yyyy/mm/dd"
  std::string networkAddress;         // at most 31 characters
  std::string displayName;            // at most 64 characters
  std::uint32_t chunkSize = 4096;     // 1 to 65536
  int trayCycles = 0;                 // 0 to 99
  std::uint8_t editionCode = 0;
  // Characters "0" to "9"; digit 10 (`imageCount`) is set from `images`.
  std::array<char, kOptionDigitCount> optionDigits = MakeZeroDigits();
  std::uint8_t flagByte = 0;
  std::vector<PackageImage> images;  // at most 4
  std::array<std::vector<std::uint8_t>, kBootSlotCount> bootPrograms;
  std::array<std::vector<std::uint8_t>, kCopyToolCount> copyTools;
  // The files the low-level paths install (kCarriedFileTable); empty: not carried.
  std::array<std::vector<std::uint8_t>, kCarriedFileCount> carriedFiles;
  std::array<std::uint8_t, kKeyMaterial.size> keyMaterial{};
  std::array<std::array<std::uint8_t, kScrambleBlockSize>, kMaxImages> scrambleBlocks{};

  static constexpr std::array<char, kOptionDigitCount> MakeZeroDigits() {
    std::array<char, kOptionDigitCount> digits{};
    digits.fill('0');
    return digits;
  }
};

// Option digit positions the writer and the scramble rule need (counted from 1).
inline constexpr std::size_t kImageCountDigit = 10;
inline constexpr std::size_t kUsePortIoPathDigit = 20;
inline constexpr std::size_t kImageEncipheredDigit = 29;
// Flag byte bit of the boot-time continuation.
inline constexpr std::uint8_t kBootContinuationBit = 1u << 3;

}  // namespace zerdix::data::package
