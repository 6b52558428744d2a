// SPDX-License-Identifier: MIT
// The serial-flash chip table of the port-I/O engine: one record per chip. Rows 0-34 are SPI
// chips; the rest are parallel chips the engine recognises but does not erase. Opcodes follow the
// data sheets: SST parts erase 4 KiB sectors with 0x20, the chip with 0x60 and need EWSR (0x50)
// before WRSR; most 64 KiB-sector parts use 0xD8/0xC7; the AT25F parts use 0x52/0x62.
#include <algorithm>
#include <array>

#include "lowlevel/SerialFlashChips.h"

namespace zerdix::lowlevel {
namespace {

// Byte multipliers for the size columns of the table. Every size there is either a multiple of
// these or a plain byte count such as 128, 256 or 512. The largest value, 2 * kMiB = 2097152, fits
// easily in the 32-bit fields that EncodeSerialFlashChip writes.
constexpr std::uint32_t kKiB = 1024;
// 1024 * 1024 = 1048576, computed in std::uint32_t at compile time. The 1 * kMiB rows (23-27 and
// 35-41) therefore hold exactly 1048576, and the 2 * kMiB rows (28-32) hold exactly 2097152.
constexpr std::uint32_t kMiB = 1024 * kKiB;
// Short aliases for the three interface kinds keep each table row on one line. Rows 0-34 use
// kSerial and every row from 35 on uses one of the two parallel kinds, so ErasedByEngine answers
// true for exactly the first 35 rows and false for the other 85.
constexpr SerialChipInterface kSerial = SerialChipInterface::kSerial;
// Most parallel rows use this kind, and all three opcode fields of these rows hold 0xFF. Their
// sector sizes range from 512 bytes (rows 75-77, 97 and 98) up to the whole 128 KiB chip (row 101,
// where sectorSizeBytes equals sizeBytes).
constexpr SerialChipInterface kParallelSectorErase = SerialChipInterface::kParallelSectorErase;
// For page-write rows, sectorSizeBytes holds the page size: 256 bytes for rows 64 and 119 and 128
// bytes for the rest. Row 119, "Unknown Flash Memory", is a page-write entry with both IDs 0xFF.
// FindSerialFlashChip therefore never returns it, and code reaches it only by index through
// SerialFlashChips().
constexpr SerialChipInterface kParallelPageWrite = SerialChipInterface::kParallelPageWrite;

// clang-format off
constexpr auto kSerialFlashChipTable = std::to_array<SerialFlashChip>({
    {.manufacturerId = 0x9D, .deviceId = 0x7C, .interfaceKind = kSerial, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "PMC(M25PLV011)"},  // 0
    {.manufacturerId = 0xBF, .deviceId = 0x49, .interfaceKind = kSerial, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(25LF010)"},  // 1
    {.manufacturerId = 0x10, .deviceId = 0x10, .interfaceKind = kSerial, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "SPANSION(S25FL001D)"},  // 2
    {.manufacturerId = 0x11, .deviceId = 0x11, .interfaceKind = kSerial, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "ST(M25P020)"},  // 3
    {.manufacturerId = 0x1F, .deviceId = 0x63, .interfaceKind = kSerial, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0x52, .chipEraseOpcode = 0x62, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT25F2048)"},  // 4
    {.manufacturerId = 0x6A, .deviceId = 0xBF, .interfaceKind = kSerial, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(25LF020A)"},  // 5
    {.manufacturerId = 0xBF, .deviceId = 0x43, .interfaceKind = kSerial, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(25LF020A)"},  // 6
    {.manufacturerId = 0x9D, .deviceId = 0x7D, .interfaceKind = kSerial, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "PMC(PM25LV020)"},  // 7
    {.manufacturerId = 0xC2, .deviceId = 0x11, .interfaceKind = kSerial, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "MX25L2005"},  // 8
    {.manufacturerId = 0xEF, .deviceId = 0x31, .interfaceKind = kSerial, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "WINBOND(W25B20)"},  // 9
    {.manufacturerId = 0x00, .deviceId = 0x01, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(SST25VF040)"},  // 10
    {.manufacturerId = 0x00, .deviceId = 0x02, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "ST (M25P40V6)"},  // 11
    {.manufacturerId = 0xBF, .deviceId = 0x44, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(25LF040)(3.0~3.3V)/SST(25VF040)(2.7~3.3V)"},  // 12
    {.manufacturerId = 0x12, .deviceId = 0x12, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "ST(M25P040)/NX25P40/SAIFUN(SA25F040)"},  // 13
    {.manufacturerId = 0x62, .deviceId = 0x07, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "SANYO(LE25FW406)"},  // 14
    {.manufacturerId = 0x9D, .deviceId = 0x7E, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "PMC(PM25LV040)"},  // 15
    {.manufacturerId = 0x1F, .deviceId = 0x64, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0x52, .chipEraseOpcode = 0x62, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT25F4096)"},  // 16
    {.manufacturerId = 0x1F, .deviceId = 0x44, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT26DF041)"},  // 17
    {.manufacturerId = 0xC2, .deviceId = 0x20, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "MX25L4005"},  // 18
    {.manufacturerId = 0xC2, .deviceId = 0x12, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "MX25L4005"},  // 19
    {.manufacturerId = 0x20, .deviceId = 0x13, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "ST(M25PE40)"},  // 20
    {.manufacturerId = 0xEF, .deviceId = 0x52, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "NEX(W25X40)"},  // 21
    {.manufacturerId = 0xBF, .deviceId = 0x8D, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(25VF040B)"},  // 22
    {.manufacturerId = 0x13, .deviceId = 0x13, .interfaceKind = kSerial, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "ST(M25P080)"},  // 23
    {.manufacturerId = 0xBF, .deviceId = 0x40, .interfaceKind = kSerial, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(25VF080)"},  // 24
    {.manufacturerId = 0xBF, .deviceId = 0x80, .interfaceKind = kSerial, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(25LF080A)"},  // 25
    {.manufacturerId = 0xC2, .deviceId = 0x13, .interfaceKind = kSerial, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "MX25L8005"},  // 26
    {.manufacturerId = 0xBF, .deviceId = 0x8E, .interfaceKind = kSerial, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(25VF080B)"},  // 27
    {.manufacturerId = 0x01, .deviceId = 0x14, .interfaceKind = kSerial, .sizeBytes = 2 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "SPANSION(S25FL016A)"},  // 28
    {.manufacturerId = 0xBF, .deviceId = 0x41, .interfaceKind = kSerial, .sizeBytes = 2 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0x60, .writeStatusEnableOpcode = 0x50, .name = "SST(25VF016B)"},  // 29
    {.manufacturerId = 0x00, .deviceId = 0xFF, .interfaceKind = kSerial, .sizeBytes = 2 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ST(M45PE80)"},  // 30
    {.manufacturerId = 0xEF, .deviceId = 0x14, .interfaceKind = kSerial, .sizeBytes = 2 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "NEX(NX25P16)"},  // 31
    {.manufacturerId = 0xC2, .deviceId = 0x14, .interfaceKind = kSerial, .sizeBytes = 2 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX25L1605)"},  // 32
    {.manufacturerId = 0xEF, .deviceId = 0x32, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0x20, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "NEX(NX25B40)"},  // 33
    {.manufacturerId = 0xEF, .deviceId = 0x42, .interfaceKind = kSerial, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xD8, .chipEraseOpcode = 0xC7, .writeStatusEnableOpcode = 0xFF, .name = "NEX(NX25B40-top)"},  // 34
    {.manufacturerId = 0xBF, .deviceId = 0xD8, .interfaceKind = kParallelSectorErase, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39LF/VF080)(+3.3V)"},  // 35
    {.manufacturerId = 0xC2, .deviceId = 0x38, .interfaceKind = kParallelSectorErase, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29LV081)(+3.3V)"},  // 36
    {.manufacturerId = 0xC2, .deviceId = 0x3E, .interfaceKind = kParallelSectorErase, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29LV008T)(+3.3V)"},  // 37
    {.manufacturerId = 0xC2, .deviceId = 0x37, .interfaceKind = kParallelSectorErase, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29LV008B)(+3.3V)"},  // 38
    {.manufacturerId = 0x01, .deviceId = 0x3E, .interfaceKind = kParallelSectorErase, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMD(AM29LV008BT)(+3.3V)"},  // 39
    {.manufacturerId = 0x01, .deviceId = 0x37, .interfaceKind = kParallelSectorErase, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMD(AM29LV008BB)(+3.3V)"},  // 40
    {.manufacturerId = 0x04, .deviceId = 0x5B, .interfaceKind = kParallelSectorErase, .sizeBytes = 1 * kMiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "FUJI(MBM29LV800BA)(+3.3V)"},  // 41
    {.manufacturerId = 0xAD, .deviceId = 0xA4, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "HYNIX(HY29F040)(+5.0V)"},  // 42
    {.manufacturerId = 0x37, .deviceId = 0x34, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMIC(A29L004T)(+3.3V)"},  // 43
    {.manufacturerId = 0x37, .deviceId = 0xB5, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMIC(A29L004U)(+3.3V)"},  // 44
    {.manufacturerId = 0x37, .deviceId = 0x86, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMIC(AM29040A)(+5.0V)"},  // 45
    {.manufacturerId = 0x1F, .deviceId = 0x13, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT49F040)(+5.0V)"},  // 46
    {.manufacturerId = 0x1F, .deviceId = 0x12, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT49BV/LV040T)(+3.3V)"},  // 47
    {.manufacturerId = 0x1C, .deviceId = 0x04, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "EON(EN29F040)(+5.0V)"},  // 48
    {.manufacturerId = 0x7F, .deviceId = 0xAE, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "IMT(IM29F004B)(+5.0V)"},  // 49
    {.manufacturerId = 0x7F, .deviceId = 0xAF, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "IMT(IM29F004T)(+5.0V)"},  // 50
    {.manufacturerId = 0x8C, .deviceId = 0x4F, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "EFST(F49L040A)(+3.0V)"},  // 51
    {.manufacturerId = 0xC2, .deviceId = 0xB6, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29LV004B)(+3.3V)"},  // 52
    {.manufacturerId = 0xC2, .deviceId = 0xB5, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29LV004T)(+3.3V)"},  // 53
    {.manufacturerId = 0xC2, .deviceId = 0x4F, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29LV040)(+3.3V)"},  // 54
    {.manufacturerId = 0xC2, .deviceId = 0xA4, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29F040)(+5.0V)"},  // 55
    {.manufacturerId = 0xC2, .deviceId = 0x46, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29F004B)(+5.0V)"},  // 56
    {.manufacturerId = 0xC2, .deviceId = 0xB9, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29LV400T)(+3.3V)"},  // 57
    {.manufacturerId = 0xC2, .deviceId = 0xBA, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29LV400B)(+3.3V)"},  // 58
    {.manufacturerId = 0xBF, .deviceId = 0xD7, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39LV/VF040)(+3.3V)"},  // 59
    {.manufacturerId = 0xBF, .deviceId = 0xB7, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39SF040)(+5.0V)"},  // 60
    {.manufacturerId = 0xBF, .deviceId = 0x87, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39VF040)(+3.3V)"},  // 61
    {.manufacturerId = 0x20, .deviceId = 0xEF, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ST(M29W400BB)(+3.3V)"},  // 62
    {.manufacturerId = 0x9D, .deviceId = 0x3E, .interfaceKind = kParallelSectorErase, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "PMC(PM39LV040)(+3.3V)"},  // 63
    {.manufacturerId = 0xDA, .deviceId = 0x46, .interfaceKind = kParallelPageWrite, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 256, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "WINBOND(W29C040)(+5.0V)"},  // 64
    {.manufacturerId = 0x37, .deviceId = 0x8C, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMIC(A29002L)"},  // 65
    {.manufacturerId = 0x37, .deviceId = 0x0D, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMIC(A29002U)"},  // 66
    {.manufacturerId = 0x1F, .deviceId = 0x07, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT49F002(N))"},  // 67
    {.manufacturerId = 0x1F, .deviceId = 0x08, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT49F002(N)T)"},  // 68
    {.manufacturerId = 0x8C, .deviceId = 0x00, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "EFST(F49B002UA)"},  // 69
    {.manufacturerId = 0x1C, .deviceId = 0x92, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "EON(EN29F002/EN29F002NT)"},  // 70
    {.manufacturerId = 0x1C, .deviceId = 0x97, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "EON(EN29F002/EN29F002NB)"},  // 71
    {.manufacturerId = 0xAD, .deviceId = 0xB0, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "HYUNDAI(HY29F002T)"},  // 72
    {.manufacturerId = 0x7F, .deviceId = 0xA1, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "IMT(IM29002T)"},  // 73
    {.manufacturerId = 0x7F, .deviceId = 0xA2, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "IMT(IM29002B)"},  // 74
    {.manufacturerId = 0x7F, .deviceId = 0xAF, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 512, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},  // 75
    {.manufacturerId = 0x40, .deviceId = 0x02, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 512, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},  // 76
    {.manufacturerId = 0x40, .deviceId = 0xA2, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 512, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"},  // 77
    {.manufacturerId = 0xC2, .deviceId = 0xB0, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29F002T)"},  // 78
    {.manufacturerId = 0xC2, .deviceId = 0x34, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29F002B)"},  // 79
    {.manufacturerId = 0x9D, .deviceId = 0x1D, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "PMC(PM29F002T)"},  // 80
    {.manufacturerId = 0xBF, .deviceId = 0xB6, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39SF020)"},  // 81
    {.manufacturerId = 0xBF, .deviceId = 0xD6, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39VF020)"},  // 82
    {.manufacturerId = 0xDA, .deviceId = 0x0B, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "WIBOND(W49F002U)"},  // 83
    {.manufacturerId = 0xDA, .deviceId = 0x45, .interfaceKind = kParallelPageWrite, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 128, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "WINBOND(W29C020CP)"},  // 84
    {.manufacturerId = 0xDA, .deviceId = 0xB5, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "WINBOND(W39L020)"},  // 85
    {.manufacturerId = 0x01, .deviceId = 0x34, .interfaceKind = kParallelSectorErase, .sizeBytes = 256 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMD(AM29F002BB)"},  // 86
    {.manufacturerId = 0x01, .deviceId = 0x6E, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMD(AM29LV010)"},  // 87
    {.manufacturerId = 0x01, .deviceId = 0x20, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 16 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMD(AM29F010)/NEX(NX29F010)"},  // 88
    {.manufacturerId = 0x01, .deviceId = 0xED, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 8 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMD(AM29LV001BT)"},  // 89
    {.manufacturerId = 0x01, .deviceId = 0x6D, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 8 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMD(AM29LV001BB)"},  // 90
    {.manufacturerId = 0x9D, .deviceId = 0x1C, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "PMC(PM39LV010R)"},  // 91
    {.manufacturerId = 0x37, .deviceId = 0xA1, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMIC(A29001/290011)"},  // 92
    {.manufacturerId = 0x37, .deviceId = 0x4C, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "AMIC(A29001/290011U)"},  // 93
    {.manufacturerId = 0x1F, .deviceId = 0xD5, .interfaceKind = kParallelPageWrite, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT29C010A)"},  // 94
    {.manufacturerId = 0x1F, .deviceId = 0x05, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT49F001N)"},  // 95
    {.manufacturerId = 0x1F, .deviceId = 0x04, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT49F001NT)"},  // 96
    {.manufacturerId = 0x40, .deviceId = 0x01, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 512, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},  // 97
    {.manufacturerId = 0x40, .deviceId = 0xA1, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 512, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"},  // 98
    {.manufacturerId = 0xC2, .deviceId = 0x18, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29F001T)"},  // 99
    {.manufacturerId = 0xC2, .deviceId = 0x19, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29F001B)"},  // 100
    {.manufacturerId = 0xBF, .deviceId = 0x01, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST27SF010)"},  // 101
    {.manufacturerId = 0xBF, .deviceId = 0x07, .interfaceKind = kParallelPageWrite, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST29EE010)"},  // 102
    {.manufacturerId = 0xBF, .deviceId = 0xD5, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39VF010)"},  // 103
    {.manufacturerId = 0xBF, .deviceId = 0xB5, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39SF010)"},  // 104
    {.manufacturerId = 0x7F, .deviceId = 0xA0, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "IMT(IM29001T)"},  // 105
    {.manufacturerId = 0x7F, .deviceId = 0xA3, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 32 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "IMT(IM29001B)"},  // 106
    {.manufacturerId = 0xDA, .deviceId = 0xC1, .interfaceKind = kParallelPageWrite, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "WINBOND(W29C011A)"},  // 107
    {.manufacturerId = 0xDA, .deviceId = 0x06, .interfaceKind = kParallelPageWrite, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 128, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "WINBOND(W29EE011P)"},  // 108
    {.manufacturerId = 0xDA, .deviceId = 0xA1, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "WINBOND(W39F010)"},  // 109
    {.manufacturerId = 0x20, .deviceId = 0x20, .interfaceKind = kParallelSectorErase, .sizeBytes = 128 * kKiB, .sectorSizeBytes = 16 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ST (M29F010B)"},  // 110
    {.manufacturerId = 0x1F, .deviceId = 0x03, .interfaceKind = kParallelSectorErase, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT49F512)"},  // 111
    {.manufacturerId = 0x1F, .deviceId = 0x5D, .interfaceKind = kParallelPageWrite, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 128, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT29C512)"},  // 112
    {.manufacturerId = 0x1F, .deviceId = 0x3D, .interfaceKind = kParallelPageWrite, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 128, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "ATMEL(AT29LV512)"},  // 113
    {.manufacturerId = 0xC2, .deviceId = 0x17, .interfaceKind = kParallelSectorErase, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 64 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "MXIC(MX29F512T)"},  // 114
    {.manufacturerId = 0xBF, .deviceId = 0x5D, .interfaceKind = kParallelPageWrite, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 128, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST29EE512)"},  // 115
    {.manufacturerId = 0xBF, .deviceId = 0xB4, .interfaceKind = kParallelSectorErase, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39SF512)"},  // 116
    {.manufacturerId = 0xBF, .deviceId = 0xD4, .interfaceKind = kParallelSectorErase, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 4 * kKiB, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "SST(SST39VF512)"},  // 117
    {.manufacturerId = 0xDA, .deviceId = 0xC8, .interfaceKind = kParallelPageWrite, .sizeBytes = 64 * kKiB, .sectorSizeBytes = 128, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "WINBOND(W29C512A/W29EE512)"},  // 118
    {.manufacturerId = 0xFF, .deviceId = 0xFF, .interfaceKind = kParallelPageWrite, .sizeBytes = 512 * kKiB, .sectorSizeBytes = 256, .sectorEraseOpcode = 0xFF, .chipEraseOpcode = 0xFF, .writeStatusEnableOpcode = 0xFF, .name = "Unknown Flash Memory"},  // 119
});
// clang-format on
static_assert(kSerialFlashChipTable.size() == kSerialFlashChipCount);

// Writes value into out[offset] through out[offset + 3], least significant byte first. For 128 *
// kKiB = 0x00020000 the four bytes become 00 00 02 00. Span indexing is not range-checked, so the
// caller must keep offset + 4 within out; EncodeSerialFlashChip uses offsets 4 and 8 only.
void PutLe32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
  // Exactly four iterations, one per byte of the 32-bit value. The largest shift is 8 * 3 = 24,
  // which stays below the width of std::uint32_t, so no shift is undefined.
  for (std::size_t i = 0; i < 4; ++i) {
    // The shift moves byte i into the low eight bits, and the cast drops everything above them.
    // For example, 0x00001000 with i = 1 shifts to 0x10 and stores 0x10, while i = 0 stores 0x00.
    out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

// Exposes the table read-only with a fixed extent of kSerialFlashChipCount. The static_assert
// after the table ties that constant to the 120 listed rows, so adding or removing a row without
// updating the constant stops compilation. The span views a namespace-scope constexpr array with
// static storage, so it stays valid for the whole run. The indexes returned by FindSerialFlashChip
// are positions in this span.
std::span<const SerialFlashChip, kSerialFlashChipCount> SerialFlashChips() {
  return kSerialFlashChipTable;
}

// Maps a pair of identification bytes to a row index, or to nullopt when no row matches. It
// returns the index rather than a reference, so callers read the record through
// SerialFlashChips()[*index] or pass it on as a row number.
std::optional<std::size_t> FindSerialFlashChip(std::uint8_t manufacturerId, std::uint8_t deviceId) {
  // A query with either ID equal to 0xFF is rejected before any scan. As a result, row 30
  // (deviceId 0xFF) and row 119 (both IDs 0xFF) can never be found by ID. A query for (0xFF, 0xFF)
  // returns nullopt rather than the "Unknown Flash Memory" row, and (0x00, 0xFF) returns nullopt
  // rather than row 30.
  if (manufacturerId == 0xFF || deviceId == 0xFF) {
    return std::nullopt;
  }
  // Starts empty and stays empty when no row matches. This is how a pair absent from the table,
  // such as (0x55, 0x55), yields nullopt.
  std::optional<std::size_t> found;
  // The loop visits every row and never stops at the first hit, so when two rows share a pair, the
  // later one wins. For example, 0x7F/0xAF matches both row 50 and row 75, and the function
  // returns 75. Reordering rows can therefore change which record a lookup yields.
  for (std::size_t row = 0; row < kSerialFlashChipTable.size(); ++row) {
    // A const reference into the constexpr table, so each iteration reads the stored record in
    // place.
    const SerialFlashChip& chip = kSerialFlashChipTable[row];
    // Both bytes must match. The manufacturer byte alone is shared by many rows: 0xC2 appears on
    // serial and parallel rows alike. The same device byte can also appear under different
    // manufacturers, as 0x3E does under 0xC2 (row 37) and 0x01 (row 39).
    if (chip.manufacturerId == manufacturerId && chip.deviceId == deviceId) {
      // Overwrites any earlier match, which is what makes the last matching row the result.
      found = row;
    }
  }
  // Worked example: (0xBF, 0x49) matches only row 1, SST(25LF010), so the result is 1. (0xBF,
  // 0x8D) matches only row 22, so the result is 22.
  return found;
}

// Tells whether the engine erases a chip of the given interface kind. The answer is true only for
// kSerial, whose rows carry sector-erase, chip-erase and write-status-enable opcodes. Both
// parallel kinds answer false, and their three opcode columns are 0xFF in every row.
bool ErasedByEngine(SerialChipInterface interfaceKind) {
  // The switch lists every enumerator and has no default. A compiler that warns on unhandled
  // enumerators will therefore flag any new interface kind that is not added here.
  switch (interfaceKind) {
    // Page-write and sector-erase parallel chips get the same answer, so the first label falls
    // through to the shared return.
    case SerialChipInterface::kParallelPageWrite:
    case SerialChipInterface::kParallelSectorErase:
      // Every parallel row, rows 35-119, ends here, including the row-119 fallback entry.
      return false;
    // The result says only that the engine erases; the commands still come from the row, because
    // serial rows differ. Row 8 (MX25L2005) pairs 0x20 with 0xC7 and has 0xFF for
    // write-status-enable. Row 29 (SST25VF016B) pairs 0xD8 with 0x60 and 0x50. Row 30 has 0xFF as
    // its chip-erase opcode.
    case SerialChipInterface::kSerial:
      // Rows 0-34 reach this case, so exactly 35 table entries count as erased by the engine.
      return true;
  }
  // Reached only when interfaceKind holds a value outside the three enumerators, for example one
  // produced by casting a stored byte. Such a value is treated as not erased.
  return false;
}

// Packs one record into a fixed row of kSerialChipRowBytes bytes. The layout is: IDs in bytes 0-1,
// the kind in byte 2, zero in byte 3, the two sizes as little-endian 32-bit values in bytes 4-7
// and 8-11, the three opcodes in bytes 12-14, and the name from kSerialChipNameOffset. For row 1
// this gives BF 49, kind, 00, 00 00 02 00 (131072), 00 10 00 00 (4096), 20 60 50, then the text
// SST(25LF010).
std::array<std::uint8_t, kSerialChipRowBytes> EncodeSerialFlashChip(const SerialFlashChip& chip) {
  // Value-initialisation zeroes every byte. Byte 15 and every byte after the copied name therefore
  // stay zero without being written, and the name field always has trailing zeros.
  std::array<std::uint8_t, kSerialChipRowBytes> row{};
  // Written as stored. Unlike FindSerialFlashChip, encoding does not reject 0xFF IDs, so rows 30
  // and 119 encode like any other row.
  row[0] = chip.manufacturerId;
  // The device byte sits right after the manufacturer byte, in the same order that
  // FindSerialFlashChip takes its arguments.
  row[1] = chip.deviceId;
  // The byte is the enumerator's underlying value, so renumbering SerialChipInterface changes the
  // encoded rows even when the table is unchanged.
  row[2] = static_cast<std::uint8_t>(chip.interfaceKind);
  // Byte 3 carries no field and is zero both here and after value-initialisation. The two 32-bit
  // fields therefore start at offsets 4 and 8, both multiples of four.
  row[3] = 0;
  // Writes bytes 4-7. For 2 * kMiB (rows 28-32) they are 00 00 20 00; for 64 * kKiB (rows 111-118)
  // they are 00 00 01 00.
  PutLe32(row, 4, chip.sizeBytes);
  // Writes bytes 8-11. A 512-byte sector (rows 75-77, 97, 98) encodes as 00 02 00 00, and the
  // 128-byte page of most page-write rows encodes as 80 00 00 00.
  PutLe32(row, 8, chip.sectorSizeBytes);
  // Bytes 12-14 hold the three one-byte opcodes, copied without checks. Parallel rows encode FF FF
  // FF here, the AT25F rows (4 and 16) encode 52 62 FF, and the SST serial rows encode 20 60 50,
  // except row 29, which encodes D8 60 50.
  row[12] = chip.sectorEraseOpcode;
  // For serial rows this is 0x60, 0x62, 0xC7, or 0xFF in row 30. The encoded value is whatever the
  // row holds; no substitution is made here.
  row[13] = chip.chipEraseOpcode;
  // Byte 14 is 0x50 only on the serial rows named SST (1, 5, 6, 10, 12, 22, 24, 25, 27, 29). All
  // other rows carry 0xFF.
  row[14] = chip.writeStatusEnableOpcode;
  // The name keeps at least one terminating zero.
  const std::size_t nameLength = std::min(chip.name.size(), kSerialChipNameBytes - 1);
  // Copies nameLength bytes with no terminator of its own; the terminator comes from the zeros
  // left by value-initialisation. Array iterators are not range-checked, so kSerialChipNameOffset
  // + kSerialChipNameBytes must not exceed kSerialChipRowBytes. The longest name, row 12 at 45
  // characters, is cut to kSerialChipNameBytes - 1 characters whenever the field is shorter than
  // that.
  std::copy_n(chip.name.begin(), nameLength, row.begin() + kSerialChipNameOffset);
  // Returned by value as a std::array, so each call fills an independent buffer and the constexpr
  // table itself is never touched.
  return row;
}

}  // namespace zerdix::lowlevel
