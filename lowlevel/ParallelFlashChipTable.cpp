// SPDX-License-Identifier: MIT
// The parallel-flash chip table of the kernel-driver path: one record per chip, in the order the
// lookup searches them. Sector sizes follow the data sheets (the driver path does not use them).
#include <algorithm>
#include <array>

#include "lowlevel/ParallelFlashChips.h"

namespace zerdix::lowlevel {
namespace {

// The size constants and kind aliases only keep the rows short. Rows run from 1 MiB (row 0)
// through 512 KiB (1-16), 256 KiB (17-37), 128 KiB (38-60) and 64 KiB (61-68), with the catch-all
// last.
constexpr std::uint32_t kKiB = 1024;
constexpr std::uint32_t kMiB = 1024 * kKiB;
constexpr ParallelChipKind kPageWrite = ParallelChipKind::kPageWrite;
constexpr ParallelChipKind kSectorErase = ParallelChipKind::kSectorErase;

// clang-format off
constexpr auto kParallelFlashChipTable = std::to_array<ParallelFlashChip>({
    {.manufacturerId = 0xBF, .deviceId = 0xD8, .kind = kSectorErase, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 64 * kKiB, .name = "SST(SST39LF/VF080)(+3.3V)"},  // 0
    {.manufacturerId = 0x20, .deviceId = 0xEF, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "ST(M29W400BB)(+3.3V)"},  // 1
    {.manufacturerId = 0x37, .deviceId = 0x34, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "AMIC(A29L004T)(+3.3V)"},  // 2
    {.manufacturerId = 0x37, .deviceId = 0xB5, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "AMIC(A29L004U)(+3.3V)"},  // 3
    {.manufacturerId = 0x37, .deviceId = 0x86, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "AMIC(AM29040A)(+5.0V)"},  // 4
    {.manufacturerId = 0x1F, .deviceId = 0x13, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "ATMEL(AT49F040)(+5.0V)"},  // 5
    {.manufacturerId = 0x1C, .deviceId = 0x04, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "EON(EN29F040)(+5.0V)"},  // 6
    {.manufacturerId = 0x7F, .deviceId = 0xAE, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "IMT(IM29F004B)(+5.0V)"},  // 7
    {.manufacturerId = 0x7F, .deviceId = 0xAF, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "IMT(IM29F004T)(+5.0V)"},  // 8
    {.manufacturerId = 0xC2, .deviceId = 0xB6, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "MXIC(MX29LV004B)(+5.0V)"},  // 9
    {.manufacturerId = 0xC2, .deviceId = 0xB5, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "MXIC(MX29LV004T)(+5.0V)"},  // 10
    {.manufacturerId = 0xC2, .deviceId = 0x4F, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "MXIC(MX29LV040)(+3.3V)"},  // 11
    {.manufacturerId = 0xC2, .deviceId = 0xA4, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "MXIC(MX29F040)(+5.0V)"},  // 12
    {.manufacturerId = 0xBF, .deviceId = 0xD7, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "SST(SST39LV/VF040)(+3.3V)"},  // 13
    {.manufacturerId = 0xBF, .deviceId = 0xB7, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "SST(SST39SF040)(+5.0V)"},  // 14
    {.manufacturerId = 0xBF, .deviceId = 0x87, .kind = kSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "SST(SST39VF040)(+3.3V)"},  // 15
    {.manufacturerId = 0xDA, .deviceId = 0x46, .kind = kPageWrite, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 256, .name = "WINBOND(W29C040)(+5.0V)"},  // 16
    {.manufacturerId = 0x37, .deviceId = 0x8C, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "AMIC(A29002L)"},  // 17
    {.manufacturerId = 0x37, .deviceId = 0x0D, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "AMIC(A29002U)"},  // 18
    {.manufacturerId = 0x1F, .deviceId = 0x07, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "ATMEL(AT49F002(N))"},  // 19
    {.manufacturerId = 0x1F, .deviceId = 0x08, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "ATMEL(AT49F002(N)T)"},  // 20
    {.manufacturerId = 0x8C, .deviceId = 0x00, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "EFST(F49B002UA)"},  // 21
    {.manufacturerId = 0x1C, .deviceId = 0x92, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "EON(EN29F002/EN29F002NT)"},  // 22
    {.manufacturerId = 0x1C, .deviceId = 0x97, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "EON(EN29F002/EN29F002NB)"},  // 23
    {.manufacturerId = 0xAD, .deviceId = 0xB0, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "HYUNDAI(HY29F002T)"},  // 24
    {.manufacturerId = 0x7F, .deviceId = 0xA1, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "IMT(IM29002T)"},  // 25
    {.manufacturerId = 0x7F, .deviceId = 0xA2, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "IMT(IM29002B)"},  // 26
    {.manufacturerId = 0x7F, .deviceId = 0xAF, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 512, .name = "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},  // 27
    {.manufacturerId = 0x40, .deviceId = 0x02, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 512, .name = "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},  // 28
    {.manufacturerId = 0x40, .deviceId = 0xA2, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 512, .name = "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"},  // 29
    {.manufacturerId = 0xC2, .deviceId = 0xB0, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "MXIC(MX29F002T)"},  // 30
    {.manufacturerId = 0xC2, .deviceId = 0x34, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "MXIC(MX29F002B)"},  // 31
    {.manufacturerId = 0x9D, .deviceId = 0x1D, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "PMC(PM29F002T)"},  // 32
    {.manufacturerId = 0xBF, .deviceId = 0xB6, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "SST(SST39SF020)"},  // 33
    {.manufacturerId = 0xBF, .deviceId = 0xD6, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "SST(SST39VF020)"},  // 34
    {.manufacturerId = 0xDA, .deviceId = 0x0B, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "WIBOND(W49F002U)"},  // 35
    {.manufacturerId = 0xDA, .deviceId = 0x45, .kind = kPageWrite, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 128, .name = "WINBOND(W29C020CP)"},  // 36
    {.manufacturerId = 0xDA, .deviceId = 0xB5, .kind = kSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "WINBOND(W39L020)"},  // 37
    {.manufacturerId = 0x01, .deviceId = 0x20, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 16 * kKiB, .name = "AMD(AM29F010)/NEX(NX29F010)"},  // 38
    {.manufacturerId = 0x01, .deviceId = 0xED, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 8 * kKiB, .name = "AMD(AM29LV001BT)"},  // 39
    {.manufacturerId = 0x01, .deviceId = 0x6D, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 8 * kKiB, .name = "AMD(AM29LV001BB)"},  // 40
    {.manufacturerId = 0x9D, .deviceId = 0x1C, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "PMC(PM39LV010R)"},  // 41
    {.manufacturerId = 0x37, .deviceId = 0xA1, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .name = "AMIC(A29001/290011)"},  // 42
    {.manufacturerId = 0x37, .deviceId = 0x4C, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .name = "AMIC(A29001/290011U)"},  // 43
    {.manufacturerId = 0x1F, .deviceId = 0xD5, .kind = kPageWrite, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128, .name = "ATMEL(AT29C010A)"},  // 44
    {.manufacturerId = 0x1F, .deviceId = 0x05, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "ATMEL(AT49F001N)"},  // 45
    {.manufacturerId = 0x1F, .deviceId = 0x04, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "ATMEL(AT49F001NT)"},  // 46
    {.manufacturerId = 0x40, .deviceId = 0x01, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 512, .name = "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},  // 47
    {.manufacturerId = 0x40, .deviceId = 0xA1, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 512, .name = "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"},  // 48
    {.manufacturerId = 0xC2, .deviceId = 0x18, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .name = "MXIC(MX29F001T)"},  // 49
    {.manufacturerId = 0xC2, .deviceId = 0x19, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .name = "MXIC(MX29F001B)"},  // 50
    {.manufacturerId = 0xBF, .deviceId = 0x01, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128 * kKiB, .name = "SST(SST27SF010)"},  // 51
    {.manufacturerId = 0xBF, .deviceId = 0x07, .kind = kPageWrite, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128, .name = "SST(SST29EE010)"},  // 52
    {.manufacturerId = 0xBF, .deviceId = 0xD5, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "SST(SST39VF010)"},  // 53
    {.manufacturerId = 0xBF, .deviceId = 0xB5, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "SST(SST39SF010)"},  // 54
    {.manufacturerId = 0x7F, .deviceId = 0xA0, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .name = "IMT(IM29001T)"},  // 55
    {.manufacturerId = 0x7F, .deviceId = 0xA3, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .name = "IMT(IM29001B)"},  // 56
    {.manufacturerId = 0xDA, .deviceId = 0xC1, .kind = kPageWrite, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128, .name = "WINBOND(W29C011A)"},  // 57
    {.manufacturerId = 0xDA, .deviceId = 0x06, .kind = kPageWrite, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128, .name = "WINBOND(W29EE011P)"},  // 58
    {.manufacturerId = 0xDA, .deviceId = 0xA1, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "WINBOND(W39F010)"},  // 59
    {.manufacturerId = 0x20, .deviceId = 0x20, .kind = kSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 16 * kKiB, .name = "ST (M29F010B)"},  // 60
    {.manufacturerId = 0x1F, .deviceId = 0x03, .kind = kSectorErase, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "ATMEL(AT49F512)"},  // 61
    {.manufacturerId = 0x1F, .deviceId = 0x5D, .kind = kPageWrite, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 128, .name = "ATMEL(AT29C512)"},  // 62
    {.manufacturerId = 0x1F, .deviceId = 0x3D, .kind = kPageWrite, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 128, .name = "ATMEL(AT29LV512)"},  // 63
    {.manufacturerId = 0xC2, .deviceId = 0x17, .kind = kSectorErase, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 64 * kKiB, .name = "MXIC(MX29F512T)"},  // 64
    {.manufacturerId = 0xBF, .deviceId = 0x5D, .kind = kPageWrite, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 128, .name = "SST(SST29EE512)"},  // 65
    {.manufacturerId = 0xBF, .deviceId = 0xB4, .kind = kSectorErase, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "SST(SST39SF512)"},  // 66
    {.manufacturerId = 0xBF, .deviceId = 0xD4, .kind = kSectorErase, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 4 * kKiB, .name = "SST(SST39VF512)"},  // 67
    {.manufacturerId = 0xDA, .deviceId = 0xC8, .kind = kPageWrite, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 128, .name = "WINBOND(W29C512A/W29EE512)"},  // 68
    {.manufacturerId = 0xFF, .deviceId = 0xFF, .kind = kPageWrite, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 256, .name = "Unknown Flash Memory"},  // 69
});
// clang-format on
static_assert(kParallelFlashChipTable.size() == kParallelFlashChipCount);

// Writes `value` as four little-endian bytes starting at `offset`, lowest byte first; 512 KiB
// (0x00080000) becomes 00 00 08 00. The caller keeps offset + 4 within the span; the encoder
// writes only at offsets 4 and 8 of a 52-byte row.
void PutLe32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
  // For i from 0 to 3, shifting right by 8*i and narrowing to a byte keeps bits 8i to 8i+7, so a
  // sector size of 128 is stored as 80 00 00 00.
  for (std::size_t i = 0; i < 4; ++i) {
    out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

// The table has static storage, so the returned fixed-extent span stays valid for the whole run.
// The static_assert above ties its length to kParallelFlashChipCount, so adding a row without
// raising the count fails to compile.
std::span<const ParallelFlashChip, kParallelFlashChipCount> ParallelFlashChips() {
  return kParallelFlashChipTable;
}

// A linear search in row order that returns at the first row where both identifier bytes match.
// For example, BF D7 stops at row 13 and DA 46 at row 16, while BF 00 matches nothing and falls
// through to row 69.
std::size_t FindParallelFlashChip(std::uint8_t manufacturerId, std::uint8_t deviceId) {
  // The loop stops before the catch-all row, so that row's FF FF pair is never compared; an
  // identification that reads FF FF still ends at row 69 through the fallback below.
  for (std::size_t row = 0; row < kUnknownParallelChipRow; ++row) {
    const ParallelFlashChip& chip = kParallelFlashChipTable[row];
    // Both bytes must match: a manufacturer byte alone selects nothing, since a maker such as 0xBF
    // appears on many rows with different device bytes.
    if (chip.manufacturerId == manufacturerId && chip.deviceId == deviceId) {
      return row;
    }
  }
  // No known pair matched, so the caller gets the catch-all row. It describes a 512 KiB page-write
  // chip with 256-byte pages, so NeedsChipErase reports no erase for it.
  return kUnknownParallelChipRow;
}

// Maps the programming kind to whether the whole chip must be erased first: sector-erase rows need
// it, page-write rows do not.
bool NeedsChipErase(ParallelChipKind kind) {
  switch (kind) {
    case ParallelChipKind::kPageWrite:
      return false;
    case ParallelChipKind::kSectorErase:
      return true;
  }
  // Reached only for a byte outside the two enumerators, for instance a kind cast from stored
  // data. Such a value is treated like page-write and gets no erase.
  return false;
}

// Builds the stored form one field at a time at fixed offsets, so the bytes do not depend on the
// struct's member order or padding in memory.
std::array<std::uint8_t, kParallelChipRowBytes> EncodeParallelFlashChip(
    const ParallelFlashChip& chip) {
  // Value-initialised, so the reserved byte and every name byte after the copied text start as
  // zero; those zeros are the terminator and the padding.
  std::array<std::uint8_t, kParallelChipRowBytes> row{};
  row[0] = chip.manufacturerId;
  row[1] = chip.deviceId;
  // The kind is stored as its underlying byte: 0 for page-write, 1 for sector-erase.
  row[2] = static_cast<std::uint8_t>(chip.kind);
  row[3] = 0;
  // Worked example for row 16 (DA 46, page-write, 512 KiB, 256-byte pages): bytes 0-3 are DA 46 00
  // 00, bytes 4-7 are 00 00 08 00, and bytes 8-11 are 00 01 00 00.
  PutLe32(row, 4, chip.sizeBytes);
  PutLe32(row, 8, chip.sectorSizeBytes);
  // The name keeps at least one terminating zero.
  const std::size_t nameLength = std::min(chip.name.size(), kParallelChipNameBytes - 1);
  // With 40 name bytes, at most 39 characters are copied and a longer name is cut at 39. The
  // longest names in this table, 38 characters, fit whole and leave two zero bytes.
  std::copy_n(chip.name.begin(), nameLength, row.begin() + kParallelChipNameOffset);
  // The row is returned by value and holds copies of the name's characters, not a view of them.
  return row;
}

}  // namespace zerdix::lowlevel
