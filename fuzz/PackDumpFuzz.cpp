// SPDX-License-Identifier: MIT
// zerdix-pack's dump and locate: the locator on any file, and the dump on a sealed package whose
// header, size fields, key material and seal were patched by the input (three bytes a patch: a
// 16-bit offset and the byte). Patches that break the seal make the dump refuse; the others are
// dumped and printed. Nothing of the 6.8 MB block is copied per input: the dump runs in place on
// one buffer and what it may have changed is put back.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/AesImageEncipherer.h"
#include "app/Package.h"
#include "data/PackageFields.h"
#include "data/PackageWriter.h"
#include "tools/pack/BlockLocator.h"
#include "tools/pack/PackageDump.h"

namespace {

namespace pkg = zerdix::data::package;

std::vector<std::uint8_t> SealedPackage() {
  pkg::PackageContents contents;
  contents.title = "Fuzz";
  pkg::PackageImage image;
  image.bytes.assign(4096, 0x5A);
  image.newRevision = "1.00";
  image.slots.push_back({"1.00", "1.99", "ZX", "DVD-RW ZX-100", "INT"});
  contents.images.push_back(image);
  image.marker10 = ' ';
  contents.images.push_back(image);
  contents.bootPrograms[3] = {'M', 'Z'};
  std::vector<std::uint8_t> stored(pkg::kStoredSize);
  zerdix::app::AesImageEncipherer encipherer;
  pkg::PackageWriter writer(encipherer);
  pkg::PackageWriteResult result;
  if (!writer.Write(contents, std::span(stored).first(pkg::kBlockSize), result)) __builtin_trap();
  zerdix::app::Package(std::span<std::uint8_t, pkg::kStoredSize>(stored)).WriteSeal();
  return stored;
}

// The cipher span of image n as `block`'s header gives it, when it lies in the image area.
std::optional<std::pair<std::size_t, std::size_t>> ImageSpan(std::span<const std::uint8_t> block,
                                                             std::size_t n) {
  const auto start = pkg::GetNumber(block, pkg::ImageStartValue(n));
  const auto size = pkg::GetNumber(block, pkg::ImageSizeValue(n));
  if (!start || !size) return std::nullopt;
  const std::size_t span = pkg::CipherSpan(*size);
  if (*start > pkg::kImageArea.size || pkg::kImageArea.size - *start < span) return std::nullopt;
  return std::pair{pkg::kImageArea.offset + *start, span};
}

// What a dump may change in place: the header (the slot table is normalised), the images' cipher
// spans (deciphered), by the patched header and by the pristine one. Put back from `pristine`.
void Restore(std::vector<std::uint8_t>& stored, const std::vector<std::uint8_t>& pristine,
             const std::array<std::uint8_t, pkg::kHeader.size>& patchedHeader) {
  for (std::size_t n = 1; n <= pkg::kMaxImages; ++n) {
    for (const auto& span : {ImageSpan(patchedHeader, n), ImageSpan(pristine, n)}) {
      if (!span) continue;
      std::copy_n(pristine.begin() + static_cast<std::ptrdiff_t>(span->first), span->second,
                  stored.begin() + static_cast<std::ptrdiff_t>(span->first));
    }
  }
  std::copy_n(pristine.begin(), pkg::kHeader.size, stored.begin());
  std::copy(pristine.begin() + pkg::kSizeFields.offset, pristine.end(),
            stored.begin() + pkg::kSizeFields.offset);
}

// The locator's file: up to kSideBytes of input, the marker and a whole package, up to kSideBytes
// of input again. Built once; each input only fills the two sides.
constexpr std::size_t kSideBytes = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> pristine = SealedPackage();
  static std::vector<std::uint8_t> stored = pristine;
  static std::vector<std::uint8_t> file = [] {
    std::vector<std::uint8_t> bytes(kSideBytes);
    bytes.insert(bytes.end(), pkg::kPlacementMarker.begin(), pkg::kPlacementMarker.end());
    bytes.insert(bytes.end(), pristine.begin(), pristine.end());
    bytes.resize(bytes.size() + kSideBytes);
    return bytes;
  }();

  // The locator on the input itself, then (for inputs that open with two fixed bytes) on the
  // input with the placement marker and a whole package after its first half (the input's bytes
  // around it may hold more markers). That second search runs over 6.8 MB, which costs more than
  // everything else here together: it is kept to the inputs that ask for it, so the dump, the part
  // an attacker's package reaches, gets the executions.
  std::string error;
  const std::span<const std::uint8_t> input(data, size);
  (void)zerdix::tools::LocateBlock(input, error);
  if (size > 2 && data[0] == 0x4C && data[1] == 0x42) {
    const std::size_t before = std::min(size / 2, kSideBytes);
    const std::size_t after = std::min(size - size / 2, kSideBytes);
    const std::size_t middle = pkg::kPlacementMarkerSize + pkg::kStoredSize;
    std::copy_n(data, before, file.begin() + static_cast<std::ptrdiff_t>(kSideBytes - before));
    std::copy_n(data + size / 2, after,
                file.begin() + static_cast<std::ptrdiff_t>(kSideBytes + middle));
    (void)zerdix::tools::LocateBlock(
        std::span<const std::uint8_t>(file).subspan(kSideBytes - before, before + middle + after),
        error);
  }

  // The dump on the package patched by the input, in place in one buffer that is put back after.
  constexpr std::size_t kPatchable =
      pkg::kHeader.size + pkg::kSizeFields.size + pkg::kKeyMaterial.size + pkg::kSeal.size;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    std::size_t at = ((static_cast<std::size_t>(data[i]) << 8) | data[i + 1]) % kPatchable;
    if (at >= pkg::kHeader.size) at += pkg::kSizeFields.offset - pkg::kHeader.size;
    stored[at] = data[i + 2];
  }
  std::array<std::uint8_t, pkg::kHeader.size> patchedHeader{};
  std::copy_n(stored.begin(), pkg::kHeader.size, patchedHeader.begin());
  nlohmann::ordered_json dump;
  if (zerdix::tools::DumpPackageInPlace(
          std::span<std::uint8_t, pkg::kStoredSize>(stored.data(), pkg::kStoredSize), std::nullopt,
          dump, error)) {
    std::ostringstream text;
    zerdix::tools::PrintDumpText(dump, text);
  }
  Restore(stored, pristine, patchedHeader);
  return 0;
}
