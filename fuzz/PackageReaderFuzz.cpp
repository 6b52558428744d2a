// SPDX-License-Identifier: MIT
// The package reader on arbitrary header bytes: start-up's reading steps (the seal check among
// them), deciphering, field access and the slot-table operations must never read or write outside
// the block and its seal.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/Package.h"
#include "data/EmptyPackage.h"
#include "data/PackageLayout.h"

namespace {

namespace pkg = zerdix::data::package;

std::vector<std::uint8_t> PristineBlock() {
  std::vector<std::uint8_t> block(pkg::kStoredSize, 0);
  pkg::PutEmptyHeader(block);
  pkg::PutEmptySizeFields(block);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> pristine = PristineBlock();
  static std::vector<std::uint8_t> block = pristine;
  // The input is a list of patches of three bytes: a 16-bit offset into the header, the size
  // fields, the key material and the seal (taken in that order), and the byte to put there. A few
  // patches reach any field, so small inputs explore the whole header. An input of odd length is
  // sealed after its patches but its last one, so the reader gets past the seal check too.
  constexpr std::size_t kPatchable =
      pkg::kHeader.size + pkg::kSizeFields.size + pkg::kKeyMaterial.size + pkg::kSeal.size;
  zerdix::app::Package package(
      std::span<std::uint8_t, pkg::kStoredSize>(block.data(), pkg::kStoredSize));
  const bool seal = size % 2 == 1;
  const std::size_t patches = size / 3;
  for (std::size_t p = 0; p < patches; ++p) {
    const std::size_t i = p * 3;
    if (seal && p + 1 == patches) {
      package.WriteSeal();
    }
    std::size_t at = ((static_cast<std::size_t>(data[i]) << 8) | data[i + 1]) % kPatchable;
    if (at >= pkg::kHeader.size) {
      at += pkg::kSizeFields.offset - pkg::kHeader.size;
    }
    block[at] = data[i + 2];
  }
  zerdix::app::RunOptions options;
  package.NormaliseSlotTable(options);
  zerdix::app::PackageStatus status;
  bool deciphered = false;
  if (package.ReadHeader(options, status)) {
    deciphered = package.DecipherImages(options, 1, options.imageCount, status);
  }
  (void)package.Caption();
  (void)package.ChunkSize();
  for (std::size_t n = 1; n <= pkg::kMaxImages; ++n) {
    (void)package.ImageBytes(n);
    (void)package.NewRevision(n);
    (void)package.NewBootRevision(n);
    (void)package.Markers(n);
  }
  for (std::size_t row = 0; row < pkg::kSlotRows; ++row) {
    (void)package.RowAcceptsEveryDrive(row);
  }
  for (std::size_t i = 0; i < pkg::kBootSlotCount; ++i) {
    (void)package.BootProgram(i);
  }
  for (std::size_t i = 0; i < pkg::kCopyToolCount; ++i) {
    (void)package.CopyTool(i);
  }
  package.FindRevisionInImage(size > 0 ? data[0] * 16u : 0);
  package.ClearSlotTable();

  // Back to the pristine block for the next input: the patched regions, and the image area when
  // images were deciphered in it.
  std::copy_n(pristine.begin(), pkg::kHeader.size, block.begin());
  std::copy(pristine.begin() + pkg::kSizeFields.offset, pristine.end(),
            block.begin() + pkg::kSizeFields.offset);
  if (deciphered && options.imageEnciphered && options.imageCount > 0) {
    std::fill_n(block.begin() + pkg::kImageArea.offset, pkg::kImageArea.size, 0);
  }
  return 0;
}
