// SPDX-License-Identifier: MIT
// Register behaviour follows ATA/ATAPI-6: PACKET (A0h) raises DRQ with C/D set for the 12 command
// bytes; each data block is announced in the byte-count registers with I/O telling its direction;
// completion shows C/D and I/O both set; DEVICE RESET (08h) leaves the packet signature 14h EBh.
#include "sim/AtapiPortDevice.h"

#include "data/InquiryRecord.h"

#include <algorithm>

namespace zerdix::sim {
namespace {

// Status values built from the ATA bits BSY 80h, DRDY 40h, DSC 10h, DRQ 08h and ERR 01h.
constexpr std::uint8_t kStatusBusy = 0x80;
constexpr std::uint8_t kStatusReady = 0x50;  // DRDY and DSC
constexpr std::uint8_t kStatusDataRequest = 0x58;
constexpr std::uint8_t kStatusError = 0x51;
// Interrupt-reason values: bit 0 is C/D, bit 1 is I/O.
constexpr std::uint8_t kReasonCommand = 0x01;
constexpr std::uint8_t kReasonToHost = 0x02;
constexpr std::uint8_t kReasonComplete = 0x03;
// ABRT bit of the error register.
constexpr std::uint8_t kErrorAbort = 0x04;

constexpr std::uint8_t kCommandPacket = 0xA0;
constexpr std::uint8_t kCommandDeviceReset = 0x08;
// Vendor flash-mode entry and exit commands; entry also needs kFlashModeKey at register offset 3.
constexpr std::uint8_t kCommandFlashMode = 0x80;
constexpr std::uint8_t kCommandLeaveFlashMode = 0x81;
constexpr std::uint8_t kFlashModeKey = 0x2A;
// Kind-0 bridge address where the register window starts.
constexpr std::uint16_t kBridgeWindowKind0 = 0x8800;

constexpr std::uint8_t kRequestSense = 0x03;
// What a command the firmware could not finish leaves.
constexpr SenseTriple kAbortedCommand{0x0B, 0x00, 0x00};

}  // namespace

// Keeps only the first 18 bytes of the encoded sense, the amount REQUEST SENSE replies with.
void AtapiPortDevice::SetLastSense(SenseTriple triple) {
  const auto sense = EncodeSense(triple);
  std::copy_n(sense.begin(), lastSense_.size(), lastSense_.begin());
}

AtapiPortDevice::AtapiPortDevice(AtapiPortDeviceConfig config, EmulatedDrive& drive,
                                 ScsiTarget& executor, platform::Clock& clock, SpiFlashChip* chip)
    : config_(std::move(config)), drive_(drive), executor_(executor), clock_(clock), chip_(chip) {
  // Starts with no sense, so a first REQUEST SENSE reports no error.
  SetLastSense(sense::kNone);
  // REQUEST SENSE returns what the last failed command left; the pass-through path gets the same
  // bytes as autosense.
  CommandSpec requestSense;
  requestSense.name = "REQUEST SENSE";
  requestSense.flags = kAllowUnitAttention;
  requestSense.direction = kDataIn;
  requestSense.length = {LengthRule::Kind::kField, 4, 1, 0};
  // Replies with all 18 bytes of lastSense_, which RunCommand refreshes after each command.
  requestSense.handler = [this](EmulatedDrive&, DriveCommand& command) {
    command.Reply().assign(lastSense_.begin(), lastSense_.end());
  };
  drive_.AddCommand(kRequestSense, requestSense);
  // The low-level flash unlock opens the way into the vendor flash mode.
  CommandSpec unlock;
  unlock.name = "low-level flash unlock";
  unlock.match = {{1, 0x00}, {2, 0x0D}, {5, 0x11}};
  unlock.flags = kVendor | kUnlockCommand;
  // Only records the unlock. Write checks it before flash-mode entry when the bridge requires it,
  // and FinishReset clears it.
  unlock.handler = [this](EmulatedDrive&, DriveCommand&) { lowLevelUnlocked_ = true; };
  drive_.AddCommand(0xDF, unlock);
}

// Schedules one deferred step: while pending_ is set the status shows BSY and new commands and
// data words are ignored. A later call replaces any step still pending.
void AtapiPortDevice::Busy(std::int64_t ns, void (AtapiPortDevice::*then)()) {
  busyUntilNs_ = clock_.FallbackNanoseconds() + ns;
  pending_ = then;
}

// Deferred steps run lazily, on the first register access after the deadline, so nothing changes
// while the host is not polling. pending_ is cleared before the call so the step may schedule
// another.
void AtapiPortDevice::Update() {
  if (pending_ != nullptr && clock_.FallbackNanoseconds() >= busyUntilNs_) {
    auto action = pending_;
    pending_ = nullptr;
    (this->*action)();
  }
}

std::uint32_t AtapiPortDevice::ByteLimit() const {
  // The host's byte-count limit from offsets 4 and 5, low byte first; 0 means FFFEh. For example
  // 00h, 08h gives 2048.
  const std::uint32_t limit = written_[4] | (static_cast<std::uint32_t>(written_[5]) << 8);
  return limit == 0 ? 0xFFFE : limit;
}

std::uint8_t AtapiPortDevice::StatusRegister() {
  // A stuck command reads BSY until DEVICE RESET.
  if (pending_ != nullptr || phase_ == Phase::kStuck) return kStatusBusy;
  if (flashMode_) {
    // In flash mode the status comes from the bridge: a configured entry status first, then 70h
    // while broken or stalled, otherwise 72h or 73h by kind.
    if (config_.bridge.entryStatus) return *config_.bridge.entryStatus;
    if (bridgeBroken_ || bridgeStalled_) return 0x70;
    return config_.bridge.kind == 0 ? 0x72 : 0x73;
  }
  return status_;
}

std::uint8_t AtapiPortDevice::Read(std::uint16_t reg) {
  Update();
  switch (reg) {
    case 1: return error_;
    case 2: return reason_;
    // In flash mode offset 3 returns the byte the last bridge read fetched instead of what the
    // host wrote.
    case 3: return flashMode_ ? sectorRead_ : written_[3];
    case 4: return byteLow_;
    case 5: return byteHigh_;
    case 6: return written_[6];
    case 7: return StatusRegister();
    // The data register at offset 0 is reached only through ReadData and WriteData.
    default: return 0xFF;
  }
}

void AtapiPortDevice::Write(std::uint16_t reg, std::uint8_t value) {
  Update();
  if (reg == 0 || reg > 7) return;
  if (reg < 7) {
    // Offsets 1-6 are kept for the bridge and ByteLimit; outside flash mode offsets 2, 4 and 5
    // also read back until the device sets them.
    written_[reg] = value;
    if (!flashMode_) {
      if (reg == 2) reason_ = value;
      if (reg == 4) byteLow_ = value;
      if (reg == 5) byteHigh_ = value;
    }
    return;
  }
  // Handled before the flash-mode and busy checks so it always gets through; Busy replaces any
  // pending step, so a step scheduled earlier never runs.
  if (value == kCommandDeviceReset) {
    // Reset is the way out of everything, a stuck command and the flash mode included.
    ++resets_;
    phase_ = Phase::kIdle;
    flashMode_ = false;
    Busy(config_.timing.resetNs, &AtapiPortDevice::FinishReset);
    return;
  }
  if (flashMode_) return BridgeCommand(value);
  // A command written while BSY or mid-transfer is dropped without an error.
  if (pending_ != nullptr || phase_ != Phase::kIdle) return;  // not taken while busy
  if (value == kCommandPacket) {
    Busy(config_.timing.packetAcceptNs, &AtapiPortDevice::AcceptPacket);
    return;
  }
  // Entry that the config refuses, or that lacks a required unlock, is ignored silently rather
  // than aborted.
  if (value == kCommandFlashMode && written_[3] == kFlashModeKey) {
    const FlashBridgeConfig& bridge = config_.bridge;
    if (bridge.present && !bridge.refuseEntry && (!bridge.requireUnlock || lowLevelUnlocked_)) {
      Busy(bridge.entryNs, &AtapiPortDevice::EnterFlashMode);
    }
    return;
  }
  // Any other command is aborted, as a packet device does with ATA commands it lacks.
  error_ = kErrorAbort;
  status_ = kStatusError;
}

void AtapiPortDevice::FinishReset() {
  // Status 0 (not even DRDY) and the 14h EBh signature in the byte-count registers; the unlock
  // must be repeated after every reset.
  status_ = 0x00;
  error_ = 0x01;  // diagnostic code: no error
  reason_ = kReasonCommand;
  byteLow_ = 0x14;
  byteHigh_ = 0xEB;
  lowLevelUnlocked_ = false;
}

void AtapiPortDevice::AcceptPacket() {
  phase_ = Phase::kCommandBytes;
  cdbBytes_ = 0;
  reason_ = kReasonCommand;
  status_ = kStatusDataRequest;
}

// Each data word carries two bytes, low byte first.
void AtapiPortDevice::WriteData(std::uint16_t value) {
  Update();
  const auto lo = static_cast<std::uint8_t>(value & 0xFF);
  const auto hi = static_cast<std::uint8_t>(value >> 8);
  if (pending_ != nullptr) return;
  if (phase_ == Phase::kCommandBytes) {
    // Command bytes arrive two per word; the command runs commandNs after cdb_ is full.
    cdb_[cdbBytes_++] = lo;
    cdb_[cdbBytes_++] = hi;
    if (cdbBytes_ == cdb_.size()) {
      phase_ = Phase::kIdle;
      Busy(config_.timing.commandNs, &AtapiPortDevice::Execute);
    }
    return;
  }
  if (phase_ != Phase::kDataOut || dataPos_ >= blockEnd_) return;
  data_[dataPos_++] = lo;
  // An odd-length block takes only the low byte of its last word.
  if (dataPos_ < blockEnd_) data_[dataPos_++] = hi;
  if (dataPos_ < blockEnd_) return;
  // The block is full: announce the next one, or run the command once all expected_ bytes are in.
  if (dataPos_ < expected_) return NextOutBlock();
  phase_ = Phase::kIdle;
  RunCommand(data_, kDataOut, expected_);
}

std::uint16_t AtapiPortDevice::ReadData() {
  Update();
  // Outside a data-in phase, or while BSY, reads return 0.
  if (pending_ != nullptr || phase_ != Phase::kDataIn || dataPos_ >= blockEnd_) return 0;
  std::uint16_t word = data_[dataPos_++];
  if (dataPos_ < blockEnd_) word = static_cast<std::uint16_t>(word | (data_[dataPos_++] << 8));
  // Finishing a block either completes the command, when all of data_ has been read, or announces
  // the next block.
  if (dataPos_ >= blockEnd_) {
    if (dataPos_ >= data_.size()) {
      Complete(false);
    } else {
      NextInBlock();
    }
  }
  return word;
}

void AtapiPortDevice::Execute() {
  // Asks the drive for the command's data phase. With no phase or no length the command runs at
  // once; data-in runs first and then sends the reply; data-out first collects expected_ bytes
  // from the host.
  const auto phase = drive_.CommandDataPhase(cdb_);
  if (!phase || phase->direction == kDataNone || phase->length == 0) {
    data_.clear();
    return RunCommand({}, kDataNone, 0);
  }
  data_.assign(phase->length, 0);
  if (phase->direction == kDataIn) return RunCommand(data_, kDataIn, phase->length);
  expected_ = phase->length;
  dataPos_ = 0;
  phase_ = Phase::kDataOut;
  NextOutBlock();
}

void AtapiPortDevice::RunCommand(std::span<std::uint8_t> buffer, std::uint8_t direction,
                                 std::uint32_t length) {
  ScsiRequest request;
  request.cdb = cdb_;
  request.direction = direction;
  request.buffer = buffer;
  request.transferLength = length;
  // No host time-out travels with a command on the registers: a hanging command simply keeps the
  // device busy, and the host's own limit decides how long it waits.
  request.timeoutSeconds = 0;
  const ScsiOutcome outcome = executor_.Execute(request);
  if (!outcome.delivered) {
    if (outcome.timedOut) {
      // The firmware hangs in the command: busy until the host resets the device.
      phase_ = Phase::kStuck;
      return;
    }
    // Any other undelivered command completes with ABORTED COMMAND sense.
    SetLastSense(kAbortedCommand);
    return Complete(true);
  }
  if (outcome.scsiStatus != kStatusGood) {
    // A failed command keeps the first 18 bytes of the target's sense for REQUEST SENSE and the
    // error register.
    std::copy_n(outcome.sense.begin(), lastSense_.size(), lastSense_.begin());
    return Complete(true);
  }
  // A successful command clears the sense, except REQUEST SENSE itself, so it can be repeated with
  // the same result.
  if (cdb_[0] != kRequestSense) {
    SetLastSense(sense::kNone);
  }
  if (direction != kDataIn) return Complete(false);
  std::uint32_t bytes = outcome.bytesTransferred;
  // The short-reply fault trims the tail: 36 bytes with shortReplyBytes 4 leave 32. A reply
  // trimmed to nothing completes without a data phase.
  bytes -= std::min(bytes, config_.timing.shortReplyBytes);
  data_.resize(bytes);
  if (data_.empty()) return Complete(false);
  dataPos_ = 0;
  phase_ = Phase::kDataIn;
  NextInBlock();
}

void AtapiPortDevice::NextInBlock() {
  const std::size_t remaining = data_.size() - dataPos_;
  std::size_t block = std::min<std::size_t>(remaining, ByteLimit());
  // Blocks before the last are even and at least 2 bytes: 5000 remaining with limit 2047 gives
  // 2046, announced as FEh 07h. The last block may be odd.
  if (block < remaining) block = std::max<std::size_t>(block & ~std::size_t{1}, 2);
  blockEnd_ = dataPos_ + block;
  byteLow_ = static_cast<std::uint8_t>(block & 0xFF);
  byteHigh_ = static_cast<std::uint8_t>((block >> 8) & 0xFF);
  // I/O set, C/D clear: data goes to the host.
  reason_ = kReasonToHost;
  status_ = kStatusDataRequest;
}

void AtapiPortDevice::NextOutBlock() {
  const std::size_t remaining = expected_ - dataPos_;
  std::size_t block = std::min<std::size_t>(remaining, ByteLimit());
  if (block < remaining) block = std::max<std::size_t>(block & ~std::size_t{1}, 2);
  // Same block rule as NextInBlock; I/O and C/D clear mean data comes from the host.
  blockEnd_ = std::min<std::size_t>(dataPos_ + block, expected_);
  byteLow_ = static_cast<std::uint8_t>(block & 0xFF);
  byteHigh_ = static_cast<std::uint8_t>((block >> 8) & 0xFF);
  reason_ = 0x00;
  status_ = kStatusDataRequest;
}

void AtapiPortDevice::Complete(bool error) {
  phase_ = Phase::kIdle;
  reason_ = kReasonComplete;
  if (error) {
    status_ = kStatusError;
    // The sense key goes in the error register's high nibble: key 0Bh gives B0h.
    error_ = static_cast<std::uint8_t>((lastSense_[2] & 0x0F) << 4);
  } else {
    status_ = kStatusReady;
    error_ = 0;
  }
}

void AtapiPortDevice::EnterFlashMode() {
  flashMode_ = true;
  // Each new entry clears the neverReady fault, so one more bridge command gets through.
  bridgeBroken_ = false;
  ++flashModeEntries_;
}

void AtapiPortDevice::BridgeCommand(std::uint8_t command) {
  if (bridgeBroken_) return;
  bridgeStalled_ = false;
  const bool kind0 = config_.bridge.kind == 0;
  // Bridge address from offsets 4 and 5. Kind 0 subtracts 8800h, so 8805h reaches window byte 5;
  // addresses below 8800h or past the 1024-byte window read FFh and ignore writes.
  std::uint32_t reg = written_[4] | (static_cast<std::uint32_t>(written_[5]) << 8);
  bool inWindow = true;
  if (kind0) {
    inWindow = reg >= kBridgeWindowKind0;
    reg -= inWindow ? kBridgeWindowKind0 : 0;
  }
  inWindow = inWindow && reg < kWindowBytes;
  switch (command) {
    case 0x00: {
      // Counts every read over the device's life: with readStallFrom 3 and readStallCount 2, reads
      // 3 and 4 stall and show FFh.
      const std::uint64_t read = registerReads_++;
      if (read >= config_.bridge.readStallFrom &&
          read - config_.bridge.readStallFrom < config_.bridge.readStallCount) {
        bridgeStalled_ = true;
        sectorRead_ = 0xFF;
        return;
      }
      sectorRead_ = inWindow ? window_[reg] : 0xFF;
      break;
    }
    case 0x01:
      if (inWindow) window_[reg] = written_[3];
      break;
    case 0x04:
      if (kind0) {
        // Write and read counts of the next transaction: kind 0 reads offsets 1-2 and 4-5 low byte
        // first, kind 1 high byte first.
        writeCount_ = static_cast<std::uint16_t>(written_[1] | (written_[2] << 8));
        readCount_ = static_cast<std::uint16_t>(written_[4] | (written_[5] << 8));
      } else {
        writeCount_ = static_cast<std::uint16_t>((written_[1] << 8) | written_[2]);
        readCount_ = static_cast<std::uint16_t>((written_[4] << 8) | written_[5]);
      }
      break;
    case 0x05: {
      // Sends the first writeCount_ window bytes to the chip and puts the reply right after them;
      // without a chip the reply is readCount_ bytes of FFh.
      if (writeCount_ + readCount_ > kWindowBytes) break;  // does not fit the window: ignored
      std::vector<std::uint8_t> received(readCount_, 0xFF);
      if (chip_ != nullptr) {
        received = chip_->Transfer(std::span<const std::uint8_t>(window_.data(), writeCount_),
                                   readCount_);
      }
      std::copy(received.begin(), received.end(), window_.begin() + writeCount_);
      break;
    }
    case kCommandLeaveFlashMode:
      flashMode_ = false;
      status_ = kStatusReady;
      // Leaving flash mode marks the drive ready and reloads its revision from the flash.
      RestartFromFlash();
      return;
    default:
      return;
  }
  // With neverReady, a completed read, write, count or transfer command breaks the bridge: status
  // 70h, and later commands are ignored until the next entry.
  if (config_.bridge.neverReady) bridgeBroken_ = true;
}

// Leaving flash mode restarts the drive's processor from its flash: firmware that carries its INQUIRY
// record makes the drive report that record's revision from then on.
void AtapiPortDevice::RestartFromFlash() {
  if (chip_ == nullptr) return;
  // Searches the whole flash; only a copied revision replaces the one the drive reports.
  const data::inquiry::RevisionSearch found =
      data::inquiry::FindRevision(chip_->contents, chip_->contents.size());
  if (!found.copied) return;
  drive_.config().identity.revision.assign(found.revision.begin(), found.revision.end());
}

}  // namespace zerdix::sim
