// SPDX-License-Identifier: MIT
#include "data/InquiryRecord.h"

#include <algorithm>

#include "data/PackageFields.h"

namespace zerdix::data::inquiry {
namespace {

// Writes exactly `size` bytes, padding with blanks rather than the NULs PutText uses; there is no
// bounds check, so `offset + size` must lie inside `image`.
void PutPadded(std::span<std::uint8_t> image, std::size_t offset, std::size_t size,
               std::string_view text) {
  for (std::size_t i = 0; i < size; ++i) {
    image[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
  }
}

bool Contains(const auto& set, std::uint8_t value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// The caller keeps k >= 5, because the five opening bytes are read from [k - 5, k).
bool OpensFormA(std::span<const std::uint8_t> image, std::size_t k) {
  return image[k - 5] == 0x05 && image[k - 4] == 0x80 && image[k - 3] == 0x00 &&
         Contains(kFormAFormats, image[k - 2]) && Contains(kFormALengths, image[k - 1]);
}

// The four bytes are compared from k - 5, which is byte 1 of a record that starts at k - 6; the
// caller keeps k >= 6.
bool OpensFormB(std::span<const std::uint8_t> image, std::size_t k) {
  return std::equal(kFormBBytes.begin(), kFormBBytes.end(), image.begin() + (k - 5));
}

bool IsDigit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

// A record of a boot block rather than of the firmware proper.
bool IsBootBlockRecord(std::span<const std::uint8_t> record) {
  const auto revision = record.subspan(kRevisionOffset, kRevisionSize);
  if (revision[0] == '0') {
    return true;
  }
  const auto product = record.subspan(kProductOffset, kProductSize);
  const std::string_view productText(reinterpret_cast<const char*>(product.data()), product.size());
  if (data::package::TrimText(productText) == "BOOT") {
    return true;
  }
  // For example, revision "1234" counts as a boot block, but "1.02" does not, because '.' is not a
  // digit.
  return IsDigit(revision[1]) && IsDigit(revision[2]) && IsDigit(revision[3]);
}

}  // namespace

void PutFormARecord(std::span<std::uint8_t> image, std::size_t offset, std::string_view vendor,
                    std::string_view product, std::string_view revision) {
  // The first format and length entries are used, so FindRevision's form-A test recognises the
  // written record.
  const std::array<std::uint8_t, 5> opening{0x05, 0x80, 0x00, kFormAFormats[0], kFormALengths[0]};
  std::copy(opening.begin(), opening.end(), image.begin() + offset);
  std::fill(image.begin() + offset + 5, image.begin() + offset + kVendorOffset, 0);
  PutPadded(image, offset + kVendorOffset, kVendorSize, vendor);
  PutPadded(image, offset + kProductOffset, kProductSize, product);
  PutPadded(image, offset + kRevisionOffset, kRevisionSize, revision);
}

RevisionSearch FindRevision(std::span<const std::uint8_t> image, std::size_t amount) {
  RevisionSearch result;
  amount = std::min(amount, image.size());
  // k runs up to `amount` itself, so an opening whose last byte sits at amount - 1 is still
  // examined.
  for (std::size_t k = 5; k <= amount; ++k) {
    if (OpensFormA(image, k)) {
      const std::size_t start = k - 5;
      // start is below image.size(), so this unsigned subtraction cannot wrap.
      if (image.size() - start < kRecordSize) {
        continue;
      }
      const auto record = image.subspan(start, kRecordSize);
      // A boot-block record's revision is still copied, so a scan that finds only boot blocks
      // returns the last one with `accepted` false.
      std::copy_n(record.begin() + kRevisionOffset, kRevisionSize, result.revision.begin());
      result.copied = true;
      result.recordOffset = start;
      if (!IsBootBlockRecord(record)) {
        result.accepted = true;
        return result;
      }
    } else if (k >= 6 && OpensFormB(image, k)) {
      const std::size_t start = k - 6;
      if (image.size() - start < kRecordSize) {
        continue;
      }
      std::copy_n(image.begin() + start + kRevisionOffset, kRevisionSize, result.revision.begin());
      result.copied = true;
      result.accepted = true;
      result.recordOffset = start;
      return result;
    }
  }
  // When no record is found, `copied` stays false and the revision stays all zeros.
  return result;
}

}  // namespace zerdix::data::inquiry
