// SPDX-License-Identifier: MIT
#include "data/PackageSeal.h"

#include "data/PackageFields.h"

namespace zerdix::data::package {

std::vector<Field> SealedSpans(const SealedRegion& region, std::span<const std::uint8_t> block) {
  if (region.slotSize == 0) return {region.field};
  std::vector<Field> spans;
  const std::size_t slots = region.field.size / region.slotSize;
  for (std::size_t k = 0; k < slots; ++k) {
    const std::size_t start = region.field.offset + k * region.slotSize;
    const auto used = GetNumber(block, SizeFieldValue(region.firstSizeField + k));
    const std::size_t length = used && *used <= region.slotSize ? *used : region.slotSize;
    if (length > 0) spans.push_back({start, length});
  }
  return spans;
}

}  // namespace zerdix::data::package
