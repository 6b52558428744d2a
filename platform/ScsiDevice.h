// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zerdix::platform {

// A command descriptor block: always 12 bytes on the command path (MMC-5 packet commands).
using Cdb = std::array<std::uint8_t, 12>;

// Direction codes of every command; the values are those of the pass-through interface's
// SCSI_IOCTL_DATA_OUT, SCSI_IOCTL_DATA_IN and SCSI_IOCTL_DATA_UNSPECIFIED.
inline constexpr std::uint8_t kDataOut = 0;
inline constexpr std::uint8_t kDataIn = 1;
inline constexpr std::uint8_t kDataNone = 2;

// SCSI status bytes (SAM-5 5.3).
inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;

// System error codes a seam reports; the values are those of the Windows error space, which the
// command log and the owner's messages show.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorSemTimeout = 121;
// The device is held by another open handle (an exclusive open refused).
inline constexpr std::uint32_t kErrorBusy = 170;
inline constexpr std::uint32_t kErrorIoDevice = 1117;

// Room for sense data; 18 bytes of fixed-format sense are asked for (SPC-4 4.5.3).
inline constexpr std::size_t kSenseAreaBytes = 32;
inline constexpr std::uint8_t kSenseRequestBytes = 18;

// One command as handed to the transport.
struct ScsiRequest {
  Cdb cdb{};
  std::uint8_t direction = kDataNone;
  // The data buffer; empty stands for no buffer (a null pointer on the wire).
  std::span<std::uint8_t> buffer;
  // The transfer length the host announces; may be non-zero with no buffer.
  std::uint32_t transferLength = 0;
  std::uint32_t timeoutSeconds = 0;
  // Which data-out bytes are filler the host draws at random and the device ignores: one byte per
  // buffer byte, non-zero for filler; empty (or shorter than the buffer) for none beyond it. The
  // device never sees it; a recording keeps it, so that a replay compares what the device reads.
  std::span<const std::uint8_t> dataOutFiller;
};

// What happened to one command, in layers: whether the transport delivered it at all, then the
// device's status and sense. `delivered` false means the system call failed (systemError tells
// why, timedOut marks a time-out); the status and sense are then meaningless.
struct ScsiOutcome {
  bool delivered = false;
  std::uint8_t scsiStatus = kStatusGood;
  std::array<std::uint8_t, kSenseAreaBytes> sense{};
  std::uint32_t bytesTransferred = 0;
  std::uint32_t systemError = 0;
  bool timedOut = false;
};

// Sense key, additional sense code and qualifier, decoded once from fixed-format sense data.
struct SenseTriple {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  friend bool operator==(const SenseTriple&, const SenseTriple&) = default;
};

// Sense values drives report (SPC-4 annex D, MMC-5 annex F).
namespace sense {
inline constexpr SenseTriple kNone{0x0, 0x00, 0x00};
inline constexpr SenseTriple kBecomingReady{0x2, 0x04, 0x01};
inline constexpr SenseTriple kNoMediumTrayClosed{0x2, 0x3A, 0x01};
inline constexpr SenseTriple kNoMediumTrayOpen{0x2, 0x3A, 0x02};
inline constexpr SenseTriple kInvalidOpcode{0x5, 0x20, 0x00};
inline constexpr SenseTriple kAddressOutOfRange{0x5, 0x21, 0x00};
inline constexpr SenseTriple kInvalidField{0x5, 0x24, 0x00};
inline constexpr SenseTriple kInvalidParameter{0x5, 0x26, 0x00};
inline constexpr SenseTriple kSequenceError{0x5, 0x2C, 0x00};
inline constexpr SenseTriple kSavingNotSupported{0x5, 0x39, 0x00};
inline constexpr SenseTriple kRemovalPrevented{0x5, 0x53, 0x02};
inline constexpr SenseTriple kPowerOnReset{0x6, 0x29, 0x00};
inline constexpr SenseTriple kWriteError{0x3, 0x0C, 0x00};
inline constexpr SenseTriple kHardwareFailure{0x4, 0x44, 0x00};
// Sense keys and additional sense codes the host tests on their own.
inline constexpr std::uint8_t kKeyNotReady = kBecomingReady.key;
inline constexpr std::uint8_t kKeyUnitAttention = kPowerOnReset.key;
inline constexpr std::uint8_t kAscBecomingReady = kBecomingReady.asc;
inline constexpr std::uint8_t kAscMediumNotPresent = kNoMediumTrayClosed.asc;
}  // namespace sense

// Fixed-format sense (SPC-4 4.5.3): key in the low nibble of byte 2, ASC at 12, ASCQ at 13.
[[nodiscard]] constexpr SenseTriple DecodeSense(std::span<const std::uint8_t> sense) {
  if (sense.size() < 14) return {};
  return {static_cast<std::uint8_t>(sense[2] & 0x0F), sense[12], sense[13]};
}

// Response codes of fixed-format sense: current and deferred errors.
inline constexpr std::uint8_t kSenseCurrent = 0x70;
inline constexpr std::uint8_t kSenseDeferred = 0x71;
// Its additional length: bytes 8 to 17 follow.
inline constexpr std::uint8_t kFixedSenseAdditionalLength = 10;

// Fixed-format sense data for `triple` (the inverse of DecodeSense): response code at 0, key at 2,
// additional length at 7, ASC at 12, ASCQ at 13, every other byte 0.
[[nodiscard]] constexpr std::array<std::uint8_t, kSenseAreaBytes> EncodeSense(
    SenseTriple triple, std::uint8_t responseCode = kSenseCurrent) {
  std::array<std::uint8_t, kSenseAreaBytes> sense{};
  sense[0] = responseCode;
  sense[2] = static_cast<std::uint8_t>(triple.key & 0x0F);
  sense[7] = kFixedSenseAdditionalLength;
  sense[12] = triple.asc;
  sense[13] = triple.ascq;
  return sense;
}

// One open drive on a pass-through transport. Closing is destroying the object.
class ScsiDevice {
 public:
  virtual ~ScsiDevice() = default;
  // Runs one command; never throws. The outcome says how far it got.
  [[nodiscard]] virtual ScsiOutcome Execute(const ScsiRequest& request) = 0;
};

}  // namespace zerdix::platform
