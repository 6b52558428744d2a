// SPDX-License-Identifier: MIT
#include "data/DriveReplies.h"

#include <algorithm>

namespace zerdix::data::reply {

namespace {

// Reads field.size bytes from field.offset, most significant first: bytes 0x01 0x02 give 0x0102.
// The caller must make sure the span holds the whole field, and fields wider than four bytes lose
// their leading bytes.
std::uint32_t GetBe(std::span<const std::uint8_t> bytes, Field field) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < field.size; ++i) value = (value << 8) | bytes[field.offset + i];
  return value;
}

// Walks the field from its last byte backwards, storing the low byte of the value there and
// shifting, so 0x1234 in a two-byte field becomes 0x12 0x34. Bits above the field's width are
// dropped.
void PutBe(std::span<std::uint8_t> bytes, Field field, std::uint32_t value) {
  for (std::size_t i = field.size; i-- > 0;) {
    bytes[field.offset + i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

// Copies N bytes, the size of the output array, and ignores field.size. The span must therefore
// hold offset + N bytes.
template <std::size_t N>
void GetBytes(std::span<const std::uint8_t> bytes, Field field, std::array<std::uint8_t, N>& out) {
  static_assert(N > 0);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(field.offset), N, out.begin());
}

// Copies at most field.size bytes, so a longer array never writes past its field.
template <std::size_t N>
void PutBytes(std::span<std::uint8_t> bytes, Field field, const std::array<std::uint8_t, N>& in) {
  std::copy_n(in.begin(), std::min(N, field.size),
              bytes.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

// Moves a field given relative to a record so that it is relative to the reply: base 60 with
// offset 2 gives offset 62.
Field At(std::size_t base, Field field) {
  return {base + field.offset, field.size};
}

}  // namespace

// --- INQUIRY ---------------------------------------------------------------------------------------

std::optional<InquiryData> ParseInquiry(std::span<const std::uint8_t> reply) {
  // The reply must reach the needed fields both in its real size and in the length the drive
  // states.
  if (reply.size() < inquiry::kNeededSize) return std::nullopt;
  // The additional-length byte counts the bytes after itself, so the stated total is the end of
  // that field plus its value.
  const std::size_t stated = inquiry::kAdditionalLength.End() + reply[inquiry::kAdditionalLength.offset];
  if (stated < inquiry::kNeededSize) return std::nullopt;
  // What lies past the reply or past its stated length is no part of what the drive said.
  std::array<std::uint8_t, inquiry::kReplySize> bytes{};
  // Bytes past the smallest of the real size, the stated size and the buffer stay zero. A reply
  // longer than it says contributes nothing beyond its stated length.
  const std::size_t valid = std::min({reply.size(), stated, bytes.size()});
  std::copy_n(reply.begin(), valid, bytes.begin());
  InquiryData data;
  data.deviceType = bytes[inquiry::kDeviceType.offset];
  data.removable = bytes[inquiry::kRemovable.offset];
  data.version = bytes[inquiry::kVersion.offset];
  data.responseFormat = bytes[inquiry::kResponseFormat.offset];
  data.additionalLength = bytes[inquiry::kAdditionalLength.offset];
  GetBytes(bytes, inquiry::kVendor, data.vendor);
  GetBytes(bytes, inquiry::kProduct, data.product);
  GetBytes(bytes, inquiry::kRevision, data.revision);
  GetBytes(bytes, inquiry::kVendorSpecific, data.vendorSpecific);
  GetBytes(bytes, inquiry::kTail, data.tail);
  return data;
}

// Fields are placed into a zeroed buffer of the full reply size. additionalLength is written as
// given and not computed, so the caller must keep it consistent.
std::array<std::uint8_t, inquiry::kReplySize> EncodeInquiry(const InquiryData& data) {
  std::array<std::uint8_t, inquiry::kReplySize> bytes{};
  bytes[inquiry::kDeviceType.offset] = data.deviceType;
  bytes[inquiry::kRemovable.offset] = data.removable;
  bytes[inquiry::kVersion.offset] = data.version;
  bytes[inquiry::kResponseFormat.offset] = data.responseFormat;
  bytes[inquiry::kAdditionalLength.offset] = data.additionalLength;
  PutBytes(bytes, inquiry::kVendor, data.vendor);
  PutBytes(bytes, inquiry::kProduct, data.product);
  PutBytes(bytes, inquiry::kRevision, data.revision);
  PutBytes(bytes, inquiry::kVendorSpecific, data.vendorSpecific);
  PutBytes(bytes, inquiry::kTail, data.tail);
  return bytes;
}

// --- Extended identification -------------------------------------------------------------------------

bool ExtendedIdentification::Accepted() const {
  // Each known text is compared byte by byte over the signature's length. The count must also
  // reach the least accepted value.
  const bool known =
      std::any_of(extended::kSignatures.begin(), extended::kSignatures.end(), [&](const auto& text) {
        return std::equal(signature.begin(), signature.end(), text.begin(),
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
      });
  return known && count >= extended::kLeastAcceptedCount;
}

// The bank is the sum of the two chip-id bytes modulo the divisor, with divisors above 8 treated
// as 8. For chip bytes 5 and 6, divisor 12 gives 11 % 8 = 3 and divisor 3 gives 2. A zero divisor
// means no bank.
std::optional<int> ExtendedIdentification::Bank() const {
  if (bankDivisor == 0) return std::nullopt;
  const int sum = chipId[0] + chipId[1];
  return bankDivisor > 8 ? sum % 8 : sum % bankDivisor;
}

// The low nibble is the mode number. Number 1 is always enciphered, 2 and above only with bit 7
// set, and 0 never. So 0x82 counts and 0x02 does not.
bool ExtendedIdentification::Enciphered() const {
  const unsigned number = mode & 0x0FU;
  return number == 1 || (number >= 2 && (mode & 0x80U) != 0);
}

std::optional<ExtendedIdentification> ParseExtendedIdentification(
    std::span<const std::uint8_t> reply) {
  if (reply.size() < extended::kReplySize) return std::nullopt;
  // Trimming to exactly the reply size keeps every later read inside it.
  reply = reply.first(extended::kReplySize);
  ExtendedIdentification data;
  // The standard part is read as it stands: the extended reply states its length further on.
  std::array<std::uint8_t, inquiry::kReplySize> head{};
  std::copy_n(reply.begin(), head.size(), head.begin());
  // Forcing the length byte to 0xFF makes ParseInquiry take the whole head instead of the drive's
  // stated length. The real byte is put back in the next step but one.
  head[inquiry::kAdditionalLength.offset] = 0xFF;
  data.inquiry = *ParseInquiry(head);
  data.inquiry.additionalLength = reply[inquiry::kAdditionalLength.offset];
  GetBytes(reply, extended::kSignature, data.signature);
  data.count = static_cast<std::uint16_t>(GetBe(reply, extended::kCount));
  GetBytes(reply, extended::kChipId, data.chipId);
  data.bankDivisor = reply[extended::kBankDivisor.offset];
  data.downloadFlags = reply[extended::kDownloadFlags.offset];
  data.mode = reply[extended::kMode.offset];
  data.rangeCount = reply[extended::kRangeCount.offset];

  // Records and key count only where both the 240 bytes and the stated count hold them.
  const std::size_t end = std::min(extended::kReplySize, extended::kCount.End() + data.count);
  // A record is read only if it lies wholly before end. The loop stops at the first that does not,
  // so ranges can hold fewer entries than rangeCount.
  for (std::size_t i = 0; i < data.rangeCount; ++i) {
    const std::size_t at = extended::kRangesOffset + i * extended::kRangeSize;
    if (at + extended::kRangeSize > end) break;
    data.ranges.push_back({reply[at + extended::kRangeKind.offset],
                           GetBe(reply, At(at, extended::kRangeFirst)),
                           GetBe(reply, At(at, extended::kRangeLast))});
  }
  // The key is the drive's own: firmware that states a count short of it still sends it, and a
  // wrong key only makes the drive refuse what it is sent. It must lie inside the 240 bytes.
  const Field key = extended::KeyField(data.rangeCount);
  // The revision is the leading part of the key field. It is taken whenever that shorter part
  // fits, so revision can be set while key stays empty.
  if (key.offset + extended::kKeyRevisionSize <= extended::kReplySize) {
    std::array<std::uint8_t, extended::kKeyRevisionSize> text{};
    GetBytes(reply, key, text);
    data.revision = text;
  }
  if (key.End() <= extended::kReplySize) {
    std::array<std::uint8_t, extended::kKeySize> bytes{};
    GetBytes(reply, key, bytes);
    data.key = bytes;
  }
  return data;
}

std::array<std::uint8_t, extended::kReplySize> EncodeExtendedIdentification(
    const ExtendedIdentification& data) {
  std::array<std::uint8_t, extended::kReplySize> bytes{};
  const auto head = EncodeInquiry(data.inquiry);
  std::copy(head.begin(), head.end(), bytes.begin());
  PutBytes(bytes, extended::kSignature, data.signature);
  PutBe(bytes, extended::kCount, data.count);
  PutBytes(bytes, extended::kChipId, data.chipId);
  bytes[extended::kBankDivisor.offset] = data.bankDivisor;
  bytes[extended::kDownloadFlags.offset] = data.downloadFlags;
  bytes[extended::kMode.offset] = data.mode;
  // The count byte comes from the records given, not from the stored rangeCount.
  bytes[extended::kRangeCount.offset] = static_cast<std::uint8_t>(data.ranges.size());
  // Records and key, as far as they fit.
  std::size_t at = extended::kRangesOffset;
  for (const RangeRecord& record : data.ranges) {
    // A record that would pass the buffer ends the encoding there, and the key is then left out.
    if (at + extended::kRangeSize > bytes.size()) return bytes;
    bytes[at + extended::kRangeKind.offset] = record.kind;
    PutBe(bytes, At(at, extended::kRangeFirst), record.first);
    PutBe(bytes, At(at, extended::kRangeLast), record.last);
    at += extended::kRangeSize;
  }
  if (data.key) {
    // The key goes right after the last record and is cut to the space left.
    std::copy_n(data.key->begin(), std::min(extended::kKeySize, bytes.size() - at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return bytes;
}

// --- Event status ------------------------------------------------------------------------------------

std::optional<MediaEventStatus> ParseMediaEventStatus(std::span<const std::uint8_t> reply) {
  using namespace event_status;
  // The reply must physically reach the media-status byte, and the drive's stated data length must
  // reach it too.
  if (reply.size() < kMediaStatus.End()) return std::nullopt;
  if (kDataLength.End() + GetBe(reply, kDataLength) < kMediaStatus.End()) return std::nullopt;
  // Only replies for the media notification class are accepted.
  if (reply[kNotificationClass.offset] != kMediaClass) return std::nullopt;
  return MediaEventStatus{reply[kMediaEvent.offset],
                          (reply[kMediaStatus.offset] & kTrayOpenBit) != 0,
                          (reply[kMediaStatus.offset] & kMediumPresentBit) != 0};
}

std::array<std::uint8_t, event_status::kReplySize> EncodeMediaEventStatus(
    const MediaEventStatus& status) {
  using namespace event_status;
  std::array<std::uint8_t, kReplySize> bytes{};
  // The data length counts only the bytes after its own field.
  PutBe(bytes, kDataLength, kReplySize - kDataLength.End());
  bytes[kNotificationClass.offset] = kMediaClass;
  // The supported-classes byte is a bit mask, with the media class's bit set.
  bytes[kSupportedClasses.offset] = 1u << kMediaClass;
  bytes[kMediaEvent.offset] = status.event;
  bytes[kMediaStatus.offset] = static_cast<std::uint8_t>((status.trayOpen ? kTrayOpenBit : 0) |
                                                         (status.mediumPresent ? kMediumPresentBit : 0));
  return bytes;
}

// --- Configuration -----------------------------------------------------------------------------------

std::optional<Configuration> ParseConfiguration(std::span<const std::uint8_t> reply) {
  using namespace configuration;
  if (reply.size() < kHeaderSize) return std::nullopt;
  // Widening to 64 bits keeps the sum of the field end and a 32-bit length from overflowing.
  const std::uint64_t stated = kDataLength.End() + std::uint64_t{GetBe(reply, kDataLength)};
  if (stated < kHeaderSize) return std::nullopt;
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(reply.size(), stated));
  Configuration result;
  result.currentProfile = static_cast<std::uint16_t>(GetBe(reply, kCurrentProfile));
  std::size_t at = kHeaderSize;
  // Walks the feature descriptors one after another. It stops at the first header or data that
  // would cross end, and any later features are dropped without error.
  while (at + kFeatureHeaderSize <= end) {
    const std::size_t length = reply[at + kFeatureAdditionalLength.offset];
    if (at + kFeatureHeaderSize + length > end) break;
    Feature feature;
    feature.code = static_cast<std::uint16_t>(GetBe(reply, At(at, kFeatureCode)));
    feature.flags = reply[at + kFeatureFlags.offset];
    const auto data = reply.subspan(at + kFeatureHeaderSize, length);
    feature.data.assign(data.begin(), data.end());
    result.features.push_back(std::move(feature));
    at += kFeatureHeaderSize + length;
  }
  return result;
}

std::vector<std::uint8_t> EncodeConfiguration(const Configuration& configuration) {
  using namespace configuration;
  // The header is zeroed and its data length is filled in only at the end, once the total size is
  // known.
  std::vector<std::uint8_t> bytes(kHeaderSize, 0);
  PutBe(bytes, kCurrentProfile, configuration.currentProfile);
  for (const Feature& feature : configuration.features) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kFeatureHeaderSize, 0);
    PutBe(bytes, At(at, kFeatureCode), feature.code);
    bytes[at + kFeatureFlags.offset] = feature.flags;
    bytes[at + kFeatureAdditionalLength.offset] = static_cast<std::uint8_t>(feature.data.size());
    // The feature's data follows its header directly, so the next feature starts at the new end.
    bytes.insert(bytes.end(), feature.data.begin(), feature.data.end());
  }
  PutBe(bytes, kDataLength, static_cast<std::uint32_t>(bytes.size() - kDataLength.End()));
  return bytes;
}

// --- Mode pages --------------------------------------------------------------------------------------

bool ModeReplyCovers(std::span<const std::uint8_t> reply, Field field) {
  using namespace capabilities;
  // The reply must physically hold both the field and the mode-data-length header. The stated mode
  // data length must also reach the field's end.
  if (reply.size() < field.End() || reply.size() < kModeDataLength.End()) return false;
  return kModeDataLength.End() + GetBe(reply, kModeDataLength) >= field.End();
}

}  // namespace zerdix::data::reply
