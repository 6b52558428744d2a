// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "data/ProfileStore.h"

namespace zerdix::lowlevel::fixtures {

struct ProfileRowValues {
  std::array<std::uint8_t, 4> key{};
  std::uint16_t sizeBytes = 0;
  std::uint32_t group = 0;
};

// A store image in the stored layout for the given leading directory rows. The programs area holds
// the byte values 0, 1, 2, ...; it is as long as the rows that start a group need, or
// `programsSizeBytes` when given. Unused directory rows carry the key FF FF FF FF, size 0 and a
// group of their own.
inline std::vector<std::uint8_t> BuildProfileStoreImage(
    std::initializer_list<ProfileRowValues> rows, std::size_t programsSizeBytes = SIZE_MAX) {
  std::vector<ProfileRowValues> all(rows);
  std::size_t programsSize = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i == 0 || all[i].group != all[i - 1].group) programsSize += all[i].sizeBytes;
  }
  if (programsSizeBytes != SIZE_MAX) programsSize = programsSizeBytes;
  for (std::uint32_t group = 1000; all.size() < data::kProfileDirectoryRows; ++group) {
    all.push_back({.key = {0xFF, 0xFF, 0xFF, 0xFF}, .sizeBytes = 0, .group = group});
  }
  std::vector<std::uint8_t> image(programsSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  for (const ProfileRowValues& row : all) {
    image.insert(image.end(), row.key.begin(), row.key.end());
    image.push_back(static_cast<std::uint8_t>(row.sizeBytes >> 8));
    image.push_back(static_cast<std::uint8_t>(row.sizeBytes));
  }
  image.resize(data::ProfileStore::GroupTableOffset(programsSize), 0);
  for (const ProfileRowValues& row : all) {
    for (int shift = 0; shift < 32; shift += 8) {
      image.push_back(static_cast<std::uint8_t>(row.group >> shift));
    }
  }
  return image;
}

}  // namespace zerdix::lowlevel::fixtures
