// SPDX-License-Identifier: MIT
// What the session benchmarks share: sealed package blocks, synthetic images, and the package a
// demo of examples/ builds from its manifest.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AesImageEncipherer.h"
#include "app/Package.h"
#include "data/PackageContents.h"
#include "data/PackageLayout.h"
#include "data/PackageWriter.h"
#include "data/SyntheticImage.h"
#include "tools/pack/Manifest.h"

namespace zerdix::bench {

// The block and its seal, as zerdix-pack writes them.
inline std::vector<std::uint8_t> WriteBlock(const data::package::PackageContents& contents) {
  namespace pkg = data::package;
  app::AesImageEncipherer encipherer;
  pkg::PackageWriter writer(encipherer);
  std::vector<std::uint8_t> stored(pkg::kStoredSize);
  pkg::PackageWriteResult result;
  if (!writer.Write(contents, std::span(stored).first(pkg::kBlockSize), result)) {
    throw std::runtime_error("the package writer refused: " + result.error);
  }
  app::Package(std::span<std::uint8_t, pkg::kStoredSize>(stored)).WriteSeal();
  return stored;
}

inline std::vector<std::uint8_t> MakeImage(const data::image::SyntheticImageSpec& imageSpec) {
  std::vector<std::uint8_t> image;
  std::string error;
  if (!data::image::MakeSyntheticImage(imageSpec, image, error)) throw std::runtime_error(error);
  return image;
}

// The package of the demo in `source` (examples/<demo>): its manifest with the W1 image the
// demo's script makes (revision 1.20 of ZX `product`, `sizeBytes`), written under `imageName`.
inline data::package::PackageContents DemoPackage(const std::filesystem::path& source,
                                                  std::size_t sizeBytes,
                                                  const std::string& product,
                                                  const std::string& imageName) {
  namespace fs = std::filesystem;
  data::image::SyntheticImageSpec imageSpec;
  imageSpec.kind = data::image::SyntheticKind::kW1;
  imageSpec.sizeBytes = sizeBytes;
  imageSpec.vendor = "ZX";
  imageSpec.product = product;
  imageSpec.revision = "1.20";
  const std::vector<std::uint8_t> image = MakeImage(imageSpec);
  std::string dirTemplate = (fs::temp_directory_path() / "zerdix-bench-XXXXXX").string();
  if (mkdtemp(dirTemplate.data()) == nullptr) throw std::runtime_error("no scratch folder");
  const fs::path dir = dirTemplate;
  std::ofstream(dir / imageName, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  fs::copy_file(source / "manifest.json", dir / "manifest.json");
  data::package::PackageContents contents;
  std::string error;
  const bool loaded = tools::LoadManifest(dir / "manifest.json", contents, error);
  fs::remove_all(dir);
  if (!loaded) throw std::runtime_error(error);
  return contents;
}

}  // namespace zerdix::bench
