// SPDX-License-Identifier: MIT
// The program's command line: switches in any case and order, firmware file names among the
// simulated PC's files, in every edition. The first byte picks the edition; the rest are the
// arguments, separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Package.h"
#include "data/EmptyPackage.h"
#include "data/PackageLayout.h"
#include "sim/SimFileSystem.h"

namespace {

namespace pkg = zerdix::data::package;

zerdix::sim::SimFileSystem& Files() {
  static zerdix::sim::SimFileSystem files;
  static const bool filled = [] {
    files.Put("f", std::string(131072, '\x7F'));                // a whole 128 KiB image
    files.Put("t", std::string(300, 'A') + "ZXLEGACY1.20TAIL");  // a text trailer
    files.Put("s", "short");                                     // no size the loader takes
    files.Put("C:\\fw.bin", std::string(262144, '\x01'));
    return true;
  }();
  (void)filled;
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static std::vector<std::uint8_t> stored(pkg::kStoredSize, 0);
  pkg::PutEmptyHeader(stored);
  std::vector<std::string> arguments(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  zerdix::app::Package package{std::span<std::uint8_t, pkg::kStoredSize>(stored)};
  zerdix::app::RunOptions options;
  options.editionCode = data[0] % 20;
  const auto outcome = zerdix::app::ParseCommandLine(arguments, options, package, Files());
  if (outcome.fileLoaded && (options.imageCount != 1 || !options.imageFromFile)) __builtin_trap();
  return 0;
}
