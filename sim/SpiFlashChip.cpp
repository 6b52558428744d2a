// SPDX-License-Identifier: MIT
#include "sim/SpiFlashChip.h"

#include <algorithm>

#include "lowlevel/SerialFlashChips.h"

namespace zerdix::sim {
namespace {

constexpr std::uint8_t kWriteStatus = 0x01;
constexpr std::uint8_t kPageProgram = 0x02;
constexpr std::uint8_t kRead = 0x03;
constexpr std::uint8_t kWriteDisable = 0x04;
constexpr std::uint8_t kReadStatus = 0x05;
constexpr std::uint8_t kWriteEnable = 0x06;
constexpr std::uint8_t kFastRead = 0x0B;
constexpr std::uint8_t kEnableWriteStatus = 0x50;
constexpr std::uint8_t kAaiWord = 0xAD;
constexpr std::uint8_t kAaiByte = 0xAF;
// Page program wraps its addresses inside a block of this many bytes.
constexpr std::uint32_t kPageBytes = 256;
constexpr std::uint32_t kKiB = 1024;

// addressBytes tells how many bytes the host sends after the opcode before the chip starts
// shifting out the reply bytes.
SpiIdReply Reply(std::uint8_t addressBytes, std::initializer_list<std::uint8_t> bytes) {
  return {addressBytes, std::vector<std::uint8_t>(bytes)};
}

}  // namespace

// Returns nullopt for a row past the table or a row that is not a serial part. Every other row
// gets 64 KiB D8h and 4 KiB 20h erases by default, and the switch on manufacturer ID overrides the
// ID replies, erases and program mode.
std::optional<SpiChipConfig> SpiChipForRow(std::size_t row) {
  const auto chips = lowlevel::SerialFlashChips();
  if (row >= chips.size() || chips[row].interfaceKind != lowlevel::SerialChipInterface::kSerial) {
    return std::nullopt;
  }
  const lowlevel::SerialFlashChip& chip = chips[row];
  const std::uint8_t m = chip.manufacturerId;
  const std::uint8_t d = chip.deviceId;
  SpiChipConfig c;
  c.sizeBytes = chip.EffectiveSizeBytes();
  c.eraseOpcodes = {{0xD8, 64 * kKiB}, {0x20, 4 * kKiB}};
  switch (m) {
    case 0xBF:  // SST: READ-ID (90h/ABh) with three address bytes, JEDEC 9Fh
      c.idReplies = {{0x90, Reply(3, {m, d})}, {0xAB, Reply(3, {m, d})}, {0x9F, Reply(0, {m, 0x25, d})}};
      // Three device IDs program by words in auto-increment mode; the others program one byte at a
      // time.
      c.programMode = (d == 0x8D || d == 0x8E || d == 0x41) ? SpiProgramMode::kAaiWord
                                                             : SpiProgramMode::kAaiByte;
      c.eraseOpcodes = {{0x20, 4 * kKiB}, {0x52, 32 * kKiB}, {0xD8, 64 * kKiB}};
      c.enableWriteStatusOpcode = true;
      // Power-up status 0x1C masked with 0x3C leaves 0x1C, so these chips start protected and
      // refuse modification until the status register is rewritten.
      c.protectionMask = 0x3C;
      c.statusAtPowerUp = 0x1C;
      break;
    case 0xC2:  // Macronix: REMS 90h, RES ABh gives the device byte alone, JEDEC 9Fh
      c.idReplies = {{0x90, Reply(3, {m, d})}, {0xAB, Reply(3, {d})}, {0x9F, Reply(0, {m, 0x20, d})}};
      c.eraseOpcodes = {{0x20, 4 * kKiB}, {0xD8, 64 * kKiB}};
      // Gives these parts a longer sector-erase time than the default.
      c.sectorEraseNs = 60'000'000;
      break;
    case 0xEF:  // Winbond
      c.idReplies = {{0x90, Reply(3, {m, d})}, {0xAB, Reply(3, {d})}, {0x9F, Reply(0, {m, 0x30, d})}};
      break;
    case 0x9D:  // PMC: RDID is ABh with three dummy bytes
      c.idReplies = {{0xAB, Reply(3, {m, d})}, {0x9F, Reply(0, {m, d, 0x00})}};
      c.eraseOpcodes = {{0xD7, 4 * kKiB}, {0xD8, 64 * kKiB}};
      break;
    case 0x01:  // Spansion: only JEDEC 9Fh (manufacturer, memory type, capacity)
      c.idReplies = {{0x9F, Reply(0, {m, 0x02, d})}};
      c.eraseOpcodes = {{0xD8, 64 * kKiB}};
      break;
    case 0x1F:  // Atmel AT25F: 52h/62h erases
      c.idReplies = {{0x90, Reply(3, {m, d})}};
      c.eraseOpcodes = {{0x52, 64 * kKiB}};
      // Whole-chip erase is available through 62h, which takes no address.
      c.chipEraseOpcodes = {0x62};
      break;
    default:  // ST and other parts answering RES (ABh) with their signature byte
      c.idReplies = {{0xAB, Reply(3, {m, d})}, {0x9F, Reply(0, {m, 0x20, d})}};
      c.eraseOpcodes = {{0xD8, 64 * kKiB}};
      break;
  }
  return c;
}

// Contents start filled with config.fill. initialContents then overwrites the beginning, truncated
// to the chip size.
SpiFlashChip::SpiFlashChip(SpiChipConfig config, platform::Clock& clock)
    : contents(config.sizeBytes, config.fill), config_(std::move(config)), clock_(clock) {
  // Only the bits in the protection mask are kept as protection.
  protect_ = config_.statusAtPowerUp & config_.protectionMask;
  std::copy_n(config_.initialContents.begin(),
              std::min(config_.initialContents.size(), contents.size()), contents.begin());
}

bool SpiFlashChip::Busy() const {
  // A chip hit by the stuck-busy fault stays busy forever. Otherwise it is busy until the clock
  // reaches busyUntilNs_.
  return stuck_ || clock_.FallbackNanoseconds() < busyUntilNs_;
}

void SpiFlashChip::StartBusy(std::int64_t ns) { busyUntilNs_ = clock_.FallbackNanoseconds() + ns; }

// The protection bits are combined with write-enable (0x02) and busy (0x01).
std::uint8_t SpiFlashChip::Status() const {
  std::uint8_t status = protect_;
  if (writeEnabled_) status |= 0x02;
  if (Busy()) status |= 0x01;
  return status;
}

// Bytes 1 to 3 form a big-endian 24-bit address, wrapped to the chip size. For example, 12 34 56
// on a 1 MiB chip gives 0x123456 % 0x100000 = 0x23456. The caller must ensure the span holds at
// least 4 bytes.
std::uint32_t SpiFlashChip::Address(std::span<const std::uint8_t> stream) const {
  const std::uint32_t a = (static_cast<std::uint32_t>(stream[1]) << 16) |
                          (static_cast<std::uint32_t>(stream[2]) << 8) | stream[3];
  return a % config_.sizeBytes;
}

// Each refusal is counted by its cause. A refusal because of protection also clears write-enable,
// so the host must send WREN again.
bool SpiFlashChip::MayModify() {
  if (!writeEnabled_) {
    ++refusedWithoutWriteEnable;
    return false;
  }
  if (protect_ != 0) {
    ++refusedProtected;
    writeEnabled_ = false;
    return false;
  }
  return true;
}

void SpiFlashChip::Program(std::uint32_t address, std::uint8_t value) {
  // For example, programming 0x0F over 0xF0 leaves 0x00; only an erase sets bits back to 1.
  contents[address % config_.sizeBytes] &= value;  // a program can only clear bits
}

void SpiFlashChip::Erase(std::uint32_t address, std::uint32_t bytes, std::int64_t ns) {
  // Aligns down to the erase size, so address 0x1234 with 4 KiB erases from 0x1000.
  const std::uint32_t start = address - address % bytes;
  ++erases;
  // An erase always consumes write-enable, even when the power-loss fault cuts it short.
  writeEnabled_ = false;
  if (config_.faults.powerLossDuringErase) {
    // Power goes halfway through: half the block is erased, the rest keeps whatever it held, and
    // the chip no longer answers.
    std::fill_n(contents.begin() + start, bytes / 2, std::uint8_t{0xFF});
    // A dead chip answers every later transfer with all 0xFF.
    dead_ = true;
    return;
  }
  std::fill_n(contents.begin() + start, bytes, std::uint8_t{0xFF});
  StartBusy(ns);
  // With the stuck-busy fault, the erase itself completes, but the chip then reports busy forever.
  if (config_.faults.stuckBusy) stuck_ = true;
}

std::vector<std::uint8_t> SpiFlashChip::Transfer(std::span<const std::uint8_t> sent,
                                                 std::size_t readCount) {
  // Every early return leaves 0xFF in the bytes the chip does not drive, like a floating data
  // line.
  std::vector<std::uint8_t> out(readCount, 0xFF);
  // Transfers are logged before the absent, dead and empty checks, so the log shows them too.
  if (keepLog) {
    log_.push_back({std::vector<std::uint8_t>(sent.begin(), sent.end()), readCount,
                    clock_.FallbackNanoseconds()});
  }
  if (config_.faults.absent || dead_ || sent.empty()) return out;
  // The whole stream the chip sees; the host clocks zeros while it reads.
  std::vector<std::uint8_t> stream(sent.begin(), sent.end());
  stream.resize(sent.size() + readCount, 0x00);
  const std::size_t first = sent.size();  // stream position of out[0]
  // out[i] sits at stream position first+i and receives a byte only once that position reaches
  // `from`. byteAt gets the offset past `from`. For example, READ sent as 4 bytes gives out[i] =
  // contents[address+i], while 6 sent bytes give out[0] = contents[address+2].
  auto shiftOut = [&](std::size_t from, auto byteAt) {
    for (std::size_t i = 0; i < readCount; ++i) {
      if (first + i >= from) out[i] = byteAt(first + i - from);
    }
  };
  const std::uint8_t op = stream[0];
  // The EWSR permission lasts for exactly one transfer, so WRSR must directly follow EWSR.
  const bool opened = statusOpened_;
  statusOpened_ = false;

  // Status can be read while the chip is busy.
  if (op == kReadStatus) {
    shiftOut(1, [&](std::size_t) { return Status(); });
    return out;
  }
  // Every other command is ignored while busy, including WREN and WRDI.
  if (Busy()) {
    ++ignoredWhileBusy;
    return out;
  }
  const std::uint8_t aaiOpcode = config_.programMode == SpiProgramMode::kAaiWord ? kAaiWord : kAaiByte;
  const bool aaiMode = config_.programMode != SpiProgramMode::kPage;
  // During an auto-increment sequence, only WRDI and the AAI opcode are accepted.
  if (autoIncrement_ && op != kWriteDisable && op != aaiOpcode) return out;

  switch (op) {
    case kWriteEnable:
      writeEnabled_ = true;
      return out;
    case kWriteDisable:
      writeEnabled_ = false;
      // WRDI also ends an auto-increment sequence.
      autoIncrement_ = false;
      return out;
    case kEnableWriteStatus:
      if (config_.enableWriteStatusOpcode) statusOpened_ = true;
      return out;
    case kWriteStatus:
      if (sent.size() < 2) return out;
      // WRSR is accepted after WREN, or directly after EWSR on chips that support it.
      if (!writeEnabled_ && !opened) {
        ++refusedWithoutWriteEnable;
        return out;
      }
      // Writing 0 clears every protection bit. Like other modifying commands, WRSR drops
      // write-enable and makes the chip busy.
      protect_ = sent[1] & config_.protectionMask;
      writeEnabled_ = false;
      StartBusy(config_.writeStatusNs);
      return out;
    case kRead:
    case kFastRead: {
      // FAST READ data starts after the opcode, three address bytes and one dummy byte. Plain READ
      // has no dummy byte.
      const std::size_t dataFrom = op == kFastRead ? 5 : 4;
      if (stream.size() < 4) return out;
      const std::uint32_t address = Address(stream);
      shiftOut(dataFrom, [&](std::size_t i) {
        return contents[(address + i) % config_.sizeBytes];
      });
      // The dummy byte of FAST READ shifts out nothing the host may use.
      return out;
    }
    default:
      break;
  }

  // Reply bytes start after the opcode and its address bytes and repeat cyclically. For example,
  // 90h sent with 4 bytes and read for 4 yields m, d, m, d.
  if (const auto id = config_.idReplies.find(op); id != config_.idReplies.end()) {
    const SpiIdReply& reply = id->second;
    if (!reply.bytes.empty()) {
      shiftOut(1u + reply.addressBytes,
               [&](std::size_t i) { return reply.bytes[i % reply.bytes.size()]; });
    }
    return out;
  }

  if (op == kPageProgram) {
    // The command needs the opcode, three address bytes and at least one data byte.
    if (sent.size() < 5 || !MayModify()) return out;
    const std::uint32_t address = Address(sent);
    if (aaiMode) {
      // SST byte program: one byte, whatever follows.
      Program(address, sent[4]);
      ++programs;
      writeEnabled_ = false;
      StartBusy(config_.byteProgramNs);
      return out;
    }
    // More than a page: only the last 256 bytes are kept; addresses wrap inside the page.
    std::span<const std::uint8_t> data = sent.subspan(4);
    // Of 300 data bytes, only the last 256 are programmed.
    if (data.size() > kPageBytes) data = data.subspan(data.size() - kPageBytes);
    const std::uint32_t page = address - address % kPageBytes;
    for (std::size_t i = 0; i < data.size(); ++i) {
      // For example, 32 bytes at 0x1F0 fill 0x1F0 to 0x1FF, then wrap to 0x100 to 0x10F.
      Program(page + (address + static_cast<std::uint32_t>(i)) % kPageBytes, data[i]);
    }
    ++programs;
    writeEnabled_ = false;
    StartBusy(config_.pageProgramNs);
    return out;
  }

  if (aaiMode && op == aaiOpcode) {
    // Word mode takes two data bytes per command; byte mode takes one.
    const std::size_t step = config_.programMode == SpiProgramMode::kAaiWord ? 2 : 1;
    if (!autoIncrement_) {
      // The first command must carry exactly the opcode, three address bytes and `step` data
      // bytes.
      if (sent.size() != 4 + step || !MayModify()) return out;
      autoAddress_ = Address(sent);
      if (step == 2 && autoAddress_ % 2 != 0) return out;  // word mode starts on an even address
      autoIncrement_ = true;
      for (std::size_t i = 0; i < step; ++i) Program(autoAddress_++, sent[4 + i]);
    } else {
      // Later commands carry only the opcode and the data bytes; the address continues from the
      // last one.
      if (sent.size() != 1 + step) return out;
      for (std::size_t i = 0; i < step; ++i) Program(autoAddress_++, sent[1 + i]);
    }
    ++programs;
    // Unlike page program, write-enable stays set through the whole sequence until WRDI.
    StartBusy(config_.byteProgramNs);
    return out;
  }

  if (const auto erase = config_.eraseOpcodes.find(op); erase != config_.eraseOpcodes.end()) {
    if (sent.size() < 4 || !MayModify()) return out;
    const std::uint32_t bytes = erase->second;
    // Erases of 4 KiB or less take the sector time; larger ones take the block time.
    const std::int64_t ns = bytes <= 4 * kKiB ? config_.sectorEraseNs : config_.blockEraseNs;
    Erase(Address(sent), bytes, ns);
    return out;
  }
  if (std::find(config_.chipEraseOpcodes.begin(), config_.chipEraseOpcodes.end(), op) !=
      config_.chipEraseOpcodes.end()) {
    if (!MayModify()) return out;
    Erase(0, config_.sizeBytes, config_.chipEraseNs);
    return out;
  }
  // Unknown opcodes change nothing and read back 0xFF.
  return out;
}

}  // namespace zerdix::sim
