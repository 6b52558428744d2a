// SPDX-License-Identifier: MIT
#include "sim/ParallelFlashChipModel.h"

#include <algorithm>

namespace zerdix::sim {

// The array starts from the given contents and is padded with erased 0xFF bytes up to sizeBytes.
// Contents longer than the size are cut to it.
ParallelFlashChipModel::ParallelFlashChipModel(ParallelChipConfig config)
    : config_(std::move(config)), contents_(config_.contents) {
  contents_.resize(config_.sizeBytes, 0xFF);
  // Clearing the copy in config_ leaves one array, contents_. config().contents is therefore empty
  // afterwards.
  config_.contents.clear();
}

std::pair<std::uint8_t, std::uint8_t> ParallelFlashChipModel::Identify(
    std::uint32_t method) const {
  // Only the configured probe method gets the ids.
  if (method != config_.probeMethod) return {0xFF, 0xFF};
  return {config_.manufacturerId, config_.deviceId};
}

bool ParallelFlashChipModel::ReadByte(std::uint32_t address, std::uint8_t& value) const {
  if (!powered_ || address >= contents_.size()) return false;
  value = contents_[address];
  return true;
}

bool ParallelFlashChipModel::ReadSector(std::uint32_t address, std::span<std::uint8_t> out) const {
  // The sum is formed in 64 bits so that an address near 2^32 cannot wrap around and pass the
  // bounds check.
  if (!powered_ || out.size() < kFlashSectorBytes ||
      std::uint64_t{address} + kFlashSectorBytes > contents_.size()) {
    return false;
  }
  std::copy_n(contents_.begin() + address, kFlashSectorBytes, out.begin());
  return true;
}

bool ParallelFlashChipModel::CountProgrammed() {
  ++programmedBytes_;
  // The byte reaching the count is already written before power goes. With powerLossAfterBytes =
  // 1, the first byte lands and the call reports kPowerLost.
  if (config_.powerLossAfterBytes && programmedBytes_ >= *config_.powerLossAfterBytes) {
    powered_ = false;
    return false;
  }
  return true;
}

ParallelFlashChipModel::Outcome ParallelFlashChipModel::WritePage(
    std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (!powered_) return Outcome::kPowerLost;
  // A page must be exactly 128 bytes on a 128-byte boundary. 0x80 is accepted, 0x40 is rejected.
  if (config_.kind != lowlevel::ParallelChipKind::kPageWrite || bytes.size() != kFlashChunkBytes ||
      address % kFlashChunkBytes != 0 || std::uint64_t{address} + bytes.size() > contents_.size()) {
    return Outcome::kRejected;
  }
  // The page is erased as a whole at the start of the write cycle, then loaded byte by byte.
  std::fill_n(contents_.begin() + address, kFlashChunkBytes, std::uint8_t{0xFF});
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    contents_[address + i] = bytes[i];
    if (!CountProgrammed()) return Outcome::kPowerLost;
  }
  return Outcome::kDone;
}

ParallelFlashChipModel::Outcome ParallelFlashChipModel::ProgramBytes(
    std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (!powered_) return Outcome::kPowerLost;
  if (config_.kind != lowlevel::ParallelChipKind::kSectorErase ||
      bytes.size() != kFlashChunkBytes ||
      std::uint64_t{address} + bytes.size() > contents_.size()) {
    return Outcome::kRejected;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t& cell = contents_[address + i];
    // A write can only clear bits. For example, a cell holding 0x0F programmed with 0xF0 becomes
    // 0x00, and the byte is counted in bitsNotSet_.
    if ((bytes[i] & ~cell) != 0) ++bitsNotSet_;
    cell = static_cast<std::uint8_t>(cell & bytes[i]);
    if (!CountProgrammed()) return Outcome::kPowerLost;
  }
  return Outcome::kDone;
}

ParallelFlashChipModel::Outcome ParallelFlashChipModel::Erase() {
  if (!powered_) return Outcome::kPowerLost;
  // A failing erase leaves the array untouched and does not count as an erase.
  if (config_.kind != lowlevel::ParallelChipKind::kSectorErase || config_.eraseFails) {
    return Outcome::kRejected;
  }
  std::fill(contents_.begin(), contents_.end(), std::uint8_t{0xFF});
  ++erases_;
  return Outcome::kDone;
}

void SetTypicalChipTiming(ParallelChipConfig& chip) {
  constexpr std::int64_t kMs = 1'000'000;
  chip.pageWriteNs = 5 * kMs;
  chip.byteProgramNs = 10'000;
  // Example: 512 KiB with 64 KiB sectors gives 0x80000 / 0x10000 = 8, so 8 × 700 ms = 5.6 s. A 32
  // KiB chip gives 0, raised to 1, so 700 ms. Sectors of 4 KiB or less give 100 ms.
  const std::uint32_t sector = chip.sectorSizeBytes != 0 ? chip.sectorSizeBytes : 0x10000;
  chip.chipEraseNs = sector <= 0x1000
                         ? 100 * kMs
                         : 700 * kMs * std::max<std::int64_t>(1, chip.sizeBytes / 0x10000);
}

}  // namespace zerdix::sim
