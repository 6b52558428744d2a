// SPDX-License-Identifier: MIT
// zerdix-pack's dump and locate: the locator on any file, and the dump on a sealed package whose
// header, size fields, key material and seal were patched by the input (three bytes a patch: a
// 16-bit offset and the byte). Patches that break the seal make the dump refuse; the others are
// dumped and printed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/AesImageEncipherer.h"
#include "app/Package.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> pristine = SealedPackage();
  static std::vector<std::uint8_t> stored = pristine;

  // The locator on the input itself, then on the input with the placement marker and a whole
  // package after its first half (the input's bytes around it may hold more markers).
  std::string error;
  const std::span<const std::uint8_t> input(data, size);
  (void)zerdix::tools::LocateBlock(input, error);
  if (size > 0 && data[0] % 8 == 0) {
    std::vector<std::uint8_t> file(data, data + size / 2);
    file.insert(file.end(), pkg::kPlacementMarker.begin(), pkg::kPlacementMarker.end());
    file.insert(file.end(), pristine.begin(), pristine.end());
    file.insert(file.end(), data + size / 2, data + size);
    (void)zerdix::tools::LocateBlock(file, error);
  }

  constexpr std::size_t kPatchable =
      pkg::kHeader.size + pkg::kSizeFields.size + pkg::kKeyMaterial.size + pkg::kSeal.size;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    std::size_t at = ((static_cast<std::size_t>(data[i]) << 8) | data[i + 1]) % kPatchable;
    if (at >= pkg::kHeader.size) at += pkg::kSizeFields.offset - pkg::kHeader.size;
    stored[at] = data[i + 2];
  }
  nlohmann::ordered_json dump;
  if (zerdix::tools::DumpPackage(std::span<const std::uint8_t, pkg::kStoredSize>(stored),
                                 std::nullopt, dump, error)) {
    std::ostringstream text;
    zerdix::tools::PrintDumpText(dump, text);
  }
  std::copy_n(pristine.begin(), pkg::kHeader.size, stored.begin());
  std::copy(pristine.begin() + pkg::kSizeFields.offset, pristine.end(),
            stored.begin() + pkg::kSizeFields.offset);
  return 0;
}
