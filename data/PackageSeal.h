// SPDX-License-Identifier: MIT
#pragma once

// The regions of the package block that decide what is written to a drive, how an image is
// deciphered and unscrambled, which path the program takes or which drives an image is for, beyond
// the key material, scramble blocks and images that have their own digests. Each region has its
// own digest in the seal, in the order of this table, after the image digests. The program checks
// them at start-up and zerdix-pack writes them, both from this one table: a field that comes to
// decide anything is sealed by adding a row here (and the seal grows by one digest).
//
// Left outside: the texts that are only shown or stored (version text, phone, title, date,
// network address, display name), the image area outside the images' cipher spans, the unused
// tail of each program slot, and the seal.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "data/PackageLayout.h"

namespace zerdix::data::package {

struct SealedRegion {
  std::string_view name;  // as a refusal names it: "the options do not match ..."
  Field field;
  // A region of program slots: `slotSize` bytes each, slot k used up to the size field
  // `firstSizeField` + k. Only the used part of each slot is sealed: the program never reads the
  // rest. Zero: the whole field is sealed.
  std::size_t slotSize = 0;
  std::size_t firstSizeField = 0;
  // The carried driver files: their size fields, then each file's carried bytes as its size field
  // gives them (the rest of a slot is never read).
  bool carriedFiles = false;
};

inline constexpr std::array<SealedRegion, kSealedRegionCount> kSealedRegions{{
    // The packager name and the signature flag (the worker's handshake).
    {"the signature", kSignature},
    // "FW_CONSTRAINTS=" (download chunk size) and "TRAY_OUT_IN_NO=" (tray cycles).
    {"the download settings", {kChunkSizeLabel.offset, kTrayCycles.End() - kChunkSizeLabel.offset}},
    // Every slot row, also those of images the package does not hold.
    {"the slot table", kSlotTable},
    // "PARA_OPT=", the edition byte, the 30 option digits (the image count, imageEnciphered,
    // usePortIoPath, useKernelDriverPath, ...), the flag byte (bootContinuation, the resets, ...)
    // and its terminator.
    {"the options", {kOptionLabel.offset, kOptionsTerminatorOffset + 1 - kOptionLabel.offset}},
    // Start, size key with markers, revision and boot revision of all four images.
    {"the image fields", {kImageStarts.offset, kHeader.End() - kImageStarts.offset}},
    // The sizes of the boot-time programs and copy tools, before the programs they measure.
    {"the program sizes", kSizeFields},
    // Boot-time programs and copy tools, which the boot-time continuation writes to disk and runs.
    {"the boot-time programs", kBootSlots, kBootSlotSize, 0},
    {"the copy tools", kCopyTools, kCopyToolSize, kBootSlotCount},
    // The port library, its driver and the flash chip drivers the program installs, with their
    // size fields (after the seal).
    {"the carried driver files", kCarriedFiles, 0, 0, true},
}};

// The bytes of `stored` (the block, its seal and the carried files, offsets from the block's start)
// the region's digest covers, in order: the whole field, or the used part of each of its slots (by
// sizes read from `stored`; a size that is not a number, or larger than its slot, covers the whole
// slot).
[[nodiscard]] std::vector<Field> SealedSpans(const SealedRegion& region,
                                             std::span<const std::uint8_t> stored);

[[nodiscard]] constexpr Field SealedRegionDigest(std::size_t index) {
  return {kSealRegionDigests.offset + index * kDigestSize, kDigestSize};
}
static_assert(kSealRegionDigests.size == kSealedRegions.size() * kDigestSize);
static_assert(kSealedRegions.size() == kSealedRegionCount);

}  // namespace zerdix::data::package
