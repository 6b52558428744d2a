// SPDX-License-Identifier: MIT
// A firmware file named on the command line: the file loader's size rules, then the revision
// search over what it read. Also the revision search on the raw bytes with every amount.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/Package.h"
#include "data/EmptyPackage.h"
#include "data/InquiryRecord.h"
#include "data/PackageLayout.h"

namespace {

namespace pkg = zerdix::data::package;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> block(pkg::kStoredSize, 0);
  pkg::PutEmptyHeader(block);

  std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
  zerdix::app::Package package(
      std::span<std::uint8_t, pkg::kStoredSize>(block.data(), pkg::kStoredSize));
  zerdix::app::RunOptions options;
  zerdix::app::PackageStatus status;
  (void)package.LoadImageFromStream(file, options, status);

  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::size_t amount = size > 0 ? size - data[0] % std::min<std::size_t>(size, 16) : 0;
  (void)zerdix::data::inquiry::FindRevision(bytes, amount);
  (void)zerdix::data::inquiry::FindRevision(bytes, size + 100);
  return 0;
}
