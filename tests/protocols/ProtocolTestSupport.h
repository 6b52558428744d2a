// SPDX-License-Identifier: MIT
#pragma once

// A small bench for the download protocols: one emulated drive on a simulated PC, AtapiDevice
// scanned and opened on it, synthetic images, and readers of what the drive received.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "data/SyntheticImage.h"
#include "device/AtapiDevice.h"
#include "platform/ScsiPassThrough.h"
#include "sim/EmulatedDrive.h"
#include "sim/ScsiTarget.h"
#include "sim/SingleDrivePassThrough.h"
#include "tests/device/TransportTestSupport.h"

namespace zerdix::device::testing {

namespace dl = data::download;
namespace img = data::image;
using sim::EmulatedDrive;
using sim::EmulatedDriveConfig;
using sim::FaultRule;

// Flash chip keys with known directory rows (docs/PROFILES.md).
inline constexpr std::array<std::uint8_t, 4> kRow0Chip{0xDA, 0xC8, 0x00, 0x00};  // 314 bytes
inline constexpr std::array<std::uint8_t, 4> kRow2Chip{0xBF, 0xD6, 0x00, 0x01};  // 1,280 bytes
inline constexpr std::array<std::uint8_t, 4> kRow3Chip{0xBF, 0xB6, 0x00, 0x01};  // row 2's program
inline constexpr std::array<std::uint8_t, 4> kRow5Chip{0xBF, 0xD7, 0x00, 0x01};  // 1,926 bytes
inline constexpr std::array<std::uint8_t, 4> kNoProfileChip{0x00, 0x00, 0x00, 0x00};

inline constexpr std::uint8_t kOpWriteBuffer = dl::kOpcodeWriteBuffer;
inline constexpr std::uint32_t kChunk = 4096;
inline constexpr const char* kOldRevision = "1.00";
inline constexpr const char* kNewRevision = "2.00";

// A drive with the extended identification: flash chip `chip`, download flags `flags`, mode byte
// `mode` (0x81: enciphered).
inline EmulatedDriveConfig ExtendedDrive(std::array<std::uint8_t, 4> chip = kRow2Chip,
                                         std::uint8_t flags = 0, std::uint8_t mode = 0) {
  EmulatedDriveConfig config;
  config.identity.revision = kOldRevision;
  config.vendor.requireUnlock = true;  // as real drives: vendor commands only once unlocked
  config.extended.present = true;
  config.extended.chipId = chip;
  config.extended.downloadFlags = flags;
  config.extended.modeByte = mode;
  return config;
}

// A drive without the extended identification (its flash chip answers the chip-id command).
inline EmulatedDriveConfig PlainDrive(std::array<std::uint8_t, 4> chip = kRow2Chip) {
  EmulatedDriveConfig config;
  config.identity.revision = kOldRevision;
  config.vendor.requireUnlock = true;  // as real drives: vendor commands only once unlocked
  config.extended.chipId = chip;
  return config;
}

// A platform drive (O1 with the third platform code, R1 with the generated images' code) with a
// 2 MiB flash.
inline EmulatedDriveConfig PlatformDrive() {
  EmulatedDriveConfig config;
  config.identity.revision = kOldRevision;
  config.vendor.requireUnlock = true;
  config.flash.sizeBytes = 0x200000;
  config.download.platformCode = dl::kPlatformCodes[2];
  config.download.modeCode = img::kR1ModeCode;
  return config;
}

inline std::vector<std::uint8_t> MakeImage(img::SyntheticKind kind, std::size_t sizeBytes = 0,
                                           std::uint32_t seed = 7) {
  img::SyntheticImageSpec imageSpec;
  imageSpec.kind = kind;
  imageSpec.sizeBytes = sizeBytes;
  imageSpec.revision = kNewRevision;
  imageSpec.runningRevision = kOldRevision;
  imageSpec.seed = seed;
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_TRUE(img::MakeSyntheticImage(imageSpec, image, error)) << error;
  return image;
}

// One emulated drive, scanned and opened, its history cleared.
struct ProtocolBench {
  explicit ProtocolBench(EmulatedDriveConfig config, std::vector<FaultRule> faults = {})
      : drive(pc.AddDrive(std::move(config), std::move(faults))), device(pc.Scan()) {
    EXPECT_TRUE(device->OpenDrive(0));
    drive.ClearHistory();
  }

  // Flash bytes [address, address + length).
  [[nodiscard]] std::vector<std::uint8_t> Flash(std::size_t address, std::size_t length) const {
    return {drive.flash.begin() + static_cast<std::ptrdiff_t>(address),
            drive.flash.begin() + static_cast<std::ptrdiff_t>(address + length)};
  }
  [[nodiscard]] bool FlashHolds(std::size_t address, std::span<const std::uint8_t> bytes) const {
    return address + bytes.size() <= drive.flash.size() &&
           std::equal(bytes.begin(), bytes.end(),
                      drive.flash.begin() + static_cast<std::ptrdiff_t>(address));
  }
  // The revision the drive reports through INQUIRY after a reset.
  [[nodiscard]] std::string RevisionAfterReset() {
    drive.Reset();
    if (!device->Identify()) return {};
    return std::string(FieldText(device->CurrentIdentification().revision));
  }
  // Commands the drive received with `opcode` (and byte 1, if given), in order.
  [[nodiscard]] std::vector<sim::ReceivedCommand> Received(std::uint8_t opcode,
                                                                     int byte1 = -1) const {
    std::vector<sim::ReceivedCommand> found;
    for (const auto& command : drive.history()) {
      if (command.cdb[0] == opcode && (byte1 < 0 || command.cdb[1] == byte1)) {
        found.push_back(command);
      }
    }
    return found;
  }
  // The W1 commits (control 0x80 or 0xA0) the drive received.
  [[nodiscard]] std::vector<sim::ReceivedCommand> Commits() const {
    std::vector<sim::ReceivedCommand> found;
    for (const auto& command : Received(kOpWriteBuffer)) {
      if (command.cdb[9] == dl::kControlCommit || command.cdb[9] == dl::kControlCommitWithBoot) {
        found.push_back(command);
      }
    }
    return found;
  }

  SimPc pc;
  EmulatedDrive& drive;
  std::unique_ptr<AtapiDevice> device;
  StringLog log;
};

// One drive at "D:\\" behind a pass-through that keeps every request as it went on the wire,
// data-out bytes included, and hands it to `target` (an emulated drive, or a target that accepts
// everything).
class TapPassThrough {
 public:
  struct Sent {
    platform::Cdb cdb;
    std::uint8_t direction;
    std::uint32_t length;
    std::vector<std::uint8_t> data;  // data out
  };

  explicit TapPassThrough(sim::ScsiTarget& target)
      : passThrough_([this, &target](const platform::ScsiRequest& request) {
          Sent copy{request.cdb, request.direction, request.transferLength, {}};
          if (request.direction == platform::kDataOut) {
            const auto data = request.buffer.first(
                std::min<std::size_t>(request.buffer.size(), request.transferLength));
            copy.data.assign(data.begin(), data.end());
          }
          sent.push_back(std::move(copy));
          return target.Execute(request);
        }) {}

  std::vector<Sent> sent;

  [[nodiscard]] platform::ScsiPassThrough& System() { return passThrough_; }

  // The requests with `opcode`, in order.
  [[nodiscard]] std::vector<Sent> With(std::uint8_t opcode) const {
    std::vector<Sent> found;
    for (const Sent& request : sent) {
      if (request.cdb[0] == opcode) found.push_back(request);
    }
    return found;
  }

 private:
  sim::SingleDrivePassThrough passThrough_;
};

// A target that accepts every command and moves the data it is asked to.
class AcceptAll final : public sim::ScsiTarget {
 public:
  platform::ScsiOutcome Execute(const platform::ScsiRequest& request) override {
    platform::ScsiOutcome outcome;
    outcome.delivered = true;
    outcome.bytesTransferred = request.transferLength;
    return outcome;
  }
};

// An AtapiDevice opened on `target` through a tap.
struct TappedDrive {
  explicit TappedDrive(sim::ScsiTarget& target) : tap(target) {
    device = std::make_unique<AtapiDevice>(
        AtapiEnvironment{tap.System(), system, clock, platform::NoMessages()}, nullptr);
    EXPECT_TRUE(device->OpenDrive(0));
    tap.sent.clear();
  }
  sim::VirtualClock clock;
  sim::SimSystem system;
  TapPassThrough tap;
  std::unique_ptr<AtapiDevice> device;
};

inline std::uint32_t Field(const platform::Cdb& cdb, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | cdb[offset + i];
  return value;
}

}  // namespace zerdix::device::testing
