// SPDX-License-Identifier: MIT
#include "data/ProfileStore.h"

#include "data/ProfileStoreData.h"

namespace zerdix::data {

// The default constructor reads the built-in image, with its programs size taken from the same
// data source.
ProfileStore::ProfileStore() : ProfileStore(ProfileStoreImage(), ProfileProgramsSizeBytes()) {}

ProfileStore::ProfileStore(std::span<const std::uint8_t> image, std::size_t programsSizeBytes) {
  // The image is laid out as the programs area first, then the directory, then the group table at
  // GroupTableOffset(programsSizeBytes).
  const std::size_t groupTableOffset = GroupTableOffset(programsSizeBytes);
  // Each subtraction is guarded by the comparison before it, so a short image cannot wrap the
  // check. On failure the constructor returns without setting valid_.
  if (programsSizeBytes > image.size() ||
      image.size() - programsSizeBytes < kProfileDirectoryBytes ||
      groupTableOffset > image.size() ||
      image.size() - groupTableOffset < kProfileGroupTableBytes) {
    return;
  }
  programs_ = image.first(programsSizeBytes);
  directory_ = image.subspan(DirectoryOffset(programsSizeBytes), kProfileDirectoryBytes);
  groupTable_ = image.subspan(groupTableOffset, kProfileGroupTableBytes);
  valid_ = true;
}

// An invalid store or a row past kProfileDirectoryRows yields a default-constructed entry.
ProfileDirectoryEntry ProfileStore::Entry(std::size_t row) const {
  ProfileDirectoryEntry entry;
  if (!valid_ || row >= kProfileDirectoryRows) {
    return entry;
  }
  const std::span<const std::uint8_t> bytes =
      directory_.subspan(row * kProfileDirectoryRowBytes, kProfileDirectoryRowBytes);
  entry.keyBytes = {bytes[0], bytes[1], bytes[2], bytes[3]};
  // The size is big-endian. Example: bytes 0x01, 0x20 give 0x0120, which is 288.
  entry.sizeBytes = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  const std::span<const std::uint8_t> group =
      groupTable_.subspan(row * kProfileGroupEntryBytes, kProfileGroupEntryBytes);
  // The group value is little-endian, unlike the size. Example: 01 00 00 00 gives 1.
  entry.group = static_cast<std::uint32_t>(group[0]) | (static_cast<std::uint32_t>(group[1]) << 8) |
                (static_cast<std::uint32_t>(group[2]) << 16) |
                (static_cast<std::uint32_t>(group[3]) << 24);
  return entry;
}

}  // namespace zerdix::data
