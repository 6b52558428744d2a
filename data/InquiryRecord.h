// SPDX-License-Identifier: MIT
#pragma once

// The drive's INQUIRY record as a firmware image carries it (standard INQUIRY data, SPC-3 6.4.2:
// vendor at 8-15, product at 16-31, revision at 32-35), and the search that finds the revision an
// image installs. The package reader uses the search on an image loaded from a file; emulated
// drives use it to adopt the revision of the image they were flashed with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "data/DriveReplies.h"

namespace zerdix::data::inquiry {

// The layout is that of the INQUIRY reply (data/DriveReplies.h), up to the revision.
inline constexpr std::size_t kRecordSize = reply::inquiry::kNeededSize;
inline constexpr std::size_t kVendorOffset = reply::inquiry::kVendor.offset;
inline constexpr std::size_t kVendorSize = reply::inquiry::kVendor.size;
inline constexpr std::size_t kProductOffset = reply::inquiry::kProduct.offset;
inline constexpr std::size_t kProductSize = reply::inquiry::kProduct.size;
inline constexpr std::size_t kRevisionOffset = reply::inquiry::kRevision.offset;
inline constexpr std::size_t kRevisionSize = reply::inquiry::kRevision.size;

// Form A opens with five bytes: peripheral type 05h (CD/DVD), removable 80h, version 00h, then one
// of the response-format bytes and one of the additional lengths below.
inline constexpr std::array<std::uint8_t, 3> kFormAFormats{0x32, 0x31, 0x21};
inline constexpr std::array<std::uint8_t, 3> kFormALengths{0x1F, 0x5B, 0x8B};
// Form B: four bytes 80h 00h 32h 33h one byte into the record.
inline constexpr std::array<std::uint8_t, 4> kFormBBytes{0x80, 0x00, 0x32, 0x33};

// Writes a form-A record at `offset` (36 bytes): 05 80 00 32 1F, vendor, product and revision
// blank-padded (longer texts are cut).
void PutFormARecord(std::span<std::uint8_t> image, std::size_t offset, std::string_view vendor,
                    std::string_view product, std::string_view revision);

struct RevisionSearch {
  bool copied = false;    // some record's revision was taken
  bool accepted = false;  // the scan stopped at a record (not only skipped boot-block records)
  std::size_t recordOffset = 0;  // record of the last revision taken
  std::array<std::uint8_t, kRevisionSize> revision{};
};

// Scans positions k = 5 .. amount: form A when the five bytes before k open a record (record at
// k - 5); its revision is taken, and the scan goes on at k + 1 when the revision begins with "0",
// the trimmed product reads "BOOT", or revision characters 2 to 4 are decimal digits (boot-block
// records). Elsewhere form B (record at k - 6) is taken and ends the scan. Only records that lie
// wholly inside `image` count; `amount` is clamped to the image.
[[nodiscard]] RevisionSearch FindRevision(std::span<const std::uint8_t> image, std::size_t amount);

}  // namespace zerdix::data::inquiry
