// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zerdix::lowlevel {

// How the kernel-driver path programs a parallel chip.
enum class ParallelChipKind : std::uint8_t {
  kPageWrite = 0,    // page-write EEPROM: programmed page by page, no erase
  kSectorErase = 1,  // sector-erase flash: the whole chip is erased before programming
};

// One row of the parallel-flash chip table.
struct ParallelFlashChip {
  std::uint8_t manufacturerId = 0;
  std::uint8_t deviceId = 0;
  ParallelChipKind kind = ParallelChipKind::kPageWrite;
  std::uint32_t sizeBytes = 0;
  std::uint32_t sectorSizeBytes = 0;  // sector, or page for page-write chips (from the data sheet)
  std::string_view name;              // the chip maker's part number; stored, never shown
};

// Rows 0-68 are known chips; row 69 is the catch-all "Unknown Flash Memory".
inline constexpr std::size_t kParallelFlashChipCount = 70;
inline constexpr std::size_t kUnknownParallelChipRow = 69;

// Stored row layout: 0 manufacturer, 1 device, 2 kind, 3 reserved, 4-7 size (LE), 8-11 sector
// size (LE), 12-51 zero-terminated name.
inline constexpr std::size_t kParallelChipRowBytes = 52;
inline constexpr std::size_t kParallelChipNameOffset = 12;
inline constexpr std::size_t kParallelChipNameBytes =
    kParallelChipRowBytes - kParallelChipNameOffset;

// The whole table, in row order.
[[nodiscard]] std::span<const ParallelFlashChip, kParallelFlashChipCount> ParallelFlashChips();

// Row of the first known chip (rows 0-68) whose identifier pair matches, else
// kUnknownParallelChipRow. First match matters: rows 8 and 27 share the pair 7F AF.
[[nodiscard]] std::size_t FindParallelFlashChip(std::uint8_t manufacturerId, std::uint8_t deviceId);

// True when the kind needs the chip erased before it is programmed.
[[nodiscard]] bool NeedsChipErase(ParallelChipKind kind);

// The row in its stored 52-byte layout.
[[nodiscard]] std::array<std::uint8_t, kParallelChipRowBytes> EncodeParallelFlashChip(
    const ParallelFlashChip& chip);

}  // namespace zerdix::lowlevel
