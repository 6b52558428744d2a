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

constexpr std::uint8_t kSenseNotReady = 0x02;
constexpr std::uint8_t kSenseUnitAttention = 0x06;
constexpr std::uint8_t kAscBecomingReady = 0x04;
constexpr std::uint8_t kAscMediumNotPresent = 0x3A;

constexpr std::uint8_t kStandardInquiryBytes = 96;
constexpr std::uint8_t kExtendedIdentificationBytes = 240;
constexpr std::uint8_t kExtendedIdentificationControl = 0x40;
constexpr std::size_t kExtendedIdentificationClearBytes = 512;
constexpr std::size_t kExtendedVersionRevisionBytes = 7;

constexpr int kMemoryReads = 128;
constexpr std::size_t kMemoryUnitBytes = data::kVendorUnitBytes;
constexpr std::size_t kMemorySearchBytes = 8192;

constexpr double kHandshakeSettleSeconds = 60.0;
constexpr int kHandshakeRetryMs = 100;

std::string_view Text(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  return {reinterpret_cast<const char*>(bytes.data() + offset), width};
}

// A stored INQUIRY header (SPC-4 6.4.2): CD/DVD device, removable, then the version/format byte
// and the additional length of the firmware families that keep one in memory.
bool IsInquiryHeader(std::span<const std::uint8_t> bytes, std::size_t at) {
  static constexpr std::array<std::uint8_t, 5> kFormats = {0x32, 0x31, 0x21, 0x33, 0x03};
  static constexpr std::array<std::uint8_t, 4> kLengths = {0x1F, 0x5B, 0x8B, 0x8F};
  return bytes[at] == 0x05 && bytes[at + 1] == 0x80 && bytes[at + 2] == 0x00 &&
         std::find(kFormats.begin(), kFormats.end(), bytes[at + 3]) != kFormats.end() &&
         std::find(kLengths.begin(), kLengths.end(), bytes[at + 4]) != kLengths.end();
}

}  // namespace

std::uint16_t AtapiDevice::ReplyWord(std::size_t offset) const {
  if (offset + 2 > inCapacity_) return 0;
  return static_cast<std::uint16_t>(
      platform::ReadBe(std::span<const std::uint8_t>(inBuffer_.get(), inCapacity_), offset, 2));
}

bool AtapiDevice::Settling() const {
  return SenseIs(kSenseNotReady, kAscBecomingReady) || SenseKeyIs(kSenseUnitAttention) ||
         (result_.status != CommandResult::kSuccess &&
          result_.status != CommandResult::kCheckCondition);
}

// --- Identification
// ----------------------------------------------------------------------------------

bool AtapiDevice::Identify() {
  if (inCapacity_ < kStandardInquiryBytes) return false;
  // Bytes a short reply does not cover read as zero, never as an earlier drive's identification.
  std::fill_n(inBuffer_.get(), kStandardInquiryBytes, 0);
  if (!Inquiry(0, 0, 0, kStandardInquiryBytes, 0)) return false;
  const std::span<const std::uint8_t> reply = InBuffer();
  SetField(current_.vendor, Text(reply, 8, 8));
  SetField(current_.product, Text(reply, 16, 16));
  SetField(current_.revision, Text(reply, 32, 4));
  SetField(current_.vendorSpecific, Text(reply, 36, 16));
  SetField(current_.vendorProduct, Text(reply, 8, 24));
  SetField(current_.extendedRevision, {});
  const bool nonBlank =
      std::any_of(reply.begin() + 8, reply.begin() + 32, [](std::uint8_t b) { return b != 0; });
  if (extendedRevisionMode_) {
    const std::string revision(FieldText(current_.revision));
    if (ReadExtendedVersion()) {
      SetField(current_.extendedRevision, Text(InBuffer(), 0, kExtendedVersionRevisionBytes));
    } else {
      SetField(current_.extendedRevision, revision);
    }
  }
  return nonBlank;
}

bool AtapiDevice::IdentifyUntilReady() {
  for (int attempt = 0; attempt < kIdentifyUntilReadyTries; ++attempt) {
    if (Identify()) {
      if (DriveEntry* row = CurrentDeviceEntry()) CopyIdentificationTo(*row);
      return true;
    }
  }
  return false;
}

bool AtapiDevice::ReadExtendedIdentification() {
  if (inCapacity_ < kExtendedIdentificationClearBytes) return false;
  std::fill_n(inBuffer_.get(), kExtendedIdentificationClearBytes, 0);
  if (!Inquiry(0, 0, 0, kExtendedIdentificationBytes, kExtendedIdentificationControl)) return false;
  return services::AcceptExtendedIdentification(InBuffer().first(kExtendedIdentificationBytes));
}

bool AtapiDevice::UpdateDriveAuth(bool accepted) {
  const auto reply = InBuffer().first(kExtendedIdentificationBytes);
  auth_.authEnciphered = accepted && services::IsEncipheredMode(reply[114]);
  if (!auth_.authEnciphered) return true;
  if (!services::DeriveAuthKey(auth_, reply)) return false;
  auth_.cipher.SetKey(auth_.authKey.data(), auth_.authIv.data(), 16, 16);
  return true;
}

std::string AtapiDevice::ReadRunningRevision() {
  const bool keyReady = UpdateDriveAuth(ReadExtendedIdentification());
  const bool enciphered = auth_.authEnciphered;

  ClearUnitAttention();
  if (ReadExtendedIdentification()) {
    const auto reply = InBuffer();
    const std::size_t count = ReplyWord(104);
    const std::size_t records = reply[115];
    const std::size_t at = 116 + 8 * records;
    // The revision is the key's first four bytes; it must lie inside the 240-byte reply.
    if (count > 9 && count >= 8 * records + 14 && at + 4 <= kExtendedIdentificationBytes) {
      return std::string(Text(reply, at, 4));
    }
  }

  // Look for the running firmware's INQUIRY record in drive memory.
  std::array<std::uint8_t, kMemoryReads * kMemoryUnitBytes> area{};
  for (int read = 0; read < kMemoryReads; ++read) {
    if (!ReadDriveMemory(static_cast<std::uint16_t>(read * kMemoryUnitBytes))) break;
    std::uint8_t* unit = area.data() + static_cast<std::size_t>(read) * kMemoryUnitBytes;
    if (enciphered) {
      if (!keyReady) break;
      try {
        auth_.cipher.SetKey(auth_.authKey.data(), auth_.authIv.data(), 16, 16);
        auth_.cipher.Decipher(inBuffer_.get(), unit, kMemoryUnitBytes, services::CRijndael::kCbc);
      } catch (const services::CipherError&) {
        break;
      }
    } else {
      std::copy_n(inBuffer_.get(), kMemoryUnitBytes, unit);
    }
    pump_.ProcessPending();
    if (read == 0 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0) break;
  }
  for (std::size_t at = 0; at < kMemorySearchBytes; ++at) {
    if (IsInquiryHeader(area, at)) return std::string(Text(area, at + 32, 4));
  }
  return {};
}

bool AtapiDevice::ReadFlashChipIdBytes() {
  if (ReadExtendedIdentification() && ReplyWord(104) > 4 && ReplyWord(106) != 0xFFFF) {
    std::copy_n(inBuffer_.get() + 106, 4, inBuffer_.get());
    return true;
  }
  if (!ReadFlashChipId()) return false;
  return std::any_of(inBuffer_.get(), inBuffer_.get() + data::kVendorUnitBytes,
                     [](std::uint8_t b) { return b != 0; });
}

// --- Readiness
// ---------------------------------------------------------------------------------------

bool AtapiDevice::WaitReady(int seconds) {
  const double limit = seconds > 0 ? seconds : kUnboundedWaitSeconds;
  waitTimer_.Start(true);
  bool timedOut = false;
  for (;;) {
    pump_.ProcessPending();
    static_cast<void>(TestUnitReady());
    if (!Settling()) break;
    if (waitTimer_.Lap() >= limit) {
      timedOut = true;
      break;
    }
    commandTimer_.WaitMilliseconds(kReadyPollMs);
  }
  static_cast<void>(TestUnitReady());
  waitTimer_.Stop();
  return !timedOut;
}

void AtapiDevice::ClearUnitAttention() {
  for (int attempt = 0; attempt < kUnitAttentionLimit; ++attempt) {
    if (TestUnitReady() || !SenseKeyIs(kSenseUnitAttention)) return;
  }
}

bool AtapiDevice::IsMediumAbsent() {
  static_cast<void>(WaitReady(30));
  return SenseIs(kSenseNotReady, kAscMediumNotPresent);
}

bool AtapiDevice::IsTrayOpen() {
  // Media class events (MMC-5 6.6): reply byte 5 bit 0 is "door or tray open".
  return GetEventStatusNotification(1, 0x10, 8, 0) && (InBuffer()[5] & 0x01) != 0;
}

bool AtapiDevice::LoadTray() {
  return StartStopUnit(0, 0, 1, 1);
}

bool AtapiDevice::EjectTray() {
  return StartStopUnit(0, 0, 1, 0);
}

bool AtapiDevice::StopUnit() {
  return StartStopUnit(0, 0, 0, 0);
}

bool AtapiDevice::HasFeature(std::uint16_t feature) {
  return GetConfiguration(2, feature, 1024, 0) && ReplyWord(2) >= 8 && ReplyWord(8) == feature;
}

bool AtapiDevice::IsSlotLoading() {
  // Removable Medium feature (MMC-5 5.3.4): loading mechanism 0 is a caddy or slot.
  return HasFeature(0x0003) && InBuffer()[11] > 1 && (InBuffer()[12] >> 5) == 0;
}

int AtapiDevice::BackgroundFormatStatus() {
  if (!ReadDiscInformation(256, 0)) return 4;
  return InBuffer()[7] & 0x03;
}

bool AtapiDevice::StopBackgroundFormat() {
  return CloseTrackSession(0, 0, 0, 0);
}

int AtapiDevice::DriveClass() {
  ClearUnitAttention();
  if (!ModeSense10(0, 0, 0x2A, 42, 0)) return 0;
  const std::uint8_t read = InBuffer()[10];
  const std::uint8_t write = InBuffer()[11];
  const bool dvdRead = (read & 0x08) != 0;
  if ((write & 0x01) == 0 && !dvdRead) return 1;
  if (dvdRead && (write & 0x02) == 0) return 2;
  if (!dvdRead && (write & 0x02) != 0) return 3;

  if (!GetConfiguration(2, 0, 248, 0)) return 4;
  const auto reply = InBuffer();
  int sum = 0;
  for (std::size_t i = 0; i < reply[11]; i += 4) {
    switch (reply[13 + i]) {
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

// --- Handshake
// ---------------------------------------------------------------------------------------

bool AtapiDevice::RegisterHandshake() {
  waitTimer_.Start(true);
  while (!ReadSettings(0, 0)) {
    if (!Settling() || waitTimer_.Lap() >= kHandshakeSettleSeconds) return false;
    commandTimer_.WaitMilliseconds(kHandshakeRetryMs);
  }
  std::array<std::uint32_t, 6> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = ReplyWord(2 * i);
    if (words[i] == 0) words[i] = 1;
  }

  if (!ReadChallenge()) return false;
  const auto& masks = data::kHandshakeMasks;
  const std::uint8_t first = InBuffer()[data::kChallengeSelectorOffset] ^ masks.selectorHigh;
  const std::uint8_t second = InBuffer()[data::kChallengeSelectorOffset + 1] ^ masks.selectorLow;
  const std::array<std::uint8_t, 4> operations = {
      static_cast<std::uint8_t>((first >> 4) % 4), static_cast<std::uint8_t>((first & 0x0F) % 4),
      static_cast<std::uint8_t>((second >> 4) % 4), static_cast<std::uint8_t>((second & 0x0F) % 4)};

  // Unsigned 16-bit arithmetic; a zero result counts as one.
  std::uint16_t r = static_cast<std::uint16_t>(words[0]);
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
        r = static_cast<std::uint16_t>(static_cast<std::uint32_t>(r) * w);
        break;
      default:
        r = static_cast<std::uint16_t>(r / w);
        break;
    }
    if (r == 0) r = 1;
  }

  std::minstd_rand generator(
      static_cast<std::uint32_t>(clock_.FallbackNanoseconds() / 1'000'000'000));
  const auto out = OutBuffer();
  if (out.size() < data::kVendorUnitBytes) return false;
  for (std::size_t i = 0; i < data::kVendorUnitBytes; ++i) {
    out[i] = static_cast<std::uint8_t>(generator());
  }
  out[data::kResponseResultOffset] = static_cast<std::uint8_t>((r >> 8) ^ masks.resultHigh);
  out[data::kResponseResultOffset + 1] = static_cast<std::uint8_t>((r & 0xFF) ^ masks.resultLow);
  return WriteResponse();
}

}  // namespace zerdix::device
