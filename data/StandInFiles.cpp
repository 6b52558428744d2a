// SPDX-License-Identifier: MIT
#include "data/StandInFiles.h"

#include <algorithm>
#include <string>

#include "data/PackageLayout.h"

namespace zerdix::data::package {

std::vector<std::uint8_t> StandInCarriedFile(std::size_t index) {
  if (index >= kCarriedFileCount) return {};
  const CarriedFileSlot& slot = kCarriedFileTable[index];
  std::vector<std::uint8_t> bytes(slot.size != 0 ? slot.size : kStandInVxdBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each byte also depends on the index. For index 1, byte 0 is (0 + 97 + 7) & 0x7F = 104. The
    // mask keeps every byte below 80h.
    bytes[i] = static_cast<std::uint8_t>((i * 31 + index * 97 + 7) & 0x7F);
  }
  const std::string text =
      "zerdix stand-in " + std::string(slot.fileName) + " (not a working file)";
  // NUL-terminated; every stand-in is far larger than its text.
  std::copy_n(text.c_str(), std::min(text.size() + 1, bytes.size()), bytes.begin());
  return bytes;
}

}  // namespace zerdix::data::package
