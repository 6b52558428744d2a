// SPDX-License-Identifier: MIT
// The SPI side of the serial-flash engine. Through the bridge, registers 0, 1, 2, ... hold the
// bytes of one SPI transaction: the bytes sent first, the bytes received after them. Every chip
// command that changes the array is preceded by WRITE ENABLE (06h) and followed by a status wait,
// as the SPI flash data sheets require.
#include <algorithm>
#include <chrono>

#include "lowlevel/SerialDriver.h"
#include "services/HiTimer.h"
#include "services/Sha256.h"

namespace zerdix::lowlevel {
namespace {

namespace tf = taskfile;

// Bridge and status waits both give up after 3 s of the HiTimer.
constexpr double kBridgeLimitSeconds = 3.0;
constexpr double kStatusLimitSeconds = 3.0;
// The first check is made without pausing; later ones are spaced by this interval.
constexpr std::chrono::microseconds kBridgePollInterval{10};
// Chips of exactly this length are erased sector by sector, so the preserved area can be spared,
// and use word auto-increment when programmed by AAI.
constexpr std::uint32_t kTwoMiB = 0x200000;
// Status register bit 0 is the busy flag; bit 1 is the write-enable latch.
constexpr std::uint8_t kStatusBusyBit = 0x01;
constexpr std::uint8_t kStatusWriteEnabled = 0x02;

// Command bytes.
constexpr std::uint8_t kOpWriteEnable = 0x06;
constexpr std::uint8_t kOpWriteDisable = 0x04;
constexpr std::uint8_t kOpReadStatus = 0x05;
constexpr std::uint8_t kOpWriteStatus = 0x01;
constexpr std::uint8_t kOpEnableWriteStatus = 0x50;
constexpr std::uint8_t kOpRead = 0x03;
constexpr std::uint8_t kOpFastRead = 0x0B;
constexpr std::uint8_t kOpPageProgram = 0x02;
// SST auto-address-increment program, byte and word forms.
constexpr std::uint8_t kOpAaiByte = 0xAF;
constexpr std::uint8_t kOpAaiWord = 0xAD;
// Block erase (D8h) is used with each chip's sector size as the step; the 4 KiB sector erase (20h)
// steps by 4 KiB.
constexpr std::uint8_t kOpBlockErase = 0xD8;
constexpr std::uint8_t kOpSectorErase4K = 0x20;
constexpr std::uint8_t kOpChipErase = 0xC7;

// True only for the SST manufacturer byte with the given device byte.
bool IsChip(const SerialFlashChip& chip, std::uint8_t device) {
  return chip.manufacturerId == 0xBF && chip.deviceId == device;
}

// Truncates a register number or port address to 16 bits.
std::uint16_t Reg(std::uint32_t n) { return static_cast<std::uint16_t>(n); }

}  // namespace

// ---- bridge registers ----

bool TSerialDriver::WaitBridgeReady() {
  // The status port is compared with the value CheckFlashType recorded. The first read saves
  // starting a timer when the bridge is already idle.
  const auto status = static_cast<std::uint16_t>(ioBase_ + tf::kCommand);
  if (EngineInByte(status) == readyStatus_) return true;
  services::HiTimer timer(atapi_.clock(), atapi_.pump());
  timer.Start(true);
  for (;;) {
    Pause(kBridgePollInterval);
    if (EngineInByte(status) == readyStatus_) return true;
    if (timer.Lap() >= kBridgeLimitSeconds) return false;
  }
}

bool TSerialDriver::WriteRegisterKind0(std::uint16_t reg, std::uint8_t value) {
  // The register index plus 0x8800 forms the bridge address. For example, register 4 gives 0x8804,
  // written as 0x88 to byte-count-high and then 0x04 to byte-count-low.
  const auto address = static_cast<std::uint16_t>(reg + 0x8800);
  SelectDrive();
  EngineOutByte(Reg(ioBase_ + tf::kByteCountHigh), static_cast<std::uint8_t>(address >> 8));
  EngineOutByte(Reg(ioBase_ + tf::kByteCountLow), static_cast<std::uint8_t>(address & 0xFF));
  EngineOutByte(Reg(ioBase_ + tf::kSectorNumber), value);
  // Command 1 writes the sector-number value to the addressed register; command 0 in the read path
  // fetches it.
  EngineOutByte(Reg(ioBase_ + tf::kCommand), 1);
  return WaitBridgeReady();
}

bool TSerialDriver::ReadRegisterKind0(std::uint16_t reg, std::uint8_t& value) {
  const auto address = static_cast<std::uint16_t>(reg + 0x8800);
  SelectDrive();
  EngineOutByte(Reg(ioBase_ + tf::kByteCountHigh), static_cast<std::uint8_t>(address >> 8));
  EngineOutByte(Reg(ioBase_ + tf::kByteCountLow), static_cast<std::uint8_t>(address & 0xFF));
  EngineOutByte(Reg(ioBase_ + tf::kCommand), 0);
  if (!WaitBridgeReady()) return false;
  // The value is read from the sector-number register only after the bridge reports ready; a
  // timeout leaves `value` untouched.
  value = EngineInByte(Reg(ioBase_ + tf::kSectorNumber));
  return true;
}

bool TSerialDriver::WriteRegisterKind1(std::uint16_t reg, std::uint8_t value) {
  SelectDrive();
  // Kind 1 uses the plain register index, low byte first.
  EngineOutByte(Reg(ioBase_ + tf::kByteCountLow), static_cast<std::uint8_t>(reg & 0xFF));
  EngineOutByte(Reg(ioBase_ + tf::kByteCountHigh), static_cast<std::uint8_t>(reg >> 8));
  EngineOutByte(Reg(ioBase_ + tf::kSectorNumber), value);
  EngineOutByte(Reg(ioBase_ + tf::kCommand), 1);
  return WaitBridgeReady();
}

bool TSerialDriver::ReadRegisterKind1(std::uint16_t reg, std::uint8_t& value) {
  SelectDrive();
  EngineOutByte(Reg(ioBase_ + tf::kByteCountLow), static_cast<std::uint8_t>(reg & 0xFF));
  EngineOutByte(Reg(ioBase_ + tf::kByteCountHigh), static_cast<std::uint8_t>(reg >> 8));
  EngineOutByte(Reg(ioBase_ + tf::kCommand), 0);
  if (!WaitBridgeReady()) return false;
  value = EngineInByte(Reg(ioBase_ + tf::kSectorNumber));
  return true;
}

bool TSerialDriver::WriteBridgeRegister(std::uint16_t reg, std::uint8_t value) {
  // Fails without touching ports before CheckFlashType chose a register kind.
  return writeRegister_ != nullptr && (this->*writeRegister_)(reg, value);
}

std::uint8_t TSerialDriver::ReadBridgeRegister(std::uint16_t reg) {
  std::uint8_t value = 0xFF;
  // A timed-out read becomes 0xFF, indistinguishable from a real 0xFF; callers that must tell them
  // apart use the checked read.
  if (!ReadBridgeRegisterChecked(reg, value)) return 0xFF;
  return value;
}

bool TSerialDriver::ReadBridgeRegisterChecked(std::uint16_t reg, std::uint8_t& value) {
  return readRegister_ != nullptr && (this->*readRegister_)(reg, value);
}

// writeCount is the number of bytes sent from registers 0, 1, ...; readCount is the number
// received after them. Command 4 loads both counts. For read 0x0105 and write 4, kind 0 puts 0x04,
// 0x00 into features and interrupt reason and 0x05, 0x01 into byte count low and high; kind 1 puts
// 0x00, 0x04 and 0x01, 0x05.
bool TSerialDriver::SetTransfer(std::uint16_t readCount, std::uint16_t writeCount) {
  const auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  const auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  SelectDrive();
  if (bridgeKind_ == 1) {
    EngineOutByte(Reg(ioBase_ + tf::kFeatures), hi(writeCount));
    EngineOutByte(Reg(ioBase_ + tf::kInterruptReason), lo(writeCount));
    EngineOutByte(Reg(ioBase_ + tf::kByteCountLow), hi(readCount));
    EngineOutByte(Reg(ioBase_ + tf::kByteCountHigh), lo(readCount));
  } else {
    EngineOutByte(Reg(ioBase_ + tf::kFeatures), lo(writeCount));
    EngineOutByte(Reg(ioBase_ + tf::kInterruptReason), hi(writeCount));
    EngineOutByte(Reg(ioBase_ + tf::kSectorNumber), 0);
    EngineOutByte(Reg(ioBase_ + tf::kByteCountLow), lo(readCount));
    EngineOutByte(Reg(ioBase_ + tf::kByteCountHigh), hi(readCount));
  }
  EngineOutByte(Reg(ioBase_ + tf::kCommand), 4);
  return WaitBridgeReady();
}

bool TSerialDriver::StartTransfer() {
  SelectDrive();
  // Command 5 runs the transaction that SetTransfer described.
  EngineOutByte(Reg(ioBase_ + tf::kCommand), 5);
  return WaitBridgeReady();
}

// ---- SPI command buffer ----

bool TSerialDriver::PrepareSpiCommand(SpiOp op) {
  // Copies the opcode bytes and zeroes commandRegisters_, so SendSpiCommand writes each byte to
  // register 0. An empty list sets the count to 0, so nothing is sent.
  auto set = [&](std::initializer_list<std::uint8_t> bytes) {
    commandCount_ = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), commandBytes_.begin());
    commandRegisters_ = {};
    return true;
  };
  using F = SpiFamily;
  // Returns true with a new command, true with the buffer left as it was (Atmel sector erase), or
  // false when the family has no such command; a false stops the caller's && chain before anything
  // is sent.
  switch (op) {
    case SpiOp::kSectorErase:
      switch (family_) {
        case F::kMacronix: return set({kOpSectorErase4K});
        case F::kGeneric:
        case F::kSst:
        case F::kWinbond:
        case F::kSpansion: return set({kOpBlockErase});
        case F::kAtmel: return true;
        case F::kPmc: return false;
      }
      return false;
    case SpiOp::kChipErase:
      switch (family_) {
        case F::kSst: return set({0x60});
        case F::kAtmel: return set({0x62});
        case F::kGeneric:
        case F::kWinbond:
        case F::kSpansion:
        case F::kMacronix: return set({kOpChipErase});
        case F::kPmc: return false;
      }
      return false;
    case SpiOp::kEnableWriteStatus:
      switch (family_) {
        // The generic family has no enable-write-status byte, so the buffer is emptied and
        // SendSpiCommand sends nothing.
        case F::kGeneric: return set({});
        case F::kSst:
        case F::kAtmel: return set({kOpEnableWriteStatus});
        case F::kWinbond:
        case F::kSpansion:
        case F::kPmc:
        case F::kMacronix: return false;
      }
      return false;
    case SpiOp::kWriteStatusEnableSst: return set({kOpEnableWriteStatus});
    case SpiOp::kWriteEnable: return set({kOpWriteEnable});
    case SpiOp::kWriteDisable: return set({kOpWriteDisable});
    case SpiOp::kReadStatus: return set({kOpReadStatus});
    case SpiOp::kWriteStatus: return set({kOpWriteStatus});
    case SpiOp::kRead: return set({kOpRead});
    case SpiOp::kFastRead:
      // Chip 0x8D gets two command bytes for FAST READ.
      if (IsChip(chip_, 0x8D)) return set({0x00, kOpFastRead});
      return set({kOpFastRead});
    case SpiOp::kPageProgram:
      // SST and Atmel are programmed through the auto-increment byte opcode even when a page
      // program is asked for.
      return family_ == F::kSst || family_ == F::kAtmel ? set({kOpAaiByte}) : set({kOpPageProgram});
    case SpiOp::kAutoIncrementProgram:
      return IsChip(chip_, 0x8D) ? set({kOpAaiWord}) : set({kOpAaiByte});
    case SpiOp::kAutoIncrementWord: return set({kOpAaiWord});
  }
  return false;
}

bool TSerialDriver::SendSpiCommand() {
  // Stops at the first register write that fails, so a partly loaded command is never started.
  for (std::size_t i = 0; i < commandCount_; ++i) {
    if (!WriteBridgeRegister(Reg(commandRegisters_[i]), commandBytes_[i])) return false;
  }
  return true;
}

// The command bytes must be in the registers before the counts are set and the transfer is
// started; the chain stops at the first failed step.
bool TSerialDriver::RunCommand(SpiOp op, std::uint16_t readCount, std::uint16_t writeCount) {
  return PrepareSpiCommand(op) && SendSpiCommand() && SetTransfer(readCount, writeCount) &&
         StartTransfer();
}

// One byte sent (the opcode), none read.
bool TSerialDriver::SpiWriteEnable() { return RunCommand(SpiOp::kWriteEnable, 0, 1); }
bool TSerialDriver::WriteDisable() { return RunCommand(SpiOp::kWriteDisable, 0, 1); }

std::uint8_t TSerialDriver::ReadSpiStatus() {
  // On failure, 0xFF is returned. It has the busy bit set, so WaitSpiIdle keeps polling, and it
  // matches neither 0 nor 2 in WaitSpiStatus.
  if (!RunCommand(SpiOp::kReadStatus, 1, 1)) return 0xFF;
  return ReadBridgeRegister(1);
}

bool TSerialDriver::WaitSpiStatus(std::uint8_t value) {
  // The whole status byte must equal `value`: 0 means idle with nothing latched, 2 means only the
  // write-enable latch set. After 3 s the result is false, which every caller here discards.
  if (ReadSpiStatus() == value) return true;
  services::HiTimer timer(atapi_.clock(), atapi_.pump());
  timer.Start(true);
  for (;;) {
    Pause(PortAtapi::kPollInterval);
    if (ReadSpiStatus() == value) return true;
    if (timer.Lap() >= kStatusLimitSeconds) return false;
  }
}

// Waits for the busy bit to clear; bounded like every other status wait.
void TSerialDriver::WaitSpiIdle() {
  // Only the busy bit is tested. On timeout the method returns quietly and the caller goes on.
  if ((ReadSpiStatus() & kStatusBusyBit) == 0) return;
  services::HiTimer timer(atapi_.clock(), atapi_.pump());
  timer.Start(true);
  for (;;) {
    Pause(PortAtapi::kPollInterval);
    if ((ReadSpiStatus() & kStatusBusyBit) == 0) return;
    if (timer.Lap() >= kStatusLimitSeconds) return;
  }
}

bool TSerialDriver::WriteStatus(std::uint8_t value) {
  // The opcode goes in register 0 and the new status in register 1, so two bytes are sent.
  return PrepareSpiCommand(SpiOp::kWriteStatus) && SendSpiCommand() &&
         WriteBridgeRegister(1, value) && SetTransfer(0, 2) && StartTransfer();
}

std::uint8_t TSerialDriver::UnprotectSpiFlash(std::uint8_t value) {
  // SST first receives the enable-write-status opcode sent directly, others a WRITE ENABLE. The
  // status is then written after 1 ms and read back after 30 ms; the erase code discards the
  // returned value.
  if (family_ == SpiFamily::kSst) {
    (void)(WriteBridgeRegister(0, kOpEnableWriteStatus) && SetTransfer(0, 1) && StartTransfer());
  } else {
    (void)SpiWriteEnable();
  }
  Pause(std::chrono::milliseconds(1));
  (void)WriteStatus(value);
  Pause(std::chrono::milliseconds(30));
  return ReadSpiStatus();
}

bool TSerialDriver::WriteAddress(std::uint16_t firstRegister, std::uint32_t address) {
  // A 24-bit address is written big-endian into three registers. For example, 0x012345 at register
  // 1 gives registers 1, 2 and 3 the values 0x01, 0x23 and 0x45.
  return WriteBridgeRegister(firstRegister, static_cast<std::uint8_t>(address >> 16)) &&
         WriteBridgeRegister(Reg(firstRegister + 1u), static_cast<std::uint8_t>(address >> 8)) &&
         WriteBridgeRegister(Reg(firstRegister + 2u), static_cast<std::uint8_t>(address));
}

// ---- identification ----

bool TSerialDriver::IdentifySpiFlash() {
  (void)WriteDisable();
  // Each pass tries every identification opcode. Pass 1 sends the opcode and three zero bytes,
  // reads 5 bytes and takes the IDs from registers 4 and 5; pass 2 sends the opcode alone, reads 4
  // bytes and takes registers 1 and 3. The first pair found in the chip table wins.
  for (int pass = 1; pass <= 2; ++pass) {
    for (const std::uint8_t opcode : kSerialIdentificationOpcodes) {
      std::uint8_t manufacturer = 0xFF;
      std::uint8_t device = 0xFF;
      bool sent = WriteBridgeRegister(0, opcode);
      if (pass == 1) {
        sent = sent && WriteBridgeRegister(1, 0) && WriteBridgeRegister(2, 0) &&
               WriteBridgeRegister(3, 0) && SetTransfer(5, 4) && StartTransfer();
        if (sent) {
          manufacturer = ReadBridgeRegister(4);
          device = ReadBridgeRegister(5);
        }
      } else {
        sent = sent && SetTransfer(4, 1) && StartTransfer();
        if (sent) {
          manufacturer = ReadBridgeRegister(1);
          device = ReadBridgeRegister(3);
        }
      }
      // The family follows every attempt, so after a failed identification it reflects the last
      // one tried.
      family_ = SpiFamilyOf(manufacturer);
      if (const auto row = FindSerialFlashChip(manufacturer, device)) {
        chip_ = SerialFlashChips()[*row];
        // The record's size is replaced by its effective size, the length that ChipRecord() later
        // reports.
        chip_.sizeBytes = chip_.EffectiveSizeBytes();
        chipFound_ = true;
        // The chip's own size is the length the engine erases and programs.
        flashLength_ = chip_.sizeBytes;
        return true;
      }
    }
  }
  return false;
}

// ---- reading ----

bool TSerialDriver::ReadChip(std::uint32_t address, std::span<std::uint8_t> out, bool fast) {
  // Each chunk is sent as opcode plus three address bytes (4 sent), with count plus dummy bytes
  // received; the data start at register 4 + dummy. For example, a fast read of 256 bytes uses
  // SetTransfer(257, 4) and reads registers 5 to 260.
  const std::uint16_t dummy = fast ? 1 : 0;
  for (std::size_t done = 0; done < out.size(); done += chunkBytes_) {
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(chunkBytes_, out.size() - done));
    const auto at = static_cast<std::uint32_t>(address + done);
    if (!(PrepareSpiCommand(fast ? SpiOp::kFastRead : SpiOp::kRead) && SendSpiCommand() &&
          WriteAddress(1, at) && SetTransfer(static_cast<std::uint16_t>(count + dummy), 4) &&
          StartTransfer())) {
      return false;
    }
    // Every byte is a register read of its own; one that timed out has no value, and a copy with
    // a guessed byte in it is no copy.
    for (std::uint16_t i = 0; i < count; ++i) {
      if (!ReadBridgeRegisterChecked(static_cast<std::uint16_t>(4 + dummy + i), out[done + i])) {
        return false;
      }
    }
  }
  return true;
}

bool TSerialDriver::ReadChipTwice(std::uint32_t address, std::span<std::uint8_t> out) {
  // SST chips are read with FAST READ, all others with plain READ.
  const bool fast = family_ == SpiFamily::kSst;
  if (!ReadChip(address, out, fast)) return false;
  std::vector<std::uint8_t> second(out.size());
  if (!ReadChip(address, second, fast)) return false;
  // Two whole, equal reads count as the chip's contents; one differing byte fails the copy.
  return std::equal(out.begin(), out.end(), second.begin());
}

bool TSerialDriver::ReadSkipArea() {
  preservedChecksum_ = 0;
  preservedBuffer_.clear();
  if (preserved_.length == 0) return true;
  // Only whole chunks are kept. With 256-byte chunks, a 0x1080-byte area reads 16 chunks, or
  // 0x1000 bytes, from its start.
  const std::uint32_t chunks = preserved_.length / chunkBytes_;
  preservedBuffer_.assign(static_cast<std::size_t>(chunks) * chunkBytes_, 0);
  // These bytes are written back after the erase: they must be the chip's own.
  if (!ReadChipTwice(preserved_.start, preservedBuffer_)) {
    preservedBuffer_.clear();
    return false;
  }
  std::uint16_t sum = 0;
  // The 16-bit sum wraps, so it is the byte total modulo 65536.
  for (const std::uint8_t b : preservedBuffer_) sum = static_cast<std::uint16_t>(sum + b);
  preservedChecksum_ = sum;
  return true;
}

bool TSerialDriver::SaveBackup() {
  if (env_.files == nullptr) return false;
  // The whole chip length is read, not just the image's length.
  std::vector<std::uint8_t> contents(flashLength_);
  // Read twice and compared: a register read that failed, or a bridge that gives different bytes
  // for the same address, means there is no faithful copy to go back to.
  if (!ReadChipTwice(0, contents)) {
    if (env_.log) env_.log("PIO:BACKUP=UNREADABLE");
    return false;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "portio-backup-";
  // The name carries the manufacturer and device bytes in hex. For example, 0xEF and 0x14 give
  // "portio-backup-EF14.bin"; a second run on the same chip writes the same name.
  for (const std::uint8_t b : {chip_.manufacturerId, chip_.deviceId}) {
    name += kHex[b >> 4];
    name += kHex[b & 0x0F];
  }
  name += ".bin";
  backupPath_ = env_.files->Join(env_.backupFolder, name);
  if (!env_.files->WriteAll(backupPath_, contents)) {
    if (env_.log) env_.log("PIO:BACKUP=FAILED " + backupPath_);
    backupPath_.clear();
    return false;
  }
  if (env_.log) {
    env_.log("PIO:BACKUP=" + backupPath_ + " SHA-256=" + services::Sha256Hex(contents));
  }
  return true;
}

// ---- erase ----

bool TSerialDriver::EraseSpiFlash() {
  // Chips whose interface kind the engine does not erase are left as they are, and programming
  // goes on.
  if (!ErasedByEngine(chip_.interfaceKind)) return true;
  const std::uint32_t length = flashLength_;
  const bool twoMiB = length == kTwoMiB;
  // For example, a length of 0x200000 with a 0x10000 step gives 32 addresses: 0, 0x10000, ...
  // 0x1F0000.
  auto everySector = [&](std::uint32_t step) {
    std::vector<std::uint32_t> addresses;
    for (std::uint32_t a = 0; a < length; a += step) addresses.push_back(a);
    return addresses;
  };
  // Sector mode: every sector outside the preserved area (when `spare`), each with write enable,
  // the erase command and its address, and a wait for the chip to finish.
  auto sectorMode = [&](std::uint8_t opcode, std::span<const std::uint32_t> addresses,
                        bool spare) {
    // When sparing is off, the preserved area is cleared only for this loop. It is restored
    // afterwards because ProgramSpiFlash still writes the saved bytes back at its start.
    const SkipArea kept = preserved_;
    if (!spare) preserved_ = {};
    // A sector that starts inside the preserved area is spared; its bytes are written back anyway.
    for (const std::uint32_t a : addresses) {
      // Only the sector's start address is tested against the area.
      if (preserved_.length != 0 && a >= preserved_.start &&
          a < preserved_.start + preserved_.length) {
        continue;
      }
      (void)SpiWriteEnable();
      (void)WaitSpiStatus(kStatusWriteEnabled);
      (void)(WriteBridgeRegister(0, opcode) && WriteAddress(1, a) && SetTransfer(0, 4) &&
             StartTransfer());
      (void)WaitSpiStatus(0);
    }
    preserved_ = kept;
  };
  // The erase a 4 KiB-sector opcode leaves behind is 4 KiB, whatever the chip's larger blocks.
  auto stepFor = [&](std::uint8_t opcode) {
    // For example, a chip with 64 KiB sectors steps 4 KiB with 20h and 64 KiB with D8h.
    return opcode == kOpSectorErase4K ? std::min<std::uint32_t>(chip_.sectorSizeBytes, 0x1000)
                                      : chip_.sectorSizeBytes;
  };

  switch (family_) {
    case SpiFamily::kWinbond:
    case SpiFamily::kPmc: {
      // Winbond and PMC: the status register is written to 0 between idle waits, then a sector
      // walk runs for 2 MiB chips and a single chip erase for others.
      WaitSpiIdle();
      (void)SpiWriteEnable();
      (void)WriteStatus(0);
      WaitSpiIdle();
      if (twoMiB) {
        // The 2 MiB walk issues D8h at 0, 4 KiB, 8 KiB, 16 KiB and 32 KiB, then at every 64 KiB
        // boundary from 64 KiB on.
        std::vector<std::uint32_t> addresses{0, 0x1000, 0x2000, 0x4000, 0x8000};
        for (std::uint32_t a = 0x10000; a < length; a += 0x10000) addresses.push_back(a);
        sectorMode(kOpBlockErase, addresses, true);
      } else {
        (void)SpiWriteEnable();
        (void)WaitSpiStatus(kStatusWriteEnabled);
        (void)(WriteBridgeRegister(0, kOpChipErase) && SetTransfer(0, 1) && StartTransfer());
        (void)WaitSpiStatus(0);
      }
      return true;
    }
    case SpiFamily::kSst:
    case SpiFamily::kMacronix: {
      (void)UnprotectSpiFlash(0);
      // For 2 MiB, SST uses block erase and Macronix 4 KiB sector erase, both sparing the
      // preserved area.
      if (twoMiB) {
        const std::uint8_t opcode = family_ == SpiFamily::kSst ? kOpBlockErase : kOpSectorErase4K;
        sectorMode(opcode, everySector(stepFor(opcode)), true);
        return true;
      }
      // The family's enable-write-status command (the buffer keeps its last command when the
      // family has none), then write status 0.
      (void)PrepareSpiCommand(SpiOp::kEnableWriteStatus);
      (void)(SendSpiCommand() && SetTransfer(0, 1) && StartTransfer());
      (void)WriteStatus(0);
      (void)WaitSpiStatus(0);
      (void)SpiWriteEnable();
      // The 1 ms pause comes between WRITE ENABLE and the check for the latch.
      Pause(std::chrono::milliseconds(1));
      (void)WaitSpiStatus(kStatusWriteEnabled);
      (void)(PrepareSpiCommand(SpiOp::kChipErase) && SendSpiCommand() && SetTransfer(0, 1) &&
             StartTransfer());
      (void)WaitSpiStatus(0);
      return true;
    }
    case SpiFamily::kSpansion: {
      // Spansion skips the unprotect step: a sector walk at 2 MiB, a chip erase otherwise.
      if (twoMiB) {
        sectorMode(kOpBlockErase, everySector(stepFor(kOpBlockErase)), true);
        return true;
      }
      (void)SpiWriteEnable();
      Pause(std::chrono::milliseconds(1));
      (void)WaitSpiStatus(kStatusWriteEnabled);
      (void)(WriteBridgeRegister(0, kOpChipErase) && SetTransfer(0, 1) && StartTransfer());
      (void)WaitSpiStatus(0);
      return true;
    }
    case SpiFamily::kGeneric:
      (void)UnprotectSpiFlash(0);
      // Generic chips get every sector erased, the preserved one included; the preserved bytes
      // come back only through programming.
      sectorMode(kOpBlockErase, everySector(stepFor(kOpBlockErase)), false);
      return true;
    case SpiFamily::kAtmel:
      // Atmel returns false, so ProgramSpiFlash reports kSerialFlashEraseFailed after the backup
      // has been written.
      return false;
  }
  return false;
}

// ---- program ----

bool TSerialDriver::WordAutoIncrement() const {
  // Word mode is used for every 2 MiB chip and for SST devices 0x8D and 0x8E whatever their size.
  return flashLength_ == kTwoMiB || IsChip(chip_, 0x8D) || IsChip(chip_, 0x8E);
}

bool TSerialDriver::ProgramPage(std::uint32_t address, std::span<const std::uint8_t> data) {
  (void)SpiWriteEnable();
  (void)WaitSpiStatus(kStatusWriteEnabled);
  // One chunk is sent as one transaction: opcode in register 0, address in 1-3, data from register
  // 4. For a 256-byte chunk, 260 bytes are sent.
  bool sent = PrepareSpiCommand(SpiOp::kPageProgram) && SendSpiCommand() && WriteAddress(1, address);
  for (std::size_t i = 0; sent && i < data.size(); ++i) {
    sent = WriteBridgeRegister(static_cast<std::uint16_t>(4 + i), data[i]);
  }
  sent = sent && SetTransfer(0, static_cast<std::uint16_t>(data.size() + 4)) && StartTransfer();
  (void)WaitSpiStatus(0);
  // Failed sends skip the read-back; otherwise the chunk is read back with plain READ and must
  // match byte for byte.
  if (!sent) return false;
  return ReadChip(address, readBack_, false) &&
         std::equal(data.begin(), data.end(), readBack_.begin());
}

bool TSerialDriver::ProgramAutoIncrement(std::uint32_t address,
                                         std::span<const std::uint8_t> data) {
  (void)SpiWriteEnable();
  (void)WaitSpiStatus(kStatusWriteEnabled);
  // Auto-increment sends the address only once. Every later transaction carries the opcode and the
  // next one or two bytes.
  const bool word = WordAutoIncrement();
  bool sent = false;
  std::size_t index = 0;
  if (word) {
    sent = WriteBridgeRegister(0, kOpAaiWord) && WriteAddress(1, address) &&
           WriteBridgeRegister(4, data[0]) && WriteBridgeRegister(5, data[1]) &&
           SetTransfer(0, 6) && StartTransfer();
    index = 2;
    // For a 256-byte chunk in word mode, a 6-byte first transaction is followed by 127 three-byte
    // ones. Byte mode below uses a 5-byte first transaction and then 255 two-byte ones.
    for (; sent && index + 1 < data.size(); index += 2) {
      sent = WriteBridgeRegister(0, kOpAaiWord) && WriteBridgeRegister(1, data[index]) &&
             WriteBridgeRegister(2, data[index + 1]) && SetTransfer(0, 3) && StartTransfer();
    }
  } else {
    sent = PrepareSpiCommand(SpiOp::kAutoIncrementProgram) && SendSpiCommand() &&
           WriteAddress(1, address) && WriteBridgeRegister(4, data[0]) && SetTransfer(0, 5) &&
           StartTransfer();
    index = 1;
    for (; sent && index < data.size(); ++index) {
      sent = WriteBridgeRegister(0, kOpAaiByte) && WriteBridgeRegister(1, data[index]) &&
             SetTransfer(0, 2) && StartTransfer();
    }
  }
  (void)WriteDisable();
  (void)WaitSpiStatus(0);
  // WRITE DISABLE and the status wait run even after a failure, which ends the auto-increment
  // sequence.
  if (!sent) return false;
  // Read back with FAST READ: the data follow the address and one dummy byte.
  if (!(PrepareSpiCommand(SpiOp::kFastRead) && SendSpiCommand() && WriteAddress(1, address) &&
        SetTransfer(static_cast<std::uint16_t>(chunkBytes_ + 4), 4) && StartTransfer())) {
    return false;
  }
  // Registers start at 5: four command and address bytes plus one dummy byte. A failed register
  // read leaves 0xFF, which shows up as a mismatch.
  for (std::uint32_t i = 0; i < chunkBytes_; ++i) {
    readBack_[i] = ReadBridgeRegister(static_cast<std::uint16_t>(5 + i));
  }
  return std::equal(data.begin(), data.end(), readBack_.begin());
}

std::int32_t TSerialDriver::ProgramSpiFlash() {
  // The preserved area is chosen by drive type before the chip is known; only the part that lies
  // on the chip is kept (addresses past its end would wrap onto its start).
  if (preserved_.start >= flashLength_) {
    preserved_ = {};
  } else if (preserved_.length > flashLength_ - preserved_.start) {
    preserved_.length = flashLength_ - preserved_.start;
  }
  // A preserved area that cannot be read stops the run before backup or erase.
  if (!ReadSkipArea()) {
    if (env_.log) env_.log("PIO:PRESERVED=UNREADABLE");
    return kSerialFlashEraseFailed;
  }
  // An empty image changes nothing; an image larger than the chip would wrap onto its start.
  if (image_.empty()) {
    if (OnProgress) OnProgress(0);
    return kSerialFlashOk;
  }
  if (image_.size() > flashLength_) return kSerialFlashEraseFailed;
  // The backup must be on disk before anything is erased; failing to write it ends the run with
  // the chip untouched.
  if (!SaveBackup()) return kSerialFlashEraseFailed;
  if (!EraseSpiFlash()) return kSerialFlashEraseFailed;

  // The engine programs its own copy: the image with the preserved bytes put back in, padded with
  // the erased value to whole chunks so that a short tail is written and checked too.
  std::vector<std::uint8_t> work(image_.begin(), image_.end());
  // For example, a 0x10000-byte image with 0x10000 preserved bytes at 0x1F0000 grows to 0x200000,
  // with 0xFF in between.
  if (!preservedBuffer_.empty()) {
    const std::size_t end = preserved_.start + preservedBuffer_.size();
    if (work.size() < end) work.resize(end, 0xFF);
    std::copy(preservedBuffer_.begin(), preservedBuffer_.end(),
              work.begin() + static_cast<std::ptrdiff_t>(preserved_.start));
  }
  // The length is rounded up to whole chunks. For example, 1000 bytes become 4 chunks, with bytes
  // 1000-1023 set to 0xFF.
  const std::size_t chunks = (work.size() + chunkBytes_ - 1) / chunkBytes_;
  work.resize(chunks * chunkBytes_, 0xFF);
  const std::size_t total = work.size();

  progress_ = 0;
  if (OnProgress) OnProgress(0);
  for (std::size_t c = 0; c < chunks; ++c) {
    const auto address = static_cast<std::uint32_t>(c * chunkBytes_);
    const std::span<const std::uint8_t> data(work.data() + address, chunkBytes_);
    // SST chips are programmed by auto-increment, all other families by page program; any chunk
    // that does not read back equal ends the run.
    const bool ok = family_ == SpiFamily::kSst ? ProgramAutoIncrement(address, data)
                                               : ProgramPage(address, data);
    if (!ok) return kSerialFlashVerifyFailed;
    progress_ += chunkBytes_;
    // The product is taken in 64 bits so that progress times 100 cannot overflow 32 bits. For
    // example, 0x100000 of 0x200000 bytes gives 50.
    if (OnProgress) OnProgress(static_cast<int>(std::uint64_t{progress_} * 100 / total));
  }
  return kSerialFlashOk;
}

}  // namespace zerdix::lowlevel
