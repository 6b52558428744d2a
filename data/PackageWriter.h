// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "data/PackageContents.h"
#include "data/PackageLayout.h"

namespace zerdix::data::package {

// Enciphers whole 16-byte blocks in place with AES-128, each block on its own (ECB), under `key`.
// The writer stays free of the cipher library; zerdix-pack and the tests hand it the cipher.
class ImageEncipherer {
 public:
  virtual ~ImageEncipherer() = default;
  virtual void EncipherBlocks(std::span<const std::uint8_t, kImageCipherKeySize> key,
                              std::span<std::uint8_t> blocks) = 0;
};

// Where the writer put an image and what it did to it.
struct ImagePlacement {
  std::uint32_t start = 0;
  std::uint32_t sizeBytes = 0;
  std::size_t cipherSpan = 0;  // bytes enciphered from `start` (0 when not enciphered)
  bool scrambled = false;
};

struct PackageWriteResult {
  std::string error;  // empty on success
  std::size_t imageCount = 0;
  std::array<ImagePlacement, kMaxImages> images{};

  // Records `text` as the failure and returns 0, so the record and the return value agree.
  [[nodiscard]] bool Fail(std::string text) {
    error = std::move(text);
    return false;
  }
};

// Lays a package out in the block format: header fields, slot table, option digits, scramble
// blocks, images (scrambled where the flash worker unscrambles, enciphered over exactly the span
// the program deciphers when `imageEnciphered` is set), boot-time programs, copy tools, their size
// fields and the key material.
class PackageWriter {
 public:
  explicit PackageWriter(ImageEncipherer& encipherer) : encipherer_(encipherer) {}

  // Fills `block` (kBlockSize bytes). 1: the block holds the package and `result` its placements.
  // 0: the contents do not fit the layout; `result.error` says why and the block is unspecified.
  [[nodiscard]] bool Write(const PackageContents& contents, std::span<std::uint8_t> block,
                           PackageWriteResult& result);

  // Fills the carried files and their size fields in `stored` (kStoredSize bytes: the block, its
  // seal and the carried files; only the carried area is written). 0, with `result.error` naming
  // the file, when a file has another size than the one it must have or is larger than its slot.
  [[nodiscard]] static bool WriteCarriedFiles(const PackageContents& contents,
                                              std::span<std::uint8_t> stored,
                                              PackageWriteResult& result);

 private:
  ImageEncipherer& encipherer_;
};

}  // namespace zerdix::data::package
