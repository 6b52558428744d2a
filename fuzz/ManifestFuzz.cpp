// SPDX-License-Identifier: MIT
// zerdix-pack's manifest: any text is read into package contents or refused with a message; what
// is read is laid out by the writer, checked like a build checks it, and sealed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/AesImageEncipherer.h"
#include "app/Package.h"
#include "data/PackageWriter.h"
#include "data/SyntheticImage.h"
#include "tools/pack/ImageChecks.h"
#include "tools/pack/Manifest.h"

namespace {

namespace pkg = zerdix::data::package;

// A folder with files a manifest may name: "a.bin" (a W1 image of 128 KiB), "b.bin" (16 bytes),
// and the folder "d".
std::filesystem::path Folder() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "zerdix-fuzz-manifest";
  std::filesystem::create_directories(folder / "d");
  zerdix::data::image::SyntheticImageSpec imageSpec;
  imageSpec.sizeBytes = 131072;
  std::vector<std::uint8_t> image;
  std::string error;
  if (zerdix::data::image::MakeSyntheticImage(imageSpec, image, error)) {
    std::ofstream(folder / "a.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  std::ofstream(folder / "b.bin", std::ios::binary) << "0123456789ABCDEF";
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path folder = Folder();
  static std::vector<std::uint8_t> stored(pkg::kStoredSize);
  pkg::PackageContents contents;
  std::string error;
  if (!zerdix::tools::ParseManifest(std::string_view(reinterpret_cast<const char*>(data), size),
                                    folder, contents, error)) {
    return 0;
  }
  zerdix::app::AesImageEncipherer encipherer;
  pkg::PackageWriter writer(encipherer);
  pkg::PackageWriteResult result;
  if (!writer.Write(contents, std::span(stored).first(pkg::kBlockSize), result)) return 0;
  for (std::size_t i = 0; i < contents.images.size(); ++i) {
    (void)zerdix::tools::CheckImageContents(contents.images[i], "images", i % 2 == 1);
  }
  zerdix::app::Package package{std::span<std::uint8_t, pkg::kStoredSize>(stored)};
  package.WriteSeal();
  zerdix::app::RunOptions options;
  zerdix::app::PackageStatus status;
  // What the packer wrote, the program reads.
  if (!package.ReadHeader(options, status)) __builtin_trap();
  return 0;
}
