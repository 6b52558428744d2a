// SPDX-License-Identifier: MIT
#pragma once

// The replies a drive sends that this program reads: each layout once, with its offsets and sizes,
// a typed value, a parser for the program and an encoder for the emulated drive. Both sides use
// these fields; a test pins the encoders to literal bytes so that a wrong offset cannot hide in
// the shared definition.
//
// Every parser takes the reply as far as it arrived (the bytes the command moved) and refuses it
// (nullopt) when it is shorter than the fields the program reads, or when the length the reply
// states for itself does not cover them: some transports pad a short reply and report it whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zerdix::data::reply {

// A field: where it starts and how many bytes it holds.
struct Field {
  std::size_t offset;
  std::size_t size;
  [[nodiscard]] constexpr std::size_t End() const { return offset + size; }
};

// --- Standard INQUIRY data ----------------------------------------------------------------------

namespace inquiry {

inline constexpr Field kDeviceType{0, 1};
inline constexpr Field kRemovable{1, 1};
inline constexpr Field kVersion{2, 1};
inline constexpr Field kResponseFormat{3, 1};
// The number of bytes that follow this one.
inline constexpr Field kAdditionalLength{4, 1};
inline constexpr Field kVendor{8, 8};
inline constexpr Field kProduct{16, 16};
inline constexpr Field kRevision{32, 4};
// Vendor and product, and vendor, product and revision, as one text each.
inline constexpr Field kVendorProduct{kVendor.offset, kVendor.size + kProduct.size};
inline constexpr Field kIdentification{kVendor.offset, kRevision.End() - kVendor.offset};
inline constexpr Field kVendorSpecific{36, 20};
inline constexpr Field kTail{56, 40};
// What the program asks for, and what it needs: vendor, product and revision.
inline constexpr std::size_t kReplySize = 96;
inline constexpr std::size_t kNeededSize = kRevision.End();
// How much of the vendor-specific field a drive row keeps.
inline constexpr std::size_t kVendorSpecificShown = 16;

static_assert(kAdditionalLength.End() < kVendor.offset);
static_assert(kVendor.End() == kProduct.offset);
static_assert(kProduct.End() == kRevision.offset);
static_assert(kRevision.End() == kVendorSpecific.offset);
static_assert(kVendorSpecific.End() == kTail.offset);
static_assert(kTail.End() == kReplySize);
static_assert(kVendorSpecificShown <= kVendorSpecific.size);

}  // namespace inquiry

struct InquiryData {
  std::uint8_t deviceType = 0x05;  // CD/DVD
  std::uint8_t removable = 0x80;
  std::uint8_t version = 0x00;
  std::uint8_t responseFormat = 0x32;
  std::uint8_t additionalLength = inquiry::kReplySize - inquiry::kAdditionalLength.End();
  std::array<std::uint8_t, inquiry::kVendor.size> vendor{};
  std::array<std::uint8_t, inquiry::kProduct.size> product{};
  std::array<std::uint8_t, inquiry::kRevision.size> revision{};
  std::array<std::uint8_t, inquiry::kVendorSpecific.size> vendorSpecific{};
  std::array<std::uint8_t, inquiry::kTail.size> tail{};
};

// Fields past the end of the reply, or past the length it states, read as zero.
[[nodiscard]] std::optional<InquiryData> ParseInquiry(std::span<const std::uint8_t> reply);
[[nodiscard]] std::array<std::uint8_t, inquiry::kReplySize> EncodeInquiry(const InquiryData& data);

// --- Extended identification (INQUIRY, allocation 240, control 0x40) ----------------------------

namespace extended {

inline constexpr std::size_t kReplySize = 240;
// The first 96 bytes are standard INQUIRY data; the product identification is also the IV.
inline constexpr Field kProductId = inquiry::kProduct;
inline constexpr Field kSignature{96, 8};
// The number of bytes that follow this field.
inline constexpr Field kCount{104, 2};
// The flash chip identification; its first two bytes are also the bank number's addends.
inline constexpr Field kChipId{106, 4};
inline constexpr Field kBankAddends{106, 2};
inline constexpr Field kBankDivisor{111, 1};
inline constexpr Field kDownloadFlags{112, 1};
inline constexpr Field kMode{114, 1};
inline constexpr Field kRangeCount{115, 1};
inline constexpr std::size_t kRangesOffset = 116;
// A range record: kind, an unused byte, first and last address (24 bits each).
inline constexpr std::size_t kRangeSize = 8;
inline constexpr Field kRangeKind{0, 1};
inline constexpr Field kRangeFirst{2, 3};
inline constexpr Field kRangeLast{5, 3};
// The drive's key follows the records; its first bytes are the running revision's text.
inline constexpr std::size_t kKeySize = 16;
inline constexpr std::size_t kKeyRevisionSize = 4;
// Signatures that mark the extended data, and the least count that is accepted.
inline constexpr std::array<std::array<char, 8>, 2> kSignatures{
    {{'D', 'O', 'M', 'B', 'R', 'E', 'X', 'A'}, {'E', 'X', 'T', 'R', 'A', 'I', 'N', 'Q'}}};
inline constexpr std::uint16_t kLeastAcceptedCount = 10;

static_assert(inquiry::kReplySize == kSignature.offset);
static_assert(kSignature.End() == kCount.offset);
static_assert(kCount.End() == kChipId.offset && kChipId.offset == kBankAddends.offset);
static_assert(kChipId.End() < kBankDivisor.offset);
static_assert(kBankDivisor.End() == kDownloadFlags.offset);
static_assert(kMode.End() == kRangeCount.offset);
static_assert(kRangeCount.End() == kRangesOffset);
static_assert(kRangeLast.End() == kRangeSize);
static_assert(kRangesOffset + kKeySize <= kReplySize);

// Where the key lies for `records` range records.
[[nodiscard]] constexpr Field KeyField(std::size_t records) {
  return {kRangesOffset + kRangeSize * records, kKeySize};
}
// The count that states a reply running exactly through the key of `records` records.
[[nodiscard]] constexpr std::uint16_t CountThroughKey(std::size_t records) {
  return static_cast<std::uint16_t>(KeyField(records).End() - kCount.End());
}

}  // namespace extended

struct RangeRecord {
  std::uint8_t kind = 0;
  std::uint32_t first = 0;  // 24 bits
  std::uint32_t last = 0;   // 24 bits
  friend bool operator==(const RangeRecord&, const RangeRecord&) = default;
};

// The four identification bytes of a drive's flash chip.
using FlashChipId = std::array<std::uint8_t, extended::kChipId.size>;

struct ExtendedIdentification {
  InquiryData inquiry;
  std::array<std::uint8_t, extended::kSignature.size> signature{};
  std::uint16_t count = 0;
  FlashChipId chipId{};
  std::uint8_t bankDivisor = 0;
  std::uint8_t downloadFlags = 0;
  std::uint8_t mode = 0;
  std::uint8_t rangeCount = 0;  // n as the drive states it
  // The records that lie wholly inside both the reply and its stated count (parser), or the
  // records to encode (as far as they and the key fit in the 240 bytes).
  std::vector<RangeRecord> ranges;
  // The key when it lies wholly inside the 240 bytes (the stated count need not cover it).
  std::optional<std::array<std::uint8_t, extended::kKeySize>> key;
  // The key's first bytes, the running revision, when they lie inside the 240 bytes; the caller
  // checks the count (8n + 14 at least) before it takes them as the revision.
  std::optional<std::array<std::uint8_t, extended::kKeyRevisionSize>> revision;

  // Known signature and a count of at least 10.
  [[nodiscard]] bool Accepted() const;
  // The bank a download enciphers: (byte 106 + byte 107) mod the divisor (mod 8 above 8); none
  // with a zero divisor.
  [[nodiscard]] std::optional<int> Bank() const;
  // The enciphered exchange mode: mode number 1, or 2 and above with bit 7 set.
  [[nodiscard]] bool Enciphered() const;
};

// Refuses a reply shorter than 240 bytes. Signature and count are not judged (see Accepted()).
[[nodiscard]] std::optional<ExtendedIdentification> ParseExtendedIdentification(
    std::span<const std::uint8_t> reply);
// rangeCount is taken from ranges; the key is written when given.
[[nodiscard]] std::array<std::uint8_t, extended::kReplySize> EncodeExtendedIdentification(
    const ExtendedIdentification& data);

// --- GET EVENT STATUS NOTIFICATION, media class ---------------------------------------------------

namespace event_status {

// The number of bytes that follow this field.
inline constexpr Field kDataLength{0, 2};
inline constexpr Field kNotificationClass{2, 1};
inline constexpr Field kSupportedClasses{3, 1};
inline constexpr Field kMediaEvent{4, 1};
// Bit 0: door or tray open; bit 1: medium present.
inline constexpr Field kMediaStatus{5, 1};
inline constexpr Field kStartSlot{6, 1};
inline constexpr Field kEndSlot{7, 1};
inline constexpr std::size_t kReplySize = 8;
inline constexpr std::uint8_t kMediaClass = 4;
inline constexpr std::uint8_t kTrayOpenBit = 0x01;
inline constexpr std::uint8_t kMediumPresentBit = 0x02;

static_assert(kEndSlot.End() == kReplySize);

}  // namespace event_status

struct MediaEventStatus {
  std::uint8_t event = 0;
  bool trayOpen = false;
  bool mediumPresent = false;
};

// Refuses a reply that does not reach the media status byte, or whose stated length does not.
[[nodiscard]] std::optional<MediaEventStatus> ParseMediaEventStatus(
    std::span<const std::uint8_t> reply);
[[nodiscard]] std::array<std::uint8_t, event_status::kReplySize> EncodeMediaEventStatus(
    const MediaEventStatus& status);

// --- GET CONFIGURATION ------------------------------------------------------------------------------

namespace configuration {

// The number of bytes that follow this field.
inline constexpr Field kDataLength{0, 4};
inline constexpr Field kCurrentProfile{6, 2};
inline constexpr std::size_t kHeaderSize = 8;
// A feature descriptor, from its start.
inline constexpr Field kFeatureCode{0, 2};
inline constexpr Field kFeatureFlags{2, 1};
inline constexpr Field kFeatureAdditionalLength{3, 1};
inline constexpr std::size_t kFeatureHeaderSize = 4;
// A profile descriptor of the Profile List feature: the profile number, then a current flag.
inline constexpr std::size_t kProfileDescriptorSize = 4;
inline constexpr Field kProfileNumber{0, 2};
inline constexpr Field kProfileCurrent{2, 1};
// Removable Medium: bits 7-5 of the first data byte are the loading mechanism.
inline constexpr unsigned kLoadingMechanismShift = 5;

static_assert(kCurrentProfile.End() == kHeaderSize);
static_assert(kFeatureAdditionalLength.End() == kFeatureHeaderSize);

}  // namespace configuration

struct Feature {
  std::uint16_t code = 0;
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> data;  // as many as the additional length says
};

struct Configuration {
  std::uint16_t currentProfile = 0;
  std::vector<Feature> features;
};

// The header and the features that lie wholly inside both the reply and its stated length. A
// reply without a whole header is refused.
[[nodiscard]] std::optional<Configuration> ParseConfiguration(std::span<const std::uint8_t> reply);
[[nodiscard]] std::vector<std::uint8_t> EncodeConfiguration(const Configuration& configuration);

// --- MODE SENSE(10), capabilities page 0x2A, no block descriptors ---------------------------------

namespace capabilities {

inline constexpr Field kModeDataLength{0, 2};
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::uint8_t kPageCode = 0x2A;
// Page bytes 2, 3 and 6 as they lie in the reply.
inline constexpr Field kReadCapabilities{kHeaderSize + 2, 1};
inline constexpr Field kWriteCapabilities{kHeaderSize + 3, 1};
inline constexpr Field kMechanism{kHeaderSize + 6, 1};
inline constexpr std::uint8_t kLockStateBit = 0x02;

}  // namespace capabilities

// 1 when `reply` reaches `field` and its stated mode data length covers it.
[[nodiscard]] bool ModeReplyCovers(std::span<const std::uint8_t> reply, Field field);

}  // namespace zerdix::data::reply
