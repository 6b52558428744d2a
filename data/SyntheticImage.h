// SPDX-License-Identifier: MIT
#pragma once

// Synthetic firmware images for tests and demos, one kind per download protocol. Each carries a
// drive INQUIRY record (form A) with the given vendor, product and revision where "find revision
// in image" finds it, and the code bytes, checksums and revision bytes its protocol checks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zerdix::data::image {

enum class SyntheticKind {
  kW1,       // plain image of any size (W1, or F2 at 131,072 bytes)
  kTwoBank,  // plain image of 131,072 bytes
  kR1Boot,   // 0x8004: boot part + code bytes
  kR1Main,   // 0x1B0008: main part + closing checksum + code bytes + revision bytes
  kR1Full,   // 0x1B800C: boot image + main part + closing checksum + code bytes + two bytes
  kO1Main,   // 0x1B0008: main part + checksum + six bytes
  kO1Full,   // 0x1F0008: boot part, main part from 0x30000, checksum at 0x1E0000
  kNarv,     // 36-byte header, payload, byte sum and rotating sum
  kLegacy,   // plain image ending in a 16-character text trailer
};

// The kind's name on zerdix-pack's command line ("w1", "two-bank", "r1-boot", ...).
[[nodiscard]] std::string_view SyntheticKindName(SyntheticKind kind);
[[nodiscard]] std::optional<SyntheticKind> SyntheticKindFromName(std::string_view name);

struct SyntheticImageSpec {
  SyntheticKind kind = SyntheticKind::kW1;
  std::size_t sizeBytes = 0;  // W1, NARV and legacy images; the other kinds have fixed sizes
  std::string vendor = "ZX";
  std::string product = "DVD-RW ZX-100";
  std::string revision = "1.10";  // four characters
  // R1: characters 3 and 4 of the revision the drive runs before the update (the image carries
  // them and the drive must match); empty: taken from `revision`.
  std::string runningRevision;
  // Also put a boot-block record (product "BOOT", revision beginning with "0") before the firmware
  // record; the boot-and-main kinds always have one in their boot part.
  bool bootRecord = false;
  std::uint32_t seed = 1;  // filler bytes
};

// Builds the image. 1 with `image` filled; 0 with `error` set when such an image cannot be made (a
// size too small for the record, a revision that is not four characters, ...).
[[nodiscard]] bool MakeSyntheticImage(const SyntheticImageSpec& imageSpec,
                                      std::vector<std::uint8_t>& image, std::string& error);

// Where the firmware's INQUIRY record of a synthetic image of `kind` and `sizeBytes` lies.
[[nodiscard]] std::size_t SyntheticRecordOffset(SyntheticKind kind, std::size_t sizeBytes);

}  // namespace zerdix::data::image
