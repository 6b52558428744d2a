// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "lowlevel/ParallelFlashChips.h"

namespace zerdix::sim {

inline constexpr std::size_t kFlashChunkBytes = 128;   // one write request
inline constexpr std::size_t kFlashSectorBytes = 256;  // one sector read request

// What one parallel flash chip is, and how it misbehaves.
struct ParallelChipConfig {
  std::uint8_t manufacturerId = 0;
  std::uint8_t deviceId = 0;
  // The identification method (0 or 1) whose command sequence this chip answers; the other one
  // reads the array instead of the ids, which the driver sees as FF FF.
  std::uint32_t probeMethod = 0;
  lowlevel::ParallelChipKind kind = lowlevel::ParallelChipKind::kSectorErase;
  std::uint32_t sizeBytes = 0;
  std::vector<std::uint8_t> contents;  // padded with FF (erased) up to sizeBytes
  bool eraseFails = false;             // the erase never completes and leaves the array as it is
  // The drive loses power once this many bytes have been programmed (the byte that reaches the
  // count is still programmed).
  std::optional<std::uint64_t> powerLossAfterBytes;
  // How long the chip is busy, waited out by the driver's request (zero: at once).
  std::uint32_t sectorSizeBytes = 0;  // the table's sector (or page) size; 0: not known
  std::int64_t pageWriteNs = 0;       // one page-load write cycle (page-write chips)
  std::int64_t byteProgramNs = 0;     // one byte (sector-erase chips)
  std::int64_t chipEraseNs = 0;       // the whole chip (sector-erase chips)
};

// Typical busy times from public data sheets of the table's parts, by kind and by the sector
// size of the chip's row: a page-write cycle of 5 ms (10 ms is the data sheets' maximum); byte
// programming of 10 us; a chip erase of 100 ms on parts with small (<= 4 KiB) sectors, else
// 0.7 s per 64 KiB of the chip (the typical sector erase of 64 KiB-sector NOR parts).
void SetTypicalChipTiming(ParallelChipConfig& chip);

// A parallel flash chip as the drive's controller reaches it. Sector-erase chips obey flash
// physics: programming can only clear bits, so a byte that is not FF before it is programmed ends
// up as (old AND new), and only a chip erase sets bits again. Page-write chips (EEPROMs) erase and
// program each 128-byte page in one write cycle and need no chip erase.
class ParallelFlashChipModel {
 public:
  explicit ParallelFlashChipModel(ParallelChipConfig config);

  enum class Outcome : std::uint8_t { kDone, kRejected, kPowerLost };

  // The id pair the chip answers to identification `method`: FF FF for the other method.
  [[nodiscard]] std::pair<std::uint8_t, std::uint8_t> Identify(std::uint32_t method) const;
  [[nodiscard]] bool ReadByte(std::uint32_t address, std::uint8_t& value) const;
  // 256 bytes from `address`; false when any of them lies beyond the chip.
  [[nodiscard]] bool ReadSector(std::uint32_t address, std::span<std::uint8_t> out) const;
  // One page-load write cycle (page-write chips only, page-aligned).
  Outcome WritePage(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // Byte programming of 128 bytes (sector-erase chips only).
  Outcome ProgramBytes(std::uint32_t address, std::span<const std::uint8_t> bytes);
  // Chip erase (sector-erase chips only): every byte FF.
  Outcome Erase();

  [[nodiscard]] const ParallelChipConfig& config() const { return config_; }
  [[nodiscard]] const std::vector<std::uint8_t>& contents() const { return contents_; }
  [[nodiscard]] bool powered() const { return powered_; }
  // Power comes back; the array keeps what it held when it was lost.
  void RestorePower() {
    powered_ = true;
    config_.powerLossAfterBytes.reset();
  }
  [[nodiscard]] int erases() const { return erases_; }
  [[nodiscard]] std::uint64_t programmedBytes() const { return programmedBytes_; }
  // Bytes whose programming asked to set a bit that was clear (a write without erase).
  [[nodiscard]] std::uint64_t bitsNotSet() const { return bitsNotSet_; }

 private:
  // Counts one programmed byte; false when power was lost on it.
  bool CountProgrammed();

  ParallelChipConfig config_;
  std::vector<std::uint8_t> contents_;
  bool powered_ = true;
  int erases_ = 0;
  std::uint64_t programmedBytes_ = 0;
  std::uint64_t bitsNotSet_ = 0;
};

}  // namespace zerdix::sim
