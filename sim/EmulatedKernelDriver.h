// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/KernelDriver.h"
#include "sim/ParallelFlashChipModel.h"
#include "sim/SimPciBus.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

inline constexpr std::size_t kIdeSlots = 8;  // 4 channels x master/slave
inline constexpr std::size_t kIdentifyBufferBytes = 520;

// One ATAPI drive on an IDE channel, with the parallel flash chip that holds its firmware.
struct IdeDriveConfig {
  std::string vendor = "ZX";
  std::string product = "DVD-ROM ZX-16";
  // The revision it reports when its firmware carries no INQUIRY record.
  std::string revision = "1.00";
  // Time from selecting the drive until its identification is complete.
  std::chrono::nanoseconds identifyDelay = std::chrono::milliseconds(20);
  // IDENTIFY PACKET DEVICE words 63 and 88: supported modes (low byte), selected mode (high byte,
  // one bit). A soft reset makes the drive fall back to PIO (no DMA mode selected).
  std::uint8_t multiwordSupported = 0x07;
  std::uint8_t multiwordSelected = 0x04;
  std::uint8_t ultraSupported = 0x1F;
  std::uint8_t ultraSelected = 0x00;
  ParallelChipConfig chip;
};

// A request that the driver answers "not done" (status 0, nothing carried out).
struct DriverFault {
  std::optional<MtkRequest> request;  // nullopt: every request
  int skip = 0;                       // matching requests that pass before the fault begins
  int busyCount = 0;                  // then this many answers "not done" ...
  bool never = false;                 // ... or every answer from then on
  int seen = 0;
  int injected = 0;
};

struct KernelDriverConfig {
  bool ntFamily = true;
  std::array<std::optional<IdeDriveConfig>, kIdeSlots> slots;
  // Time each request takes inside the driver (a slow driver answers late, not wrongly).
  std::chrono::nanoseconds requestLatency{0};
  std::vector<DriverFault> faults;
};

// The flash chip driver of the simulated PC: it owns the four IDE channels with their drives and
// answers the driver's requests the way the real driver reaches the hardware. It is strict: a
// request with the wrong length fails at the system level, flash requests before the drive was put
// into flash access are not done, the write request must fit the chip's kind, and on a board with
// the special IDE controller flash access works only while that channel's timing register holds
// the slow flash timing (0x0503 in the drive's half).
class EmulatedKernelDriver final : public KernelDriverChannel {
 public:
  // `loaded` says whether the system has loaded the driver (its service running, or the VxD file
  // present); the device cannot be opened before.
  EmulatedKernelDriver(KernelDriverConfig config, Clock& clock, SimPciBus& pci,
                       std::function<bool()> loaded);
  ~EmulatedKernelDriver() override;

  KernelDriverOpenResult Open(const std::string& deviceName, DriverAccess access) override;

  // Test inspection and control.
  [[nodiscard]] ParallelFlashChipModel* Chip(std::size_t slot);
  [[nodiscard]] const IdeDriveConfig* Drive(std::size_t slot) const;
  [[nodiscard]] std::string ReportedRevision(std::size_t slot) const;
  [[nodiscard]] std::uint64_t requests() const { return requests_; }
  [[nodiscard]] std::uint64_t Count(MtkRequest request) const;
  // The time requests and chip work have taken so far (request latency and chip busy times).
  [[nodiscard]] std::int64_t BusyNs() const { return busyNs_; }
  [[nodiscard]] std::vector<DriverFault>& faults() { return config_.faults; }
  [[nodiscard]] int cdromStops() const { return cdromStops_; }
  [[nodiscard]] bool InFlashAccess(std::size_t slot) const;
  [[nodiscard]] int openHandles() const { return openHandles_; }
  // Power comes back to the drive: it starts from its flash as after a reset.
  void RestorePower(std::size_t slot);
  // Every request code in the order received, when recording is on.
  bool recordCodes = false;
  [[nodiscard]] const std::vector<std::uint32_t>& codes() const { return codes_; }

 private:
  class Handle;
  struct DriveState {
    IdeDriveConfig config;
    std::optional<ParallelFlashChipModel> chip;
    bool inFlash = false;
    std::int64_t identifyStart = 0;  // ns of the clock
  };

  bool Serve(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
              std::span<std::uint8_t> transfer, std::uint32_t& returned, std::uint32_t& error);
  bool Faulted(MtkRequest request);
  DriveState* Current();
  bool FlashReady(DriveState*& drive);
  bool TimingAllowsFlash() const;
  void FillInquiry(std::size_t slot, std::span<std::uint8_t> out) const;

  KernelDriverConfig config_;
  Clock& clock_;
  SimPciBus& pci_;
  std::function<bool()> loaded_;
  std::array<std::optional<DriveState>, kIdeSlots> drives_;
  std::optional<std::size_t> currentSlot_;
  std::uint32_t pciAddressLatch_ = 0;
  std::uint64_t requests_ = 0;
  std::array<std::uint64_t, 17> counts_{};
  int cdromStops_ = 0;
  int openHandles_ = 0;
  std::vector<std::uint32_t> codes_;
  std::int64_t busyNs_ = 0;
  void Busy(std::int64_t ns);
};

}  // namespace zerdix::sim
