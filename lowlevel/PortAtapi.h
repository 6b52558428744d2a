// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "platform/ScsiDevice.h"

namespace zerdix::lowlevel {

// Task-file registers at offsets from a channel's I/O base (ATA/ATAPI-6 7.1).
namespace taskfile {
inline constexpr std::uint16_t kData = 0;          // 16-bit
inline constexpr std::uint16_t kFeatures = 1;      // write; error register on read
inline constexpr std::uint16_t kInterruptReason = 2;
inline constexpr std::uint16_t kSectorNumber = 3;
inline constexpr std::uint16_t kByteCountLow = 4;
inline constexpr std::uint16_t kByteCountHigh = 5;
inline constexpr std::uint16_t kDriveSelect = 6;
inline constexpr std::uint16_t kCommand = 7;  // status on read

inline constexpr std::uint8_t kStatusBusy = 0x80;
inline constexpr std::uint8_t kStatusDataRequest = 0x08;
inline constexpr std::uint8_t kStatusError = 0x01;
inline constexpr std::uint8_t kReasonToHost = 0x02;  // interrupt reason I/O bit
inline constexpr std::uint8_t kReasonCommand = 0x01;  // interrupt reason C/D bit

inline constexpr std::uint8_t kSelectMaster = 0xA0;
inline constexpr std::uint8_t kSelectSlave = 0xB0;

inline constexpr std::uint8_t kCommandPacket = 0xA0;
inline constexpr std::uint8_t kCommandDeviceReset = 0x08;
// The signature a packet device leaves in the byte-count registers after a reset.
inline constexpr std::uint8_t kSignatureLow = 0x14;
inline constexpr std::uint8_t kSignatureHigh = 0xEB;
}  // namespace taskfile

// Direction of a port-level packet command's data.
inline constexpr std::uint8_t kPortDataOut = 0;
inline constexpr std::uint8_t kPortDataIn = 1;
inline constexpr std::uint8_t kPortNoData = 2;

// How the last port-level command ended.
struct PortCommandResult {
  std::uint8_t completion = 0;  // 0 no status, 1 good, 2 check condition with sense
  std::uint8_t senseKey = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  double elapsedSeconds = 0;
  std::uint32_t bytesMoved = 0;
  std::uint8_t timedOut = 0;
  platform::Cdb command{};
};

inline constexpr std::uint8_t kCompletionNone = 0;
inline constexpr std::uint8_t kCompletionGood = 1;
inline constexpr std::uint8_t kCompletionSense = 2;

// The command templates of the port-level path.
namespace portcdb {
inline constexpr platform::Cdb kInquiry{0x12, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 0, 0};
inline constexpr platform::Cdb kRequestSense{0x03, 0, 0, 0, 0x12, 0, 0, 0, 0, 0, 0, 0};
inline constexpr platform::Cdb kTestUnitReady{};
inline constexpr platform::Cdb kGetConfiguration{0x46, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr platform::Cdb kModeSense10{0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr platform::Cdb kUnlockLowLevelFlash{0xDF, 0x00, 0x0D, 0x00, 0x00, 0x11,
                                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}  // namespace portcdb

// The preserved area of the flash: bytes the engine reads first and writes back unchanged.
struct SkipArea {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  friend bool operator==(const SkipArea&, const SkipArea&) = default;
};

// The area a drive keeps its own data in, by drive type (JudgeDriveType) and, for type 0, by the
// image length.
[[nodiscard]] SkipArea SkipAreaFor(std::uint32_t imageLength, std::uint8_t driveType);

// ATAPI packet commands sent straight through the task-file registers, with the engine's port
// routines (EngineInByte and the others). Every wait polls the status, and while the device is
// not there yet it waits a short interval on the clock and keeps the message queue moving; no
// wait is without a limit.
class PortAtapi {
 public:
  // How long a wait sleeps between two status reads that found the device not ready.
  static constexpr std::chrono::microseconds kPollInterval{100};
  // The bound on waiting while a drive reports unit attention (06/xx/xx) again and again.
  static constexpr double kUnitAttentionLimitSeconds = 10.0;
  static constexpr std::chrono::milliseconds kUnitAttentionPause{10};

  PortAtapi(platform::Clock& clock, platform::MessagePump& pump);

  // Sends one packet command to the device at `base`/`select`. `buffer` is the data buffer (its
  // size is the capacity); `byteCount` goes into the byte-count registers. True on good status;
  // `result` tells how it ended. A command past the time limit resets the device; one ending in
  // error is followed by REQUEST SENSE.
  [[nodiscard]] bool SendPacketCommand(std::uint16_t base, std::uint8_t select,
                                       const platform::Cdb& command, PortCommandResult& result,
                                       std::span<std::uint8_t> buffer, std::uint32_t byteCount,
                                       std::uint8_t direction);
  // DEVICE RESET; true when the device then shows the packet signature.
  [[nodiscard]] bool ResetPortDevice(std::uint16_t base, std::uint8_t select);
  // Reset and INQUIRY: false when no packet device answers the reset. Otherwise true, with `text`
  // the 28 characters of vendor, product and revision, "ABNORMAL DEVICE" when the INQUIRY timed
  // out, or empty when it failed otherwise.
  [[nodiscard]] bool IdentifyPortDevice(std::uint16_t base, std::uint8_t select,
                                        std::string& text);

  // The drive the commands below go to.
  void SetCurrentDrive(std::uint16_t base, std::uint8_t select) {
    base_ = base;
    select_ = select;
  }
  // Commands on the current drive: reply in Reply(), outcome in Result(); true on good status.
  [[nodiscard]] bool TestUnitReady();
  // TEST UNIT READY until it no longer fails with unit attention, for at most
  // kUnitAttentionLimitSeconds.
  [[nodiscard]] bool WaitUnitReady();
  // TEST UNIT READY until the drive is neither becoming ready (02/04) nor in unit attention; false
  // when `limitSeconds` (above 0) passed first.
  [[nodiscard]] bool ClearUnitAttention(double limitSeconds, std::chrono::milliseconds pause);
  [[nodiscard]] bool UnlockLowLevelFlash();
  [[nodiscard]] bool GetConfiguration(std::uint8_t requestType, std::uint16_t startingFeature,
                                      std::uint16_t allocation, std::uint8_t control);
  [[nodiscard]] bool HasFeature(std::uint16_t feature);
  [[nodiscard]] bool ModeSense10(bool disableBlockDescriptors, std::uint8_t pageControl,
                                 std::uint8_t page, std::uint8_t control,
                                 std::uint16_t allocation);
  // The drive type that chooses the preserved area (see SkipAreaFor).
  [[nodiscard]] std::uint8_t JudgeDriveType();

  [[nodiscard]] double TimeoutSeconds() const { return timeoutSeconds_; }
  void SetTimeoutSeconds(double seconds) { timeoutSeconds_ = seconds; }
  [[nodiscard]] const PortCommandResult& Result() const { return result_; }
  [[nodiscard]] std::span<const std::uint8_t> Reply() const { return reply_; }

  [[nodiscard]] platform::Clock& clock() { return clock_; }
  [[nodiscard]] platform::MessagePump& pump() { return pump_; }
  // Keeps the message queue moving and lets `interval` pass on the clock.
  void Pause(std::chrono::nanoseconds interval);

 private:
  [[nodiscard]] bool OnCurrent(const platform::Cdb& command, std::uint32_t byteCount,
                               std::uint8_t direction);
  [[nodiscard]] bool RequestSense(std::uint16_t base, std::uint8_t select,
                                  std::array<std::uint8_t, 18>& sense);
  [[nodiscard]] bool SenseIs(std::uint8_t key) const {
    return result_.completion == kCompletionSense && result_.senseKey == key;
  }

  platform::Clock& clock_;
  platform::MessagePump& pump_;
  double timeoutSeconds_ = 1.0;
  std::uint16_t base_ = 0;
  std::uint8_t select_ = taskfile::kSelectMaster;
  PortCommandResult result_;
  std::vector<std::uint8_t> reply_;
};

}  // namespace zerdix::lowlevel
