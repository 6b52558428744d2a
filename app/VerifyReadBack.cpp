// SPDX-License-Identifier: MIT
#include "app/VerifyReadBack.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "data/DriveReplies.h"
#include "data/DriveVendorCodes.h"
#include "data/ImageFormats.h"
#include "data/InquiryRecord.h"

namespace zerdix::app {

namespace {

namespace img = data::image;

constexpr std::uint32_t kUnitBytes = data::kVendorUnitBytes;
constexpr int kVerifyReadyWaitSeconds = 60;
// A unit read that fails is tried this often in all, with a ready wait before each new try.
constexpr int kUnitReadTries = 3;
constexpr int kRetryReadyWaitSeconds = 10;
// READ BUFFER (SPC-4 6.17) mode 1 of the buffer that shows the drive's flash.
constexpr std::uint8_t kReadBufferVendorMode = 1;
constexpr std::uint8_t kFlashBufferId = 0xF0;
// Range record kinds below 5 keep the drive's own bytes; kind 0 is the boot block.
constexpr std::uint8_t kKeptKindLimit = 5;
constexpr std::uint8_t kBootBlockKind = 0;
// The sense key of a command the drive does not know (SPC-4 ILLEGAL REQUEST): its answer that the
// flash buffer cannot be read.
constexpr std::uint8_t kSenseIllegalRequest = 0x05;

using data::reply::RangeRecord;

bool Keeps(const RangeRecord& record, bool bootCode) {
  return record.kind < kKeptKindLimit && !(record.kind == kBootBlockKind && bootCode);
}

bool Excused(const std::vector<RangeRecord>& records, std::size_t address, bool bootCode) {
  return std::any_of(records.begin(), records.end(), [&](const RangeRecord& record) {
    return Keeps(record, bootCode) && record.first <= address && address <= record.last;
  });
}

// The records together cover every address of [first, first + length).
bool CoverAll(const std::vector<RangeRecord>& records, std::size_t first, std::size_t length,
              bool bootCode) {
  std::size_t next = first;
  const std::size_t end = first + length;
  bool advanced = true;
  while (next < end && advanced) {
    advanced = false;
    for (const RangeRecord& record : records) {
      if (Keeps(record, bootCode) && record.first <= next && record.last >= next) {
        next = std::size_t{record.last} + 1;
        advanced = true;
      }
    }
  }
  return next >= end;
}

// One unit of the drive's flash into InBuffer.
bool ReadUnit(device::AtapiDevice& drive, bool viaFlashBuffer, std::uint32_t address) {
  if (viaFlashBuffer) {
    return drive.ReadBuffer(kReadBufferVendorMode, kFlashBufferId, address, kUnitBytes, 0);
  }
  return drive.ReadDriveMemoryAt(address);
}

// The unit read whole: a short unit shows nothing of its tail. A failed read is tried again: a
// single lost command must not fail an update whose image is in the flash.
bool ReadWholeUnit(device::AtapiDevice& drive, bool viaFlashBuffer, std::uint32_t address) {
  for (int attempt = 0; attempt < kUnitReadTries; ++attempt) {
    if (attempt > 0) static_cast<void>(drive.WaitReady(kRetryReadyWaitSeconds));
    if (ReadUnit(drive, viaFlashBuffer, address) && drive.Reply().size() >= kUnitBytes) {
      return true;
    }
  }
  return false;
}

// Whether the drive shows its flash through the buffer: a first read of it, tried again like a unit
// read when it is lost (no answer, a drive still coming up). Only the drive's own refusal of the
// command (ILLEGAL REQUEST) sends the verify to the drive-memory reads.
bool FlashBufferReadable(device::AtapiDevice& drive) {
  for (int attempt = 0; attempt < kUnitReadTries; ++attempt) {
    if (attempt > 0) static_cast<void>(drive.WaitReady(kRetryReadyWaitSeconds));
    if (drive.ReadBuffer(kReadBufferVendorMode, kFlashBufferId, 0, kUnitBytes, 0)) return true;
    if (drive.SenseKeyIs(kSenseIllegalRequest)) return false;
  }
  return false;
}

}  // namespace

std::vector<FlashPart> FlashPartsOf(std::span<const std::uint8_t> image, bool narvImage,
                                    bool bootCode) {
  const std::size_t size = image.size();
  if (narvImage) {
    const std::size_t overhead = img::kNarvHeaderSize + img::kNarvTrailerSize;
    if (size <= overhead) return {};
    return {{0, img::kNarvHeaderSize, size - overhead}};
  }
  const bool platform =
      img::IsPlatformFamilyImage(image) || device::AtapiDevice::HasPlatformTrailer(size);
  if (!platform) return {{0, 0, size}};
  std::vector<FlashPart> parts;
  const FlashPart boot{0, 0, img::kBootPartSize};
  switch (size) {
    case img::kO1MainImageSize:  // the R1 main image has the same size and layout
      parts.push_back({img::kMainPartAddress, 0, img::kMainPartSize});
      break;
    case img::kO1FullImageSize:
      if (bootCode) parts.push_back(boot);
      parts.push_back({img::kMainPartAddress, img::kO1FullMainOffset, img::kMainPartSize});
      break;
    case img::kR1FullImageSize:
      if (bootCode) parts.push_back(boot);
      parts.push_back({img::kMainPartAddress, img::kR1FullMainOffset, img::kMainPartSize});
      break;
    case img::kR1BootImageSize:
      if (bootCode) parts.push_back(boot);
      break;
    default:
      parts.push_back({0, 0, size});
      break;
  }
  return parts;
}

bool VerifyReadBack(device::AtapiDevice& drive, std::span<const std::uint8_t> image,
                    std::span<const FlashPart> parts, bool bootCode) {
  if (drive.InBuffer().size() < 2 * kUnitBytes || parts.empty()) return false;
  static_cast<void>(drive.WaitReady(kVerifyReadyWaitSeconds));
  const bool viaFlashBuffer = FlashBufferReadable(drive);

  // The drive restarted with its new firmware: take its key afresh. Without a reply the mode of
  // the download stands.
  if (drive.ReadExtendedIdentification() && !drive.UpdateDriveAuth(true)) return false;

  std::array<std::uint8_t, kUnitBytes> unit{};
  for (const FlashPart& part : parts) {
    if (part.imageOffset + part.length > image.size()) return false;
    const auto bytes = image.subspan(part.imageOffset, part.length);
    // The record that carries the new revision must be in the flash as it is in the image.
    std::optional<std::size_t> revisionAt;
    const data::inquiry::RevisionSearch found = data::inquiry::FindRevision(bytes, bytes.size());
    if (found.copied) revisionAt = found.recordOffset;
    for (std::size_t u = 0; u < bytes.size(); u += kUnitBytes) {
      // A last unit shorter than 128 bytes is read whole and compared as far as the image goes,
      // so that no byte of the image stays unverified.
      const std::size_t length = std::min<std::size_t>(kUnitBytes, bytes.size() - u);
      const std::size_t address = part.flashAddress + u;
      if (!ReadWholeUnit(drive, viaFlashBuffer, static_cast<std::uint32_t>(address))) return false;
      if (!drive.DecipherUnit(drive.InBuffer().first(kUnitBytes), unit)) return false;
      const auto expected = bytes.subspan(u, length);
      if (std::equal(expected.begin(), expected.end(), unit.begin())) continue;

      // A difference: only the drive's own ranges may excuse it, byte by byte; ranges that would
      // excuse the whole part excuse nothing.
      if (!drive.ReadExtendedIdentification()) return false;
      const std::vector<RangeRecord>& records = drive.ExtendedData()->ranges;
      if (CoverAll(records, part.flashAddress, part.length, bootCode)) return false;
      for (std::size_t j = 0; j < length; ++j) {
        if (unit[j] == expected[j]) continue;
        const std::size_t at = u + j;
        if (revisionAt && at >= *revisionAt && at < *revisionAt + data::inquiry::kRecordSize) {
          return false;
        }
        if (!Excused(records, address + j, bootCode)) return false;
      }
    }
  }
  return true;
}

}  // namespace zerdix::app
