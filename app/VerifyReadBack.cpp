// SPDX-License-Identifier: MIT
#include "app/VerifyReadBack.h"

#include <algorithm>
#include <array>
#include <vector>

#include "data/DriveReplies.h"
#include "data/DriveVendorCodes.h"

namespace zerdix::app {

namespace {

constexpr std::uint32_t kUnitBytes = data::kVendorUnitBytes;
constexpr int kReadyWaitSeconds = 60;
// READ BUFFER (SPC-4 6.17) mode 1 of the buffer that shows the drive's flash.
constexpr std::uint8_t kReadBufferVendorMode = 1;
constexpr std::uint8_t kFlashBufferId = 0xF0;
// Range record kinds below 5 keep the drive's own bytes; kind 0 is the boot block.
constexpr std::uint8_t kKeptKindLimit = 5;
constexpr std::uint8_t kBootBlockKind = 0;

using data::reply::RangeRecord;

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
  return drive.ReadDriveMemoryAt(address);
}

// The unit read whole: a short unit shows nothing of its tail.
bool ReadWholeUnit(device::AtapiDevice& drive, bool viaFlashBuffer, std::uint32_t address) {
  return ReadUnit(drive, viaFlashBuffer, address) && drive.Reply().size() >= kUnitBytes;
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
  if (drive.ReadExtendedIdentification() && !drive.UpdateDriveAuth(true)) return false;

  std::array<std::uint8_t, kUnitBytes> unit{};
  for (std::size_t u = 0; u < image.size(); u += kUnitBytes) {
    // A last unit shorter than 128 bytes is read whole and compared as far as the image goes, so
    // that no byte of the image stays unverified.
    const std::size_t length = std::min<std::size_t>(kUnitBytes, image.size() - u);
    if (!ReadWholeUnit(drive, viaFlashBuffer, static_cast<std::uint32_t>(u))) return false;
    if (!drive.DecipherUnit(drive.InBuffer().first(kUnitBytes), unit)) return false;
    const auto expected = image.subspan(u, length);
    if (std::equal(expected.begin(), expected.end(), unit.begin())) continue;

    // A difference: only the drive's own ranges may excuse it, byte by byte.
    if (!drive.ReadExtendedIdentification()) return false;
    const std::vector<RangeRecord>& records = drive.ExtendedData()->ranges;
    for (std::size_t j = 0; j < length; ++j) {
      if (unit[j] == expected[j]) continue;
      if (!Excused(records, static_cast<std::uint32_t>(u + j), bootCode)) return false;
    }
  }
  return true;
}

}  // namespace zerdix::app
