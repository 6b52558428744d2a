// SPDX-License-Identifier: MIT
#include "data/PackageSeal.h"

#include "data/PackageFields.h"

namespace zerdix::data::package {

// Each returned span is an {offset, length} pair that indexes `stored` directly, and the digest
// covers the spans in the order they are pushed.
std::vector<Field> SealedSpans(const SealedRegion& region, std::span<const std::uint8_t> stored) {
  if (region.carriedFiles) {
    // For the carried files, the size fields come first, so the digest covers each size before the
    // bytes it measures.
    std::vector<Field> spans{kCarriedSizeFields};
    for (std::size_t i = 0; i < kCarriedFileCount; ++i) {
      const Field slot = CarriedFileSlotField(i);
      const auto used = GetNumber(stored, CarriedSizeValue(i));
      // A size that is not a number, or is larger than its slot, falls back to the whole slot. A
      // size of 0 adds no span. Example: a 100-byte slot whose size reads 40 gives {slot.offset,
      // 40}.
      const std::size_t length = used && *used <= slot.size ? *used : slot.size;
      if (length > 0) spans.push_back({slot.offset, length});
    }
    return spans;
  }
  // A slotSize of zero means the region is not split into slots, so the whole field is one span.
  if (region.slotSize == 0) return {region.field};
  std::vector<Field> spans;
  const std::size_t slots = region.field.size / region.slotSize;
  for (std::size_t k = 0; k < slots; ++k) {
    const std::size_t start = region.field.offset + k * region.slotSize;
    // Slot k reads size field firstSizeField + k. The copy tools start at kBootSlotCount, the same
    // numbering PackageWriter uses when it writes their sizes.
    const auto used = GetNumber(stored, SizeFieldValue(region.firstSizeField + k));
    const std::size_t length = used && *used <= region.slotSize ? *used : region.slotSize;
    if (length > 0) spans.push_back({start, length});
  }
  return spans;
}

}  // namespace zerdix::data::package
