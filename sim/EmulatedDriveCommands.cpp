// SPDX-License-Identifier: MIT
// The emulated drive's standard MMC commands: the opcode-table entries and their handlers.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "platform/ByteOrder.h"
#include "sim/EmulatedDrive.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

using Kind = LengthRule::Kind;

// MMC-5 feature codes and GET EVENT STATUS media event codes.
constexpr std::uint16_t kFeatureProfileList = 0x0000;
constexpr std::uint16_t kFeatureCore = 0x0001;
constexpr std::uint16_t kFeatureRemovableMedium = 0x0003;
constexpr std::uint8_t kEventNewMedia = 2;
constexpr std::uint8_t kEventEjectRequest = 1;
constexpr std::uint8_t kNotificationClassMedia = 4;
constexpr std::uint8_t kMediaClassBit = 1u << kNotificationClassMedia;
constexpr std::uint8_t kPageCapabilities = 0x2A;
constexpr std::uint8_t kPageAll = 0x3F;
constexpr std::uint8_t kCapabilitiesPageLength = 0x1C;
// The control byte's vendor bit that asks for the extended identification.
constexpr std::uint8_t kExtendedInquiryControlMask = 0x40;

// The built-in standard entries. Flags follow MMC-5 4.1.6 (unit attention) and the usual
// firmware rule that only media access waits for the unit to become ready.
struct StandardEntry {
  std::uint8_t opcode;
  const char* name;
  std::uint32_t flags;
  std::uint8_t direction;
  LengthRule length;
  std::uint16_t reservedMask;
  void (EmulatedDrive::*handler)(DriveCommand&);
};

}  // namespace

void EmulatedDrive::InstallStandardCommands() {
  const StandardEntry entries[] = {
      {0x00,
       "TEST UNIT READY",
       kNeedsReady | kNeedsMedium,
       kDataNone,
       {},
       Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
       &EmulatedDrive::TestUnitReady},
      {0x12,
       "INQUIRY",
       kAllowUnitAttention,
       kDataIn,
       {Kind::kField, 3, 2, 0},
       Bytes({6, 7, 8, 9, 10, 11}),
       &EmulatedDrive::Inquiry},
      {0x1B,
       "START STOP UNIT",
       0,
       kDataNone,
       {},
       Bytes({2, 3, 5, 6, 7, 8, 9, 10, 11}),
       &EmulatedDrive::StartStopUnit},
      {0x1E,
       "PREVENT ALLOW MEDIUM REMOVAL",
       0,
       kDataNone,
       {},
       Bytes({1, 2, 3, 6, 7, 8, 9, 10, 11}),
       &EmulatedDrive::PreventAllow},
      {0x3C,
       "READ BUFFER",
       0,
       kDataIn,
       {Kind::kField, 6, 3, 0},
       Bytes({10, 11}),
       &EmulatedDrive::ReadBuffer},
      {0x46,
       "GET CONFIGURATION",
       kAllowUnitAttention,
       kDataIn,
       {Kind::kField, 7, 2, 0},
       Bytes({4, 5, 6, 10, 11}),
       &EmulatedDrive::GetConfiguration},
      {0x4A,
       "GET EVENT STATUS NOTIFICATION",
       kAllowUnitAttention,
       kDataIn,
       {Kind::kField, 7, 2, 0},
       Bytes({2, 3, 5, 6, 10, 11}),
       &EmulatedDrive::GetEventStatus},
      {0x51,
       "READ DISC INFORMATION",
       kNeedsReady | kNeedsMedium,
       kDataIn,
       {Kind::kField, 7, 2, 0},
       Bytes({2, 3, 4, 5, 6, 10, 11}),
       &EmulatedDrive::ReadDiscInformation},
      {0x5A,
       "MODE SENSE(10)",
       0,
       kDataIn,
       {Kind::kField, 7, 2, 0},
       Bytes({4, 5, 6, 10, 11}),
       &EmulatedDrive::ModeSense10},
      {0x5B,
       "CLOSE TRACK/SESSION",
       kNeedsReady | kNeedsMedium,
       kDataNone,
       {},
       Bytes({3, 6, 7, 8, 10, 11}),
       &EmulatedDrive::CloseTrackSession},
  };
  InstallRows(entries, &EmulatedDrive::OwnHandler, RowPlace::kBehind);
}

void EmulatedDrive::TestUnitReady(DriveCommand& /*command*/) {
  // Everything TEST UNIT READY reports is decided by the gate.
}

void EmulatedDrive::Inquiry(DriveCommand& command) {
  const std::uint8_t flags = command.Byte(1);
  const std::uint8_t page = command.Byte(2);
  if ((flags & 0x02) != 0) return command.Fail(sense::kInvalidField);  // CmdDt is obsolete
  auto& reply = command.Reply();
  if ((flags & 0x01) != 0) {
    // Vital product data: only the list of supported pages (SPC-4 7.8.13).
    if (page != 0x00) return command.Fail(sense::kInvalidField);
    reply = {0x05, 0x00, 0x00, 0x01, 0x00};
    return;
  }
  if (page != 0x00 || (flags & 0xFC) != 0) return command.Fail(sense::kInvalidField);
  const bool extended =
      config_.extended.present && (command.Byte(5) & kExtendedInquiryControlMask) != 0;
  reply = extended ? ExtendedIdentification() : StandardInquiry();
  if (readiness_.blankInquiriesLeft > 0) {
    --readiness_.blankInquiriesLeft;
    std::fill(reply.begin() + 8, reply.begin() + 32, std::uint8_t{0});
  }
}

void EmulatedDrive::StartStopUnit(DriveCommand& command) {
  const std::uint8_t b4 = command.Byte(4);
  if ((command.Byte(1) & 0xFE) != 0 || (b4 & 0x0C) != 0) return command.Fail(sense::kInvalidField);
  const bool loadEject = (b4 & 0x02) != 0;
  const bool start = (b4 & 0x01) != 0;
  // A power condition other than 0 changes the power state only (MMC-5 6.39); nothing to model.
  if ((b4 >> 4) != 0) return;
  if (!loadEject) {
    readiness_.spinning = start;
    return;
  }
  if (!start) {
    if (tray_.Locked()) return command.Fail(sense::kRemovalPrevented);
    if (!tray_.open && medium_.present) medium_.pendingEvent = kEventEjectRequest;
    tray_.open = true;
    readiness_.spinning = false;
    return;
  }
  if (tray_.open) {
    tray_.open = false;
    if (medium_.present) {
      medium_.pendingEvent = kEventNewMedia;
      StartNotReady(config_.readiness.loadNotReadyPolls, config_.readiness.loadNotReadyMs);
    }
  }
  readiness_.spinning = true;
}

void EmulatedDrive::PreventAllow(DriveCommand& command) {
  const std::uint8_t b4 = command.Byte(4);
  if ((b4 & 0xFC) != 0) return command.Fail(sense::kInvalidField);
  const bool prevent = (b4 & 0x01) != 0;
  if ((b4 & 0x02) != 0) {
    tray_.persistentPrevent = prevent;
  } else {
    tray_.prevent = prevent;
  }
}

std::uint8_t EmulatedDrive::ReadCapabilities() const {
  if (config_.capabilities.readCapabilities) return *config_.capabilities.readCapabilities;
  std::uint8_t caps = 0x03;  // CD-R and CD-RW media are read by every drive we emulate
  for (std::uint16_t profile : config_.capabilities.profiles) {
    if (profile >= 0x10 && profile <= 0x2F) caps |= 0x08;                     // DVD-ROM read
    if (profile == 0x11 || profile == 0x14 || profile == 0x15) caps |= 0x10;  // DVD-R read
    if (profile == 0x12) caps |= 0x20;                                        // DVD-RAM read
  }
  return caps;
}

std::uint8_t EmulatedDrive::WriteCapabilities() const {
  if (config_.capabilities.writeCapabilities) return *config_.capabilities.writeCapabilities;
  std::uint8_t caps = 0;
  for (std::uint16_t profile : config_.capabilities.profiles) {
    if (profile == 0x09) caps |= 0x01;                     // CD-R write
    if (profile == 0x0A) caps |= 0x02;                     // CD-RW write
    if (profile == 0x11 || profile == 0x15) caps |= 0x10;  // DVD-R write
    if (profile == 0x12) caps |= 0x20;                     // DVD-RAM write
  }
  return caps;
}

void EmulatedDrive::GetConfiguration(DriveCommand& command) {
  const std::uint8_t requestType = command.Byte(1) & 0x03;
  if (requestType == 3 || (command.Byte(1) & 0xFC) != 0) return command.Fail(sense::kInvalidField);
  const std::uint16_t start = static_cast<std::uint16_t>(command.Field(2, 2));
  const auto& profiles = config_.capabilities.profiles;
  const bool mediumReady = medium_.present && !tray_.open;
  const std::uint16_t current = mediumReady && !profiles.empty() ? profiles.front() : 0;

  data::reply::Configuration configuration;
  configuration.currentProfile = current;
  auto wanted = [&](std::uint16_t code) {
    return requestType == 2 ? code == start : code >= start;
  };
  if (wanted(kFeatureProfileList)) {
    // Profile List (MMC-5 5.3.1): version 0, persistent, current.
    data::reply::Feature feature{kFeatureProfileList, 0x03, {}};
    for (const std::uint16_t profile : profiles) {
      feature.data.insert(feature.data.end(),
                          {static_cast<std::uint8_t>(profile >> 8),
                           static_cast<std::uint8_t>(profile), profile == current ? std::uint8_t{1} : std::uint8_t{0}, 0});
    }
    configuration.features.push_back(std::move(feature));
  }
  if (wanted(kFeatureCore)) {
    // Core (MMC-5 5.3.2): version 2, persistent, current; physical interface ATAPI (2), DBE.
    configuration.features.push_back({kFeatureCore, 0x0B, {0, 0, 0, 2, 0x01, 0, 0, 0}});
  }
  if (wanted(kFeatureRemovableMedium)) {
    // Removable Medium (MMC-5 5.3.4): loading mechanism in bits 7-5, eject, lock.
    const auto mechanism = static_cast<std::uint8_t>(
        (static_cast<std::uint8_t>(config_.capabilities.loading) << 5) | 0x08 | 0x01);
    configuration.features.push_back({kFeatureRemovableMedium, 0x03, {mechanism, 0, 0, 0}});
  }
  command.Reply() = data::reply::EncodeConfiguration(configuration);
}

void EmulatedDrive::GetEventStatus(DriveCommand& command) {
  // Only polled operation is supported, as on most ATAPI drives (MMC-5 6.6).
  if ((command.Byte(1) & 0x01) == 0) return command.Fail(sense::kInvalidField);
  auto& reply = command.Reply();
  if ((command.Byte(4) & kMediaClassBit) == 0) {
    reply = {0x00, 0x02, 0x80, kMediaClassBit};  // no event available for the asked classes
    return;
  }
  const auto bytes = data::reply::EncodeMediaEventStatus(
      {medium_.pendingEvent, tray_.open, medium_.present});
  reply.assign(bytes.begin(), bytes.end());
  medium_.pendingEvent = 0;
}

void EmulatedDrive::ReadDiscInformation(DriveCommand& command) {
  if ((command.Byte(1) & 0x07) != 0) return command.Fail(sense::kInvalidField);
  auto& reply = command.Reply();
  reply.assign(34, 0);
  WriteBe(reply, 0, 2, 32);
  reply[2] = 0x0E;  // complete disc, complete last session
  reply[3] = 1;     // first track
  reply[4] = 1;     // sessions
  reply[5] = 1;     // first track in last session
  reply[6] = 1;     // last track in last session
  reply[7] = medium_.backgroundFormat & 0x03;
}

void EmulatedDrive::ModeSense10(DriveCommand& command) {
  if ((command.Byte(1) & 0xE7) != 0) return command.Fail(sense::kInvalidField);
  const std::uint8_t pageControl = command.Byte(2) >> 6;
  const std::uint8_t page = command.Byte(2) & 0x3F;
  if (pageControl == 3) return command.Fail(sense::kSavingNotSupported);
  if (page != kPageCapabilities && page != kPageAll) return command.Fail(sense::kInvalidField);

  // Header (no block descriptors, as MMC drives report) and the capabilities page, MMC-3 6.3.11.
  auto& reply = command.Reply();
  reply.assign(8 + 2 + kCapabilitiesPageLength, 0);
  WriteBe(reply, 0, 2, static_cast<std::uint32_t>(reply.size() - 2));
  reply[8] = kPageCapabilities;
  reply[9] = kCapabilitiesPageLength;
  if (pageControl == 1) return;  // changeable values: none
  reply[10] = ReadCapabilities();
  reply[11] = WriteCapabilities();
  reply[12] = 0x71;  // audio play, composite, digital ports, multi-session
  reply[13] = 0x7F;  // CD-DA commands and accurate stream, R-W, C2 pointers, ISRC, UPC, barcode
  reply[14] =
      static_cast<std::uint8_t>((static_cast<std::uint8_t>(config_.capabilities.loading) << 5) |
                                0x08 | (tray_.Locked() ? 0x02 : 0x00) | 0x01);
  reply[15] = 0x03;               // separate volume and channel mute
  WriteBe(reply, 18, 2, 0x0100);  // volume levels
  WriteBe(reply, 20, 2, 0x0800);  // buffer size in KiB
}

void EmulatedDrive::CloseTrackSession(DriveCommand& command) {
  if ((command.Byte(1) & 0xFE) != 0 || (command.Byte(2) & 0xF8) != 0) {
    return command.Fail(sense::kInvalidField);
  }
  // Close function 0 stops a running background format (MMC-5 6.3.3.1).
  if ((command.Byte(2) & 0x07) == 0 && medium_.backgroundFormat == 2) medium_.backgroundFormat = 1;
}

void EmulatedDrive::ReadBuffer(DriveCommand& command) {
  const std::uint8_t mode = command.Byte(1) & 0x1F;
  const std::uint8_t bufferId = command.Byte(2);
  const std::uint32_t offset = command.Field(3, 3);
  const std::uint32_t length = command.Length();
  if ((command.Byte(1) & 0xE0) != 0 || (mode != 1 && mode != 2)) {
    return command.Fail(sense::kInvalidField);
  }
  const std::vector<std::uint8_t>* source = nullptr;
  if (bufferId == 0x01 && config_.capabilities.readBufferOneAccepted) source = &downloadBuffer;
  if (bufferId == 0xF0) source = &flash;
  if (source == nullptr) return command.Fail(sense::kInvalidField);
  if (std::uint64_t{offset} + length > source->size()) return command.Fail(sense::kInvalidField);
  // The flash leaves an enciphering drive in 128-byte units, each chained from the IV.
  const bool perUnit = bufferId == 0xF0 && Enciphered();
  if (perUnit && length % data::kVendorUnitBytes != 0) return command.Fail(sense::kInvalidField);
  auto& reply = command.Reply();
  reply.assign(source->begin() + offset, source->begin() + offset + length);
  if (perUnit) {
    for (std::size_t at = 0; at < reply.size(); at += data::kVendorUnitBytes) {
      EncipherUnit(std::span<std::uint8_t>(reply).subspan(at, data::kVendorUnitBytes));
    }
  }
}

}  // namespace zerdix::sim
