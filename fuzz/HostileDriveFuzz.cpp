// SPDX-License-Identifier: MIT
// A hostile drive behind the whole command set: the drive object's scan, identification and every
// operation that reads a reply (INQUIRY, extended identification with range records and key,
// sense, event status, configuration, mode page, settings, memory and handshake words), then the
// downloads, against a drive that answers every command from the input. Each command takes one
// byte that picks the outcome (not delivered, CHECK CONDITION with the next 14 bytes as sense, GOOD
// with a reply), and a GOOD data-in reply takes two bytes of length and that many bytes (at most
// what the host asked for, as a transport delivers). Once the input is used up the drive accepts
// every command and returns no data. Nothing may crash, read outside a buffer or overflow; waits
// run on the simulated clock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/ImageFormats.h"
#include "device/AtapiDevice.h"
#include "platform/MessagePump.h"
#include "platform/ScsiPassThrough.h"
#include "sim/SimSystem.h"
#include "sim/VirtualClock.h"

namespace {

namespace platform = zerdix::platform;

// The input, read from the front; empty once used up.
struct Replies {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  std::uint8_t Next() { return at < size ? data[at++] : 0; }
  [[nodiscard]] bool Empty() const { return at >= size; }
};

class HostileDevice final : public platform::ScsiDevice {
 public:
  explicit HostileDevice(Replies& replies) : replies_(replies) {}
  platform::ScsiOutcome Execute(const platform::ScsiRequest& request) override {
    platform::ScsiOutcome outcome;
    if (replies_.Empty()) {
      // Used up: the drive takes every command and returns nothing (so waits for readiness end
      // at once and the run goes on to its end).
      outcome.delivered = true;
      outcome.bytesTransferred = request.direction == platform::kDataIn ? 0 : request.transferLength;
      return outcome;
    }
    const std::uint8_t kind = replies_.Next();
    if (kind % 16 == 0) {
      outcome.timedOut = kind & 0x10;
      outcome.systemError = outcome.timedOut ? platform::kErrorSemTimeout : platform::kErrorIoDevice;
      return outcome;
    }
    outcome.delivered = true;
    if (kind % 16 == 1) {
      outcome.scsiStatus = platform::kStatusCheckCondition;
      for (std::size_t i = 0; i < 14; ++i) outcome.sense[i] = replies_.Next();
      return outcome;
    }
    if (request.direction == platform::kDataIn) {
      const std::size_t asked = std::min<std::size_t>(request.buffer.size(), request.transferLength);
      std::size_t length = (static_cast<std::size_t>(replies_.Next()) << 8) | replies_.Next();
      length = std::min(length, asked);
      for (std::size_t i = 0; i < length; ++i) request.buffer[i] = replies_.Next();
      outcome.bytesTransferred = static_cast<std::uint32_t>(length);
    } else {
      outcome.bytesTransferred = request.transferLength;
    }
    return outcome;
  }

 private:
  Replies& replies_;
};

class HostilePassThrough final : public platform::ScsiPassThrough {
 public:
  explicit HostilePassThrough(Replies& replies) : replies_(replies) {}
  std::optional<std::vector<std::string>> ListCdromRoots() override {
    return std::vector<std::string>{"D:\\"};
  }
  platform::AddressResult QueryScsiAddress(const std::string&) override {
    return {platform::AddressQuery::kFound, {1, 0, 0, 0}, 0};
  }
  platform::OpenResult OpenRoot(const std::string&) override {
    return {std::make_unique<HostileDevice>(replies_), 0};
  }
  platform::OpenResult OpenPath(const std::string&) override {
    return {std::make_unique<HostileDevice>(replies_), 0};
  }
  bool QueryStorageDescriptor(const std::string&,
                              std::span<std::uint8_t, platform::kStorageDescriptorBytes> buffer) override {
    for (auto& byte : buffer) byte = replies_.Next();
    return true;
  }

 private:
  Replies& replies_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace img = zerdix::data::image;
  Replies replies{data, size, 0};
  HostilePassThrough passThrough(replies);
  zerdix::sim::VirtualClock clock;
  zerdix::sim::SimSystem system;
  zerdix::device::AtapiDevice atapi(
      zerdix::device::AtapiEnvironment{passThrough, system, clock, platform::NoMessages()},
      zerdix::device::AtapiDevice::kExtendedRevisionMode);
  if (atapi.DriveCount() == 0 || !atapi.OpenDrive(0)) return 0;
  (void)atapi.DeviceEntry(0);
  (void)atapi.IdentifyUntilReady();
  (void)atapi.WaitReady(5);
  atapi.ClearUnitAttention();
  (void)atapi.IsMediumAbsent();
  (void)atapi.IsTrayOpen();
  (void)atapi.IsSlotLoading();
  (void)atapi.HasFeature(0x0003);
  (void)atapi.BackgroundFormatStatus();
  (void)atapi.DriveClass();
  (void)atapi.ReadRunningRevision();
  (void)atapi.ReadFlashChipIdBytes();
  (void)atapi.ReadExtendedVersion();
  (void)atapi.UpdateDriveAuth(atapi.ReadExtendedIdentification());
  (void)atapi.ReadSettings(0, 0);
  (void)atapi.ReadDriveMemory(0x100);
  (void)atapi.ReadPlatformWord();
  (void)atapi.RegisterHandshake();
  (void)atapi.UnlockVendorCommands(true);

  // One download, picked by the input's last byte, over an image of its protocol's form.
  const std::uint8_t pick = size > 0 ? data[size - 1] : 0;
  std::vector<std::uint8_t> image;
  switch (pick % 6) {
    case 0:
      image.assign(2 * img::kBankSize, 0x11);
      (void)atapi.DownloadW1(image, nullptr, false, {}, 4096, (pick & 0x80) != 0);
      break;
    case 1:
      image.assign(img::kTwoBankSize, 0x22);
      (void)atapi.DownloadF2(image);
      break;
    case 2:
      image.assign(img::kNarvHeaderSize + 2 * img::kNarvChunkSize + img::kNarvTrailerSize, 0x33);
      (void)atapi.DownloadNarv(image);
      break;
    case 3:
      image.assign(img::kO1FullImageSize, 0x44);
      (void)atapi.DownloadO1(image, (pick & 0x80) != 0, 4096);
      break;
    case 4:
      image.assign(img::kR1FullImageSize, 0x55);
      (void)atapi.DownloadR1(image, false, (pick & 0x80) != 0, 4096);
      break;
    default:
      image.assign(4 * img::kLegacyChunkSize, 0x66);
      (void)atapi.DownloadLegacy(image);
      break;
  }
  atapi.CloseDrive();
  return 0;
}
