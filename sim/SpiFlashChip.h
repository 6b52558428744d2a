// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace zerdix::sim {

// How a chip programs its array.
enum class SpiProgramMode : std::uint8_t {
  kPage,     // 02h page program, up to 256 bytes within one page
  kAaiByte,  // SST: 02h programs one byte; AFh auto-address-increment, one byte per step
  kAaiWord,  // SST: 02h programs one byte; ADh auto-address-increment, two bytes per step
};

// What a chip answers to one identification opcode: the address or dummy bytes it takes first,
// then the bytes it shifts out, repeated for as long as the host keeps clocking.
struct SpiIdReply {
  std::uint8_t addressBytes = 0;
  std::vector<std::uint8_t> bytes;
};

// Faults of a chip.
struct SpiChipFaults {
  bool absent = false;            // nothing on the bus: every byte reads FFh
  bool stuckBusy = false;         // from its first erase on, the status never leaves busy
  bool powerLossDuringErase = false;  // the chip dies halfway through its first erase
};

// One SPI flash chip, as its data sheet describes it.
struct SpiChipConfig {
  std::uint32_t sizeBytes = 512 * 1024;
  std::map<std::uint8_t, SpiIdReply> idReplies;  // by opcode (90h, ABh, 15h, 9Fh)
  SpiProgramMode programMode = SpiProgramMode::kPage;
  std::map<std::uint8_t, std::uint32_t> eraseOpcodes;  // opcode -> bytes erased (aligned block)
  std::vector<std::uint8_t> chipEraseOpcodes{0xC7, 0x60};
  bool enableWriteStatusOpcode = false;  // 50h (EWSR) opens the status register like 06h
  std::uint8_t protectionMask = 0x1C;    // the block-protect bits of the status register
  std::uint8_t statusAtPowerUp = 0x00;   // SST parts come up with every block protected
  std::uint8_t fill = 0xFF;              // contents at start
  std::vector<std::uint8_t> initialContents;  // the first bytes at start, over the fill
  // Busy times, in nanoseconds of the machine's clock.
  std::int64_t pageProgramNs = 1'500'000;
  std::int64_t byteProgramNs = 10'000;
  std::int64_t sectorEraseNs = 25'000'000;   // per 4 KiB
  std::int64_t blockEraseNs = 200'000'000;   // 32 or 64 KiB
  std::int64_t chipEraseNs = 1'000'000'000;
  std::int64_t writeStatusNs = 15'000'000;
  SpiChipFaults faults;
};

// A chip model configured like the chip of one row of the serial-flash table: the identification
// each maker's parts give, their erase opcodes, program mode and power-up protection.
[[nodiscard]] std::optional<SpiChipConfig> SpiChipForRow(std::size_t row);

// One transaction as the chip saw it (chip select low to high).
struct SpiTransaction {
  std::vector<std::uint8_t> sent;
  std::size_t received = 0;
  std::int64_t atNs = 0;
};

// An SPI NOR flash chip. Everything it does is what the data sheets say such a chip does:
// commands other than READ STATUS are ignored while it is busy; programming and erasing need the
// write-enable latch, which every completed program, erase or status write clears; programming can
// only turn bits from 1 to 0, and only an erase brings them back; a page program wraps within its
// 256-byte page; block-protect bits other than 0 protect the whole array (the engine only ever
// clears them). While an SST auto-increment sequence runs, only READ STATUS and WRITE DISABLE are
// taken.
class SpiFlashChip {
 public:
  SpiFlashChip(SpiChipConfig config, platform::Clock& clock);

  // One transaction: the host sends `sent`, then clocks `readCount` more bytes; the result is
  // what the chip shifted out during those.
  [[nodiscard]] std::vector<std::uint8_t> Transfer(std::span<const std::uint8_t> sent,
                                                   std::size_t readCount);

  std::vector<std::uint8_t> contents;
  [[nodiscard]] const SpiChipConfig& config() const { return config_; }
  [[nodiscard]] std::uint8_t Status() const;
  [[nodiscard]] bool PoweredOff() const { return dead_; }
  [[nodiscard]] const std::vector<SpiTransaction>& transactions() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Counts of what the chip did, for tests.
  int erases = 0;
  int programs = 0;
  int ignoredWhileBusy = 0;
  int refusedWithoutWriteEnable = 0;
  int refusedProtected = 0;
  bool keepLog = true;

 private:
  [[nodiscard]] bool Busy() const;
  void StartBusy(std::int64_t ns);
  void Program(std::uint32_t address, std::uint8_t value);
  void Erase(std::uint32_t address, std::uint32_t bytes, std::int64_t ns);
  [[nodiscard]] bool MayModify();
  [[nodiscard]] std::uint32_t Address(std::span<const std::uint8_t> stream) const;

  SpiChipConfig config_;
  platform::Clock& clock_;
  std::uint8_t protect_ = 0;
  bool writeEnabled_ = false;
  bool statusOpened_ = false;  // by EWSR, for the next command only
  bool autoIncrement_ = false;
  std::uint32_t autoAddress_ = 0;
  std::int64_t busyUntilNs_ = 0;
  bool dead_ = false;
  bool stuck_ = false;
  std::vector<SpiTransaction> log_;
};

}  // namespace zerdix::sim
