// SPDX-License-Identifier: MIT
// A program that carries the package block exactly as zerdix does and reports what it reads from it
// the way start-up and the worker read it: the packer's end-to-end tests pack it and run it.

#include <cstdio>
#include <vector>

#include "app/EmbeddedPackage.h"
#include "app/Package.h"
#include "app/RunOptions.h"
#include "data/ImageFormats.h"
#include "data/ImageScramble.h"

int main() {
  using namespace zerdix;
  app::Package package(app::EmbeddedPackageBlock());
  app::RunOptions options;
  package.NormaliseSlotTable(options);
  app::PackageStatus status;
  if (!package.ReadHeader(options, status) ||
      !package.DecipherImages(options, 1, options.imageCount, status)) {
    std::fprintf(stderr, "zerdix: %s\n", status.detail.c_str());
    return 1;
  }
  std::printf("caption: %s\n", package.Caption().c_str());
  std::printf("display name: %s\n", package.DisplayName().c_str());
  std::printf("edition: %d\n", options.editionCode);
  std::printf("images: %u\n", static_cast<unsigned>(options.imageCount));
  for (std::size_t n = 1; n <= options.imageCount; ++n) {
    const auto bytes = package.ImageBytes(n);
    // The worker's view of the image: deciphered, and unscrambled where the worker unscrambles.
    std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
    const data::scramble::UnscrambleConditions conditions{
        .imageSize = image.size(),
        .platformFamilyImage = data::image::IsPlatformFamilyImage(image),
        .legacyModel = false,
        .usePortIoPath = options.usePortIoPath,
        .bootContinuation = options.bootContinuation,
        .imageFromFile = options.imageFromFile,
        .narvImage = package.NarvImage(n),
    };
    if (data::scramble::WorkerUnscrambles(conditions)) {
      const auto revision = package.NewRevision(n);
      const std::vector<std::uint8_t> value(revision.begin(), revision.end());
      data::scramble::ApplyScramble(image, package.ScrambleBlock(n),
                                    data::scramble::ScrambleByte(value));
    }
    std::printf("image %zu: size %zu, start %u, revision %s, boot revision %s, sum32 %08X\n", n,
                image.size(), static_cast<unsigned>(*package.ImageStart(n)),
                package.NewRevision(n).c_str(), package.NewBootRevision(n).c_str(),
                static_cast<unsigned>(data::image::LongWordSum(image)));
  }
  return 0;
}
