// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/ScsiDevice.h"
#include "sim/EmulatedDrive.h"
#include "sim/ScsiTarget.h"
#include "sim/SpiFlashChip.h"

namespace zerdix::sim {

// The vendor flash mode of the drive's controller: after the low-level unlock and the entry
// command, the task-file registers reach a register window whose bytes make up one SPI
// transaction with the flash chip.
struct FlashBridgeConfig {
  bool present = true;
  std::uint8_t kind = 0;  // 0: registers at 8800h, ready status 72h; 1: no offset, ready 73h
  bool requireUnlock = true;  // the entry is refused until the low-level unlock command came
  std::int64_t entryNs = 20'000'000;
  // Faults: the controller never enters flash mode; it enters but shows this status instead of
  // its ready status; it never becomes ready again after its first register access.
  bool refuseEntry = false;
  std::optional<std::uint8_t> entryStatus;
  bool neverReady = false;
  // Fault: register reads number `readStallFrom` (counted from 0 over the device's life) up to
  // `readStallFrom + readStallCount` leave the bridge busy, so those reads time out; the next
  // command finds the bridge ready again.
  std::uint64_t readStallFrom = 0;
  std::uint64_t readStallCount = 0;
};

// Register-level timing and faults of the packet device.
struct AtapiTimingConfig {
  std::int64_t packetAcceptNs = 2'000;    // PACKET until the device asks for the command bytes
  std::int64_t commandNs = 50'000;        // command bytes until the first data or the status
  std::int64_t resetNs = 5'000'000;       // DEVICE RESET until the signature shows
  std::uint32_t shortReplyBytes = 0;      // fault: data-in replies lose this many bytes at the end
};

struct AtapiPortDeviceConfig {
  AtapiTimingConfig timing;
  FlashBridgeConfig bridge;
};

// One packet device on an IDE channel, at the level of its task-file registers. Commands go to the
// emulated drive (its opcode table and gate decide everything about them); this class adds only
// what the registers show: BSY, DRQ and ERR, the interrupt reason, the byte-count limit the host
// offers and the blocks the data moves in, 16-bit data words, the reset signature, and the vendor
// flash mode with its bridge to the SPI chip.
class AtapiPortDevice {
 public:
  // `drive` answers the commands; `executor` (the drive or a fault decorator around it) runs them.
  AtapiPortDevice(AtapiPortDeviceConfig config, EmulatedDrive& drive, ScsiTarget& executor,
                  platform::Clock& clock, SpiFlashChip* chip);

  [[nodiscard]] std::uint8_t Read(std::uint16_t reg);
  void Write(std::uint16_t reg, std::uint8_t value);
  [[nodiscard]] std::uint16_t ReadData();
  void WriteData(std::uint16_t value);

  [[nodiscard]] bool InFlashMode() const { return flashMode_; }
  [[nodiscard]] bool LowLevelUnlocked() const { return lowLevelUnlocked_; }
  [[nodiscard]] int Resets() const { return resets_; }
  [[nodiscard]] int FlashModeEntries() const { return flashModeEntries_; }
  [[nodiscard]] const AtapiPortDeviceConfig& config() const { return config_; }
  [[nodiscard]] EmulatedDrive& drive() { return drive_; }

 private:
  enum class Phase : std::uint8_t { kIdle, kCommandBytes, kDataIn, kDataOut, kStuck };
  static constexpr std::size_t kWindowBytes = 1024;

  void Update();
  void Busy(std::int64_t ns, void (AtapiPortDevice::*then)());
  void AcceptPacket();
  void Execute();
  void RunCommand(std::span<std::uint8_t> buffer, std::uint8_t direction, std::uint32_t length);
  void NextInBlock();
  void NextOutBlock();
  void Complete(bool error);
  void FinishReset();
  void EnterFlashMode();
  void BridgeCommand(std::uint8_t command);
  [[nodiscard]] std::uint8_t StatusRegister();
  [[nodiscard]] std::uint32_t ByteLimit() const;

  void RestartFromFlash();

  AtapiPortDeviceConfig config_;
  EmulatedDrive& drive_;
  ScsiTarget& executor_;
  platform::Clock& clock_;
  SpiFlashChip* chip_;

  // Registers as last written by the host (offsets 1-6).
  std::array<std::uint8_t, 8> written_{};
  std::uint8_t error_ = 0;
  std::uint8_t reason_ = 0;
  std::uint8_t byteLow_ = 0;
  std::uint8_t byteHigh_ = 0;
  std::uint8_t status_ = 0x50;
  Phase phase_ = Phase::kIdle;
  std::int64_t busyUntilNs_ = 0;
  void (AtapiPortDevice::*pending_)() = nullptr;

  Cdb cdb_{};
  std::size_t cdbBytes_ = 0;
  std::vector<std::uint8_t> data_;
  std::size_t dataPos_ = 0;
  std::size_t blockEnd_ = 0;
  std::uint32_t expected_ = 0;
  std::array<std::uint8_t, 18> lastSense_{};
  void SetLastSense(platform::SenseTriple triple);

  bool lowLevelUnlocked_ = false;
  bool flashMode_ = false;
  bool bridgeBroken_ = false;
  bool bridgeStalled_ = false;
  std::uint64_t registerReads_ = 0;
  std::uint8_t sectorRead_ = 0;  // the bridge's register value read back through offset 3
  std::array<std::uint8_t, kWindowBytes> window_{};
  std::uint16_t writeCount_ = 0;
  std::uint16_t readCount_ = 0;
  int resets_ = 0;
  int flashModeEntries_ = 0;
};

}  // namespace zerdix::sim
