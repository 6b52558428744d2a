// SPDX-License-Identifier: MIT
#include "app/VerifyReadBack.h"

#include <algorithm>
#include <array>
#include <vector>

#include "data/DriveVendorCodes.h"
#include "services/CRijndael.h"
#include "services/DriveAuth.h"

namespace zerdix::app {

namespace {

constexpr std::uint32_t kUnitBytes = data::kVendorUnitBytes;
constexpr int kReadyWaitSeconds = 60;
// READ BUFFER (SPC-4 6.17) mode 1 of the buffer that shows the drive's flash.
constexpr std::uint8_t kReadBufferVendorMode = 1;
constexpr std::uint8_t kFlashBufferId = 0xF0;
// Drive memory is addressed by CDB bytes 6-8 (24 bits).
constexpr std::uint32_t kMemoryAddressLimit = 1u << 24;
constexpr std::size_t kMemoryAddressOffset = 6;

// Range records of the extended identification (count at byte 115, records from byte 116).
constexpr std::size_t kRecordCountOffset = 115;
constexpr std::size_t kRecordsOffset = 116;
constexpr std::size_t kRecordBytes = 8;
constexpr std::uint8_t kKeptKindLimit = 5;
constexpr std::uint8_t kBootBlockKind = 0;

struct RangeRecord {
  std::uint8_t kind = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

std::uint32_t Be24(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return (std::uint32_t{bytes[offset]} << 16) | (std::uint32_t{bytes[offset + 1]} << 8) |
         bytes[offset + 2];
}

// The records of an accepted extended identification that lie wholly inside its 240 bytes; the
// bytes after the reply are no part of what the drive said.
std::vector<RangeRecord> RecordsOf(std::span<const std::uint8_t> reply) {
  std::vector<RangeRecord> records;
  const std::size_t count = reply[kRecordCountOffset];
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kRecordsOffset + i * kRecordBytes;
    if (at + kRecordBytes > services::kExtendedIdentificationSize) break;
    records.push_back({reply[at], Be24(reply, at + 2), Be24(reply, at + 5)});
  }
  return records;
}

bool Excused(const std::vector<RangeRecord>& records, std::uint32_t address, bool bootCode) {
  return std::any_of(records.begin(), records.end(), [&](const RangeRecord& record) {
    return record.kind < kKeptKindLimit && !(record.kind == kBootBlockKind && bootCode) &&
           record.first <= address && address <= record.last;
  });
}

// One unit of the drive's flash into InBuffer.
bool ReadUnit(device::AtapiDevice& drive, bool viaFlashBuffer, std::uint32_t address) {
  if (viaFlashBuffer) {
    return drive.ReadBuffer(kReadBufferVendorMode, kFlashBufferId, address, kUnitBytes, 0);
  }
  if (address >= kMemoryAddressLimit) return false;
  platform::Cdb cdb{data::kOpcodeVendorDrive, data::kDriveReadMemory, 0, 0,
                    data::kMemorySpaceSelector};
  cdb[kMemoryAddressOffset] = static_cast<std::uint8_t>(address >> 16);
  cdb[kMemoryAddressOffset + 1] = static_cast<std::uint8_t>(address >> 8);
  cdb[kMemoryAddressOffset + 2] = static_cast<std::uint8_t>(address);
  return drive.ExecuteCdb(cdb, platform::kDataIn, kUnitBytes);
}

}  // namespace

bool VerifyReadBack(device::AtapiDevice& drive, std::span<const std::uint8_t> image,
                    bool bootCode) {
  if (drive.InBuffer().size() < 2 * kUnitBytes) return false;
  static_cast<void>(drive.WaitReady(kReadyWaitSeconds));
  const bool viaFlashBuffer =
      drive.ReadBuffer(kReadBufferVendorMode, kFlashBufferId, 0, kUnitBytes, 0);

  // The drive restarted with its new firmware: take its key afresh. Without a reply the mode of
  // the download stands.
  services::DriveAuth& auth = drive.Auth();
  if (drive.ReadExtendedIdentification() && !drive.UpdateDriveAuth(true)) return false;

  std::array<std::uint8_t, kUnitBytes> unit{};
  for (std::size_t u = 0; u < image.size(); u += kUnitBytes) {
    // A last unit shorter than 128 bytes is read whole and compared as far as the image goes, so
    // that no byte of the image stays unverified.
    const std::size_t length = std::min<std::size_t>(kUnitBytes, image.size() - u);
    if (!ReadUnit(drive, viaFlashBuffer, static_cast<std::uint32_t>(u))) return false;
    if (auth.authEnciphered) {
      // Every unit is chained from the drive's IV on its own.
      auth.cipher.SetKey(auth.authKey.data(), auth.authIv.data(), 16, 16);
      auth.cipher.Decipher(drive.InBuffer().data(), unit.data(), kUnitBytes,
                           services::CRijndael::kCbc);
    } else {
      std::copy_n(drive.InBuffer().begin(), kUnitBytes, unit.begin());
    }
    const auto expected = image.subspan(u, length);
    if (std::equal(expected.begin(), expected.end(), unit.begin())) continue;

    // A difference: only the drive's own ranges may excuse it, byte by byte.
    if (!drive.ReadExtendedIdentification()) return false;
    const std::vector<RangeRecord> records =
        RecordsOf(drive.InBuffer().first(services::kExtendedIdentificationSize));
    for (std::size_t j = 0; j < length; ++j) {
      if (unit[j] == expected[j]) continue;
      if (!Excused(records, static_cast<std::uint32_t>(u + j), bootCode)) return false;
    }
  }
  return true;
}

}  // namespace zerdix::app
