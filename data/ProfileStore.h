// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zerdix::data {

inline constexpr std::size_t kProfileDirectoryRows = 239;
// Directory row: 0 manufacturer, 1 device, 2 zero, 3 platform code, 4-5 size (big-endian).
inline constexpr std::size_t kProfileDirectoryRowBytes = 6;
inline constexpr std::size_t kProfileDirectoryBytes =
    kProfileDirectoryRows * kProfileDirectoryRowBytes;
// Group table: one 32-bit little-endian group number per directory row.
inline constexpr std::size_t kProfileGroupEntryBytes = 4;
inline constexpr std::size_t kProfileGroupTableBytes =
    kProfileDirectoryRows * kProfileGroupEntryBytes;

// One directory row with its group number, read from the stored layout.
struct ProfileDirectoryEntry {
  std::array<std::uint8_t, 4> keyBytes{};  // manufacturer, device, 0, platform code
  std::uint16_t sizeBytes = 0;
  std::uint32_t group = 0;
};

// A view of the store image in its three parts. Default-constructed it views the store built into
// the program; a test or tool may view another image of the same layout.
class ProfileStore {
 public:
  ProfileStore();
  // `image` holds `programsSizeBytes` of programs followed by the directory and group table.
  ProfileStore(std::span<const std::uint8_t> image, std::size_t programsSizeBytes);

  // True when the image is long enough for the programs, directory and group table it claims.
  [[nodiscard]] bool Valid() const { return valid_; }

  [[nodiscard]] std::span<const std::uint8_t> Programs() const { return programs_; }
  [[nodiscard]] std::span<const std::uint8_t> Directory() const { return directory_; }
  [[nodiscard]] std::span<const std::uint8_t> GroupTable() const { return groupTable_; }

  // Row `row` (below kProfileDirectoryRows) of a valid store.
  [[nodiscard]] ProfileDirectoryEntry Entry(std::size_t row) const;

  // Offset of the directory and of the group table in the image.
  [[nodiscard]] static constexpr std::size_t DirectoryOffset(std::size_t programsSizeBytes) {
    return programsSizeBytes;
  }
  [[nodiscard]] static constexpr std::size_t GroupTableOffset(std::size_t programsSizeBytes) {
    return (programsSizeBytes + kProfileDirectoryBytes + 3) / 4 * 4;
  }

 private:
  bool valid_ = false;
  std::span<const std::uint8_t> programs_;
  std::span<const std::uint8_t> directory_;
  std::span<const std::uint8_t> groupTable_;
};

}  // namespace zerdix::data
