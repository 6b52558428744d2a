// SPDX-License-Identifier: MIT
// The operations of the drive command set built on the CDB wrappers: identification, extended
// identification and running revision, ready waits, tray and medium, classification, handshake.
#include <algorithm>
#include <array>
#include <random>

#include "data/DriveVendorCodes.h"
#include "device/AtapiDevice.h"
#include "platform/ByteOrder.h"
#include "services/CRijndael.h"

namespace zerdix::device {

namespace {

namespace inq = data::reply::inquiry;
namespace ext = data::reply::extended;
namespace cfg = data::reply::configuration;
namespace caps = data::reply::capabilities;
using platform::sense::kAscBecomingReady;
using platform::sense::kAscMediumNotPresent;
using platform::sense::kKeyNotReady;
using platform::sense::kKeyUnitAttention;

// Identify needs at least this much input buffer, and it is also the allocation length its INQUIRY
// asks for.
constexpr std::uint8_t kStandardInquiryBytes = inq::kReplySize;
constexpr std::uint8_t kExtendedIdentificationBytes = ext::kReplySize;
// Passed as the CDB control byte of the INQUIRY. This value is the only difference between the
// extended request in ReadExtendedIdentification and the standard one in Identify.
constexpr std::uint8_t kExtendedIdentificationControl = 0x40;
// ReadExtendedIdentification clears this many bytes before its INQUIRY, so the input buffer must
// hold at least this much even though the request itself is shorter.
constexpr std::size_t kExtendedIdentificationClearBytes = 512;
// Identify takes the first seven bytes of the READ EXTENDED VERSION reply as the extended
// revision, and only when the reply is at least that long.
constexpr std::size_t kExtendedVersionRevisionBytes = 7;
// MMC-5 feature codes; the disc status byte of READ DISC INFORMATION.
constexpr std::uint16_t kFeatureProfileList = 0x0000;
constexpr std::uint16_t kFeatureRemovableMedium = 0x0003;
// BackgroundFormatStatus returns the low two bits of this byte.
constexpr std::size_t kDiscStatusOffset = 7;

// Together these fill the memory area: read n asks for the unit at address n * kMemoryUnitBytes.
// The header search then starts at each of the first kMemorySearchBytes offsets.
constexpr int kMemoryReads = 128;
constexpr std::size_t kMemoryUnitBytes = data::kVendorUnitBytes;
constexpr std::size_t kMemorySearchBytes = 8192;

// RegisterHandshake retries READ SETTINGS every 100 ms while the drive is settling, for at most 60
// seconds on the wait timer.
constexpr double kHandshakeSettleSeconds = 60.0;
constexpr int kHandshakeRetryMs = 100;

// Returns a view into bytes without copying and without stopping at a NUL, so the view is only
// valid while the bytes it points into live.
std::string_view Text(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  return {reinterpret_cast<const char*>(bytes.data() + offset), width};
}

std::string_view Text(std::span<const std::uint8_t> bytes) {
  return Text(bytes, 0, bytes.size());
}

// A stored INQUIRY header (SPC-4 6.4.2): CD/DVD device, removable, then the version/format byte
// and the additional length of the firmware families that keep one in memory.
bool IsInquiryHeader(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Byte 3 must be one of these five values and byte 4 one of these four; no other pair counts as
  // a header. Five bytes from at on are read, so the caller must leave them inside the span.
  static constexpr std::array<std::uint8_t, 5> kFormats = {0x32, 0x31, 0x21, 0x33, 0x03};
  static constexpr std::array<std::uint8_t, 4> kLengths = {0x1F, 0x5B, 0x8B, 0x8F};
  return bytes[at] == 0x05 && bytes[at + 1] == 0x80 && bytes[at + 2] == 0x00 &&
         std::find(kFormats.begin(), kFormats.end(), bytes[at + 3]) != kFormats.end() &&
         std::find(kLengths.begin(), kLengths.end(), bytes[at + 4]) != kLengths.end();
}

}  // namespace

// Returns the big-endian 16-bit word at offset in the input buffer; for example, bytes 0x12 0x34
// give 0x1234. The bound is the buffer's capacity, not the reply's length, and a word reaching
// past the capacity reads as 0.
std::uint16_t AtapiDevice::ReplyWord(std::size_t offset) const {
  if (offset + 2 > inCapacity_) return 0;
  return static_cast<std::uint16_t>(
      platform::ReadBe(std::span<const std::uint8_t>(inBuffer_.get(), inCapacity_), offset, 2));
}

// True while the drive is becoming ready or reports unit attention, or while the last command
// failed without even a check condition. WaitReady and RegisterHandshake keep retrying for as long
// as this holds.
bool AtapiDevice::Settling() const {
  return SenseIs(kKeyNotReady, kAscBecomingReady) || SenseKeyIs(kKeyUnitAttention) ||
         (result_.status != CommandResult::kSuccess &&
          result_.status != CommandResult::kCheckCondition);
}

// --- Identification ------------------------------------------------------------------------------

bool AtapiDevice::Identify() {
  if (inCapacity_ < kStandardInquiryBytes) return false;
  // Bytes a short reply does not cover read as zero, never as an earlier drive's identification.
  std::fill_n(inBuffer_.get(), kStandardInquiryBytes, 0);
  // A standard INQUIRY, with the page and control fields 0, whose allocation length is exactly the
  // size of the reply it parses.
  if (!Inquiry(0, 0, 0, kStandardInquiryBytes, 0)) return false;
  // A reply without the vendor, product and revision identifies nothing.
  const auto reply = data::reply::ParseInquiry(Reply());
  if (!reply) return false;
  SetField(current_.vendor, Text(reply->vendor));
  SetField(current_.product, Text(reply->product));
  SetField(current_.revision, Text(reply->revision));
  SetField(current_.vendorSpecific,
           Text(std::span(reply->vendorSpecific).first<inq::kVendorSpecificShown>()));
  // Vendor bytes first, then product bytes starting at kVendor.size, with no separator, so that
  // vendorProduct holds the two fields back to back.
  std::array<std::uint8_t, inq::kVendor.size + inq::kProduct.size> vendorProduct{};
  std::copy(reply->vendor.begin(), reply->vendor.end(), vendorProduct.begin());
  std::copy(reply->product.begin(), reply->product.end(), vendorProduct.begin() + inq::kVendor.size);
  SetField(current_.vendorProduct, Text(vendorProduct));
  // Cleared first so that the extended revision stays empty whenever the extended-revision mode is
  // off.
  SetField(current_.extendedRevision, {});
  // Success needs at least one nonzero byte in vendor and product; an all-zero identification
  // returns false even though the fields above were already set.
  const bool nonBlank = std::any_of(vendorProduct.begin(), vendorProduct.end(),
                                    [](std::uint8_t b) { return b != 0; });
  if (extendedRevisionMode_) {
    const std::string revision(FieldText(current_.revision));
    // The vendor command is sent only when vendor commands were unlocked on open or during this
    // open. Otherwise, or when the reply is shorter than seven bytes, the standard revision is
    // used as the extended one.
    const bool vendorCommands = unlockOnOpen_ || unlockedThisOpen_;
    if (vendorCommands && ReadExtendedVersion() &&
        Reply().size() >= kExtendedVersionRevisionBytes) {
      SetField(current_.extendedRevision, Text(Reply().first(kExtendedVersionRevisionBytes)));
    } else {
      SetField(current_.extendedRevision, revision);
    }
  }
  return nonBlank;
}

// Makes up to kIdentifyUntilReadyTries attempts, pausing between them. The time limit is checked
// only from the second attempt on, so at least one Identify is always tried. On success the
// identification is also copied into the drive's entry, when one exists.
bool AtapiDevice::IdentifyUntilReady() {
  // Bounded by time as well as by tries: a drive whose INQUIRY runs into the command time limit
  // each time would otherwise hold the run for a thousand of those limits.
  const std::int64_t start = clock_.FallbackNanoseconds();
  // The seconds are widened to 64 bits before multiplying, so the nanosecond limit cannot overflow
  // an int.
  const std::int64_t limit = std::int64_t{kUnboundedWaitSeconds} * 1'000'000'000;
  for (int attempt = 0; attempt < kIdentifyUntilReadyTries; ++attempt) {
    if (attempt > 0 && clock_.FallbackNanoseconds() - start >= limit) break;
    if (attempt > 0) commandTimer_.WaitMilliseconds(kIdentifyRetryPauseMs);
    if (Identify()) {
      if (DriveEntry* row = CurrentDeviceEntry()) CopyIdentificationTo(*row);
      return true;
    }
  }
  return false;
}

bool AtapiDevice::ReadExtendedIdentification() {
  // Reset first so that a failed or short read leaves no earlier drive's reply behind for
  // UpdateDriveAuth or ReadFlashChipIdBytes.
  extended_.reset();
  if (inCapacity_ < kExtendedIdentificationClearBytes) return false;
  std::fill_n(inBuffer_.get(), kExtendedIdentificationClearBytes, 0);
  if (!Inquiry(0, 0, 0, kExtendedIdentificationBytes, kExtendedIdentificationControl)) return false;
  // A reply shorter than 240 bytes is no extended identification.
  extended_ = data::reply::ParseExtendedIdentification(Reply());
  // A reply can parse yet not be accepted; extended_ then still holds it, but the result is false.
  return extended_ && extended_->Accepted();
}

// Enciphered only when the read was accepted and the reply says so. When not enciphered there is
// nothing to set up, so the result is true. When enciphered with no key the result is false while
// authEnciphered stays true, and ReadRunningRevision then stops reading memory.
bool AtapiDevice::UpdateDriveAuth(bool accepted) {
  auth_.authEnciphered = accepted && extended_ && extended_->Enciphered();
  if (!auth_.authEnciphered) return true;
  if (!extended_->key) return false;
  // The product field of the reply's INQUIRY part is copied into the IV from its first byte on.
  // The cipher is keyed with a 16-byte key and 16-byte blocks.
  std::copy(extended_->inquiry.product.begin(), extended_->inquiry.product.end(),
            auth_.authIv.begin());
  auth_.authKey = *extended_->key;
  auth_.cipher.SetKey(auth_.authKey.data(), auth_.authIv.data(), 16, 16);
  return true;
}

bool AtapiDevice::DecipherUnit(std::span<const std::uint8_t> unit, std::span<std::uint8_t> out) {
  // The input and output must be the same nonzero length; an empty unit is refused.
  if (unit.size() != out.size() || unit.empty()) return false;
  if (!auth_.authEnciphered) {
    std::copy(unit.begin(), unit.end(), out.begin());
    return true;
  }
  try {
    // Every unit is chained from the drive's IV on its own.
    auth_.cipher.SetKey(auth_.authKey.data(), auth_.authIv.data(), 16, 16);
    // Any CipherError from keying or deciphering turns into a false result instead of leaving the
    // function.
    auth_.cipher.Decipher(unit.data(), out.data(), static_cast<unsigned>(unit.size()),
                          services::CRijndael::kCbc);
  } catch (const services::CipherError&) {
    return false;
  }
  return true;
}

std::string AtapiDevice::ReadRunningRevision() {
  const bool keyReady = UpdateDriveAuth(ReadExtendedIdentification());
  const bool enciphered = auth_.authEnciphered;

  // TEST UNIT READY is repeated while it reports unit attention, between the key setup read and
  // the revision read.
  ClearUnitAttention();
  if (ReadExtendedIdentification()) {
    const auto& reply = *extended_;
    // The stated length must cover 8 bytes per range record plus 14; for example, 3 ranges need a
    // count of at least 38.
    const std::size_t records = reply.rangeCount;
    // The revision is the key's first four bytes; they must lie inside the reply and inside the
    // length it states.
    if (reply.count >= 8 * records + 14 && reply.revision) return std::string(Text(*reply.revision));
  }

  // Look for the running firmware's INQUIRY record in drive memory.
  std::array<std::uint8_t, kMemoryReads * kMemoryUnitBytes> area{};
  for (int read = 0; read < kMemoryReads; ++read) {
    // The address is truncated to 16 bits. A failed read ends the loop, and everything not yet
    // read stays zero in area.
    if (!ReadDriveMemory(static_cast<std::uint16_t>(read * kMemoryUnitBytes))) break;
    // A short unit ends the reading: what it did not bring is not drive memory.
    if (Reply().size() < kMemoryUnitBytes) break;
    const std::span<std::uint8_t> unit(area.data() + static_cast<std::size_t>(read) * kMemoryUnitBytes,
                                       kMemoryUnitBytes);
    // Stops before keeping any unit, so the zero-initialized area, which can never match a header
    // needing 0x05, yields an empty result.
    if (enciphered && !keyReady) break;
    if (!DecipherUnit(Reply().first(kMemoryUnitBytes), unit)) break;
    pump_.ProcessPending();
    // Only the first unit is checked: three leading zero bytes there end the reading after that
    // one unit.
    if (read == 0 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0) break;
  }
  // The first offset that matches wins, and the revision is read at the INQUIRY revision offset
  // counted from it.
  for (std::size_t at = 0; at < kMemorySearchBytes; ++at) {
    if (IsInquiryHeader(area, at)) {
      return std::string(Text(area, at + inq::kRevision.offset, inq::kRevision.size));
    }
  }
  return {};
}

// The chip id from the extended identification is preferred when its stated length exceeds 4 and
// its first two bytes are not both 0xFF. Otherwise the vendor command is sent; an all-zero unit
// counts as no id. Only the first chipId.size() bytes of the reply are kept.
std::optional<data::reply::FlashChipId> AtapiDevice::ReadFlashChipIdBytes() {
  if (ReadExtendedIdentification() && extended_->count > 4 &&
      (extended_->chipId[0] != 0xFF || extended_->chipId[1] != 0xFF)) {
    return extended_->chipId;
  }
  if (!ReadFlashChipId()) return std::nullopt;
  const auto reply = Reply();
  if (reply.size() < data::kVendorUnitBytes) return std::nullopt;
  if (std::none_of(reply.begin(), reply.begin() + data::kVendorUnitBytes,
                   [](std::uint8_t b) { return b != 0; })) {
    return std::nullopt;
  }
  data::reply::FlashChipId chipId{};
  std::copy_n(reply.begin(), chipId.size(), chipId.begin());
  return chipId;
}

// --- Readiness -----------------------------------------------------------------------------------

bool AtapiDevice::WaitReady(int seconds) {
  // A non-positive count of seconds means the unbounded wait limit.
  const double limit = seconds > 0 ? seconds : kUnboundedWaitSeconds;
  waitTimer_.Start(true);
  bool timedOut = false;
  for (;;) {
    pump_.ProcessPending();
    // The result is ignored; Settling reads the sense and status that this command left.
    static_cast<void>(TestUnitReady());
    if (!Settling()) break;
    // The limit is checked only after a poll that was still settling, so at least one TEST UNIT
    // READY is always sent.
    if (waitTimer_.Lap() >= limit) {
      timedOut = true;
      break;
    }
    commandTimer_.WaitMilliseconds(kReadyPollMs);
  }
  // One more TEST UNIT READY after the loop, even after a timeout, so that the sense left for
  // callers such as IsMediumAbsent describes the drive's final state.
  static_cast<void>(TestUnitReady());
  waitTimer_.Stop();
  return !timedOut;
}

void AtapiDevice::ClearUnitAttention() {
  // Tries at most kUnitAttentionLimit times and stops as soon as the drive is ready or reports any
  // other sense.
  for (int attempt = 0; attempt < kUnitAttentionLimit; ++attempt) {
    if (TestUnitReady() || !SenseKeyIs(kKeyUnitAttention)) return;
  }
}

bool AtapiDevice::IsMediumAbsent() {
  // Waits up to 30 seconds, then decides from the sense of WaitReady's last command; any sense
  // other than not ready with medium not present gives false.
  static_cast<void>(WaitReady(30));
  return SenseIs(kKeyNotReady, kAscMediumNotPresent);
}

bool AtapiDevice::IsTrayOpen() {
  // Media class events (MMC-5 6.6): reply byte 5 bit 0 is "door or tray open".
  if (!GetEventStatusNotification(1, 1u << data::reply::event_status::kMediaClass,
                                  data::reply::event_status::kReplySize, 0)) {
    // A failed request reads as a closed tray.
    return false;
  }
  const auto status = data::reply::ParseMediaEventStatus(Reply());
  return status && status->trayOpen;
}

bool AtapiDevice::LoadTray() {
  // The three tray wrappers differ only in the last two arguments: 1,1 loads, 1,0 ejects and 0,0
  // stops.
  return StartStopUnit(0, 0, 1, 1);
}

bool AtapiDevice::EjectTray() {
  return StartStopUnit(0, 0, 1, 0);
}

bool AtapiDevice::StopUnit() {
  return StartStopUnit(0, 0, 0, 0);
}

std::optional<data::reply::Feature> AtapiDevice::ReadFeature(std::uint16_t feature) {
  // With request type 2 the drive returns only the descriptor of the requested feature. A reply
  // whose first descriptor has another code, or that has no descriptor, counts as no feature.
  if (!GetConfiguration(2, feature, 1024, 0)) return std::nullopt;
  const auto reply = data::reply::ParseConfiguration(Reply());
  if (!reply || reply->features.empty() || reply->features.front().code != feature) {
    return std::nullopt;
  }
  return reply->features.front();
}

bool AtapiDevice::HasFeature(std::uint16_t feature) {
  return ReadFeature(feature).has_value();
}

bool AtapiDevice::IsSlotLoading() {
  // Removable Medium feature (MMC-5 5.3.4): loading mechanism 0 is a caddy or slot.
  const auto removable = ReadFeature(kFeatureRemovableMedium);
  // The feature data must hold more than one byte before byte 0 is shifted down to the loading
  // mechanism.
  return removable && removable->data.size() > 1 &&
         (removable->data[0] >> cfg::kLoadingMechanismShift) == 0;
}

int AtapiDevice::BackgroundFormatStatus() {
  // 4 stands for a failed command or a reply too short to reach the status byte; the status bits
  // alone give only 0 to 3.
  if (!ReadDiscInformation(256, 0) || Reply().size() <= kDiscStatusOffset) return 4;
  return Reply()[kDiscStatusOffset] & 0x03;
}

bool AtapiDevice::StopBackgroundFormat() {
  return CloseTrackSession(0, 0, 0, 0);
}

// Returns 0 when the capabilities page is unavailable. The first matching capability rule gives 1,
// 2 or 3. Otherwise the DVD writing profiles are summed and mapped, with 4 for a failed query or
// an unlisted sum.
int AtapiDevice::DriveClass() {
  ClearUnitAttention();
  // The 42-byte request must reach the write capabilities byte, which is checked before either
  // capability byte is read.
  if (!ModeSense10(0, 0, caps::kPageCode, 42, 0)) return 0;
  if (!data::reply::ModeReplyCovers(Reply(), caps::kWriteCapabilities)) return 0;
  const std::uint8_t read = Reply()[caps::kReadCapabilities.offset];
  const std::uint8_t write = Reply()[caps::kWriteCapabilities.offset];
  const bool dvdRead = (read & 0x08) != 0;
  // Tested in order and the first rule wins: neither write bit 0x01 nor the read bit gives 1; the
  // read bit without write bit 0x02 gives 2; write bit 0x02 without the read bit gives 3.
  if ((write & 0x01) == 0 && !dvdRead) return 1;
  if (dvdRead && (write & 0x02) == 0) return 2;
  if (!dvdRead && (write & 0x02) != 0) return 3;

  if (!GetConfiguration(2, kFeatureProfileList, 248, 0)) return 4;
  const auto reply = data::reply::ParseConfiguration(Reply());
  if (!reply || reply->features.empty()) return 4;
  const std::vector<std::uint8_t>& profiles = reply->features.front().data;
  int sum = 0;
  // Steps one descriptor at a time, and a trailing partial descriptor is ignored. A profile listed
  // twice adds twice.
  for (std::size_t i = 0; i + cfg::kProfileDescriptorSize <= profiles.size();
       i += cfg::kProfileDescriptorSize) {
    // The profile number's low byte.
    switch (profiles[i + cfg::kProfileNumber.End() - 1]) {
      case 0x11:  // DVD-R sequential
        sum += 1;
        break;
      case 0x13:  // DVD-RW restricted overwrite
        sum += 2;
        break;
      case 0x1B:  // DVD+R
        sum += 4;
        break;
      case 0x1A:  // DVD+RW
        sum += 8;
        break;
      default:
        break;
    }
  }
  // For example, profiles 0x11 and 0x13 give 1 + 2 = 3, which is 10; 0x1B and 0x1A give 4 + 8 =
  // 12, which is 9; all four give 15, which is 11. A sum of 8 alone is not listed and gives 4.
  switch (sum) {
    case 1:
      return 5;
    case 2:
      return 8;
    case 3:
      return 10;
    case 4:
      return 6;
    case 12:
      return 9;
    case 15:
      return 11;
    default:
      return 4;
  }
}

// --- Handshake -----------------------------------------------------------------------------------

bool AtapiDevice::RegisterHandshake() {
  waitTimer_.Start(true);
  // A failure while not settling ends the handshake at once; settling failures are retried until
  // the 60-second limit.
  while (!ReadSettings(0, 0)) {
    if (!Settling() || waitTimer_.Lap() >= kHandshakeSettleSeconds) return false;
    commandTimer_.WaitMilliseconds(kHandshakeRetryMs);
  }
  // The six words and the challenge's selectors must have arrived.
  if (Reply().size() < 12) return false;
  // Six big-endian words from offsets 0, 2, up to 10. A zero word becomes 1, so the division below
  // never divides by zero.
  std::array<std::uint32_t, 6> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = ReplyWord(2 * i);
    if (words[i] == 0) words[i] = 1;
  }

  // The challenge reply must reach both selector bytes.
  if (!ReadChallenge() || Reply().size() < data::kChallengeSelectorOffset + 2) return false;
  const auto& masks = data::kHandshakeMasks;
  // Each selector byte is unmasked, and each of its nibbles taken modulo 4 picks an operation. For
  // example, an unmasked 0x27 gives 2 then 3, a multiplication then a division.
  const std::uint8_t first = InBuffer()[data::kChallengeSelectorOffset] ^ masks.selectorHigh;
  const std::uint8_t second = InBuffer()[data::kChallengeSelectorOffset + 1] ^ masks.selectorLow;
  const std::array<std::uint8_t, 4> operations = {
      static_cast<std::uint8_t>((first >> 4) % 4), static_cast<std::uint8_t>((first & 0x0F) % 4),
      static_cast<std::uint8_t>((second >> 4) % 4), static_cast<std::uint8_t>((second & 0x0F) % 4)};

  // Unsigned 16-bit arithmetic; a zero result counts as one.
  std::uint16_t r = static_cast<std::uint16_t>(words[0]);
  // The k-th operation combines r with words[k + 1], so words 1 to 4 take part in that order,
  // starting from words[0].
  for (std::size_t k = 0; k < operations.size(); ++k) {
    const auto w = static_cast<std::uint16_t>(words[k + 1]);
    switch (operations[k]) {
      case 0:
        r = static_cast<std::uint16_t>(r + w);
        break;
      case 1:
        r = static_cast<std::uint16_t>(r - w);
        break;
      case 2:
        // In unsigned 32-bit arithmetic: two 16-bit words promoted to int overflow it.
        r = static_cast<std::uint16_t>(std::uint32_t{r} * std::uint32_t{w});
        break;
      default:
        r = static_cast<std::uint16_t>(r / w);
        break;
    }
    // After each step a zero becomes 1; for example, 5 - 5 gives 1, and the next step starts from
    // it.
    if (r == 0) r = 1;
  }

  // The filler bytes come from a generator seeded with the clock's whole seconds, so two
  // handshakes within the same second get the same filler.
  std::minstd_rand generator(
      static_cast<std::uint32_t>(clock_.FallbackNanoseconds() / 1'000'000'000));
  const auto out = OutBuffer();
  // The output buffer must hold a whole vendor unit before any byte is written.
  if (out.size() < data::kVendorUnitBytes) return false;
  for (std::size_t i = 0; i < data::kVendorUnitBytes; ++i) {
    out[i] = static_cast<std::uint8_t>(generator());
  }
  // The result is written high byte first, each byte masked, over the random filler at the result
  // offset.
  out[data::kResponseResultOffset] = static_cast<std::uint8_t>((r >> 8) ^ masks.resultHigh);
  out[data::kResponseResultOffset + 1] = static_cast<std::uint8_t>((r & 0xFF) ^ masks.resultLow);
  // Every byte but the result is filler, marked as such for a recording of the session.
  static constexpr auto kFiller = [] {
    std::array<std::uint8_t, data::kVendorUnitBytes> filler{};
    filler.fill(1);
    filler[data::kResponseResultOffset] = 0;
    filler[data::kResponseResultOffset + 1] = 0;
    return filler;
  }();
  // Set only around WriteResponse and cleared right after, so no later write is marked with this
  // filler.
  dataOutFiller_ = kFiller;
  const bool written = WriteResponse();
  dataOutFiller_ = {};
  return written;
}

}  // namespace zerdix::device
