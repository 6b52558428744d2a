// SPDX-License-Identifier: MIT
#pragma once

// Packages built in memory with the same writer zerdix-pack uses.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "app/AesImageEncipherer.h"
#include "app/Package.h"
#include "data/PackageContents.h"
#include "data/PackageLayout.h"
#include "data/PackageWriter.h"

namespace zerdix::testing {

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

// A package with one 64 KiB image, enciphered, with a fixed key material and scramble blocks.
inline data::package::PackageContents SampleContents() {
  data::package::PackageContents contents;
  contents.versionText = "v1.2.3";
  contents.phoneText = "555-0100";
  contents.title = "Flash Program for ZX DVD-RW ZX-100";
  contents.dateText = "2026/12/01";
  contents.networkAddress = "10.0.0.7";
  contents.displayName = "ZX DVD-RW ZX-100";
  contents.chunkSize = 8192;
  contents.trayCycles = 3;
  contents.optionDigits[29 - 1] = '1';  // imageEnciphered
  const auto material = RandomBytes(data::package::kKeyMaterial.size, 7);
  std::copy(material.begin(), material.end(), contents.keyMaterial.begin());
  for (std::size_t i = 0; i < data::package::kMaxImages; ++i) {
    const auto table = RandomBytes(data::package::kScrambleBlockSize, 100 + i);
    std::copy(table.begin(), table.end(), contents.scrambleBlocks[i].begin());
  }
  data::package::PackageImage image;
  image.bytes = RandomBytes(65536, 1);
  image.newRevision = "1.05";
  image.newBootRevision = "B2";
  image.slots.push_back({"1.00", "1.04", "ZX", "DVD-RW ZX-100", "INT"});
  contents.images.push_back(image);
  return contents;
}

// Writes `contents` and seals it, as zerdix-pack does: the block followed by its seal. Fails the
// test (and returns an empty vector) when the writer refuses.
inline std::vector<std::uint8_t> WriteBlock(const data::package::PackageContents& contents) {
  app::AesImageEncipherer encipherer;
  data::package::PackageWriter writer(encipherer);
  std::vector<std::uint8_t> stored(data::package::kStoredSize);
  data::package::PackageWriteResult result;
  if (!writer.Write(contents, std::span(stored).first(data::package::kBlockSize), result) ||
      !data::package::PackageWriter::WriteCarriedFiles(contents, stored, result)) {
    ADD_FAILURE() << "writer refused: " << result.error;
    return {};
  }
  app::Package(std::span<std::uint8_t, data::package::kStoredSize>(stored)).WriteSeal();
  return stored;
}

// The block and seal of `bytes` (WriteBlock's result) for a Package.
inline std::span<std::uint8_t, data::package::kStoredSize> AsBlock(
    std::vector<std::uint8_t>& bytes) {
  return std::span<std::uint8_t, data::package::kStoredSize>(bytes.data(),
                                                             data::package::kStoredSize);
}

inline std::string TextAt(const std::vector<std::uint8_t>& block, std::size_t offset,
                          std::size_t size) {
  return std::string(block.begin() + static_cast<std::ptrdiff_t>(offset),
                     block.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

}  // namespace zerdix::testing
