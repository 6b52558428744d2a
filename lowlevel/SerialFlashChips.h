// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zerdix::lowlevel {

// The chip's interface as the port-I/O engine sees it; only serial chips are erased by it.
enum class SerialChipInterface : std::uint8_t {
  kParallelPageWrite = 0,
  kParallelSectorErase = 1,
  kSerial = 2,  // SPI
};

inline constexpr std::uint8_t kNoOpcode = 0xFF;

// One row of the serial-flash chip table. The opcodes come from the chips' data sheets; the
// engine reads only the identifiers, the interface and the sector size, and copies the row whole.
struct SerialFlashChip {
  std::uint8_t manufacturerId = 0;
  std::uint8_t deviceId = 0;  // as returned by the identification opcodes
  SerialChipInterface interfaceKind = SerialChipInterface::kParallelPageWrite;
  std::uint32_t sizeBytes = 0;  // 0 is read as 64 KiB
  std::uint32_t sectorSizeBytes = 0;
  std::uint8_t sectorEraseOpcode = kNoOpcode;
  std::uint8_t chipEraseOpcode = kNoOpcode;
  std::uint8_t writeStatusEnableOpcode = kNoOpcode;  // 0x50 (EWSR) or none
  std::string_view name;  // the chip maker's part number; stored, never shown

  [[nodiscard]] constexpr std::uint32_t EffectiveSizeBytes() const {
    return sizeBytes == 0 ? 0x10000U : sizeBytes;
  }
};

// The identification opcodes stored in front of the table, tried in this order: READ ID (0x90),
// RES (0xAB), 0x15 and JEDEC RDID (0x9F).
inline constexpr std::array<std::uint8_t, 4> kSerialIdentificationOpcodes{0x90, 0xAB, 0x15, 0x9F};

// Rows 0-118 are known chips; row 119 "Unknown Flash Memory" (FF FF) never matches.
inline constexpr std::size_t kSerialFlashChipCount = 120;
inline constexpr std::size_t kUnknownSerialChipRow = 119;

// Stored row layout: 0 manufacturer, 1 device, 2 interface, 3 reserved, 4-7 size (LE), 8-11 sector
// size (LE), 12 sector erase, 13 chip erase, 14 write-status enable, 15-79 zero-terminated name.
inline constexpr std::size_t kSerialChipRowBytes = 80;
inline constexpr std::size_t kSerialChipNameOffset = 15;
inline constexpr std::size_t kSerialChipNameBytes = kSerialChipRowBytes - kSerialChipNameOffset;

// The whole table, in row order.
[[nodiscard]] std::span<const SerialFlashChip, kSerialFlashChipCount> SerialFlashChips();

// Row of the last chip whose identifier pair matches; none when no row matches or either byte is
// 0xFF (an absent chip reads as all ones).
[[nodiscard]] std::optional<std::size_t> FindSerialFlashChip(std::uint8_t manufacturerId,
                                                             std::uint8_t deviceId);

// True when the port-I/O engine erases a chip of this interface before programming it.
[[nodiscard]] bool ErasedByEngine(SerialChipInterface interfaceKind);

// The row in its stored 80-byte layout.
[[nodiscard]] std::array<std::uint8_t, kSerialChipRowBytes> EncodeSerialFlashChip(
    const SerialFlashChip& chip);

}  // namespace zerdix::lowlevel
