// SPDX-License-Identifier: MIT
// The firmware download commands: WRITE BUFFER / READ BUFFER of the W1 protocol and the vendor
// commands of F2, NARV, the platform drives (O1, R1) and the legacy model. Each builds its 12-byte
// CDB at explicit offsets (fields big-endian, SPC-4 3.5; bytes not named are 0) and runs it once,
// or up to three times where the protocol retries.
#include <algorithm>

#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "device/download/DownloadCommands.h"
#include "platform/ByteOrder.h"

namespace zerdix::device {

namespace {

namespace dl = data::download;
using platform::Cdb;
using platform::kDataIn;
using platform::kDataNone;
using platform::kDataOut;
using platform::WriteBe;

// The mask keeps the 24 bits that a 3-byte CDB field holds and drops the higher bits instead of
// refusing the value, so an offset of 0x1000000 goes out as 0.
constexpr std::uint32_t kMaxField24 = 0xFFFFFF;

// Every CDB starts zeroed, with the opcode in byte 0 and the subcode in byte 1, so any byte a
// builder does not set is sent as 0.
Cdb Opcode(std::uint8_t opcode, std::uint8_t subcode) {
  Cdb cdb{};
  cdb[0] = opcode;
  cdb[1] = subcode;
  return cdb;
}

// A zero length means no data phase, whatever direction the caller asks for. For example,
// Direction(0, kDataOut) gives kDataNone, so ExecuteCdb is never given a data direction with
// nothing to move.
std::uint8_t Direction(std::uint32_t length, std::uint8_t withData) {
  return length == 0 ? kDataNone : withData;
}

// WRITE BUFFER mode 5 (download microcode), buffer 1: offset and length 24 bits each.
Cdb DownloadWrite(std::uint32_t offset, std::uint32_t length, std::uint8_t control) {
  // The offset goes in bytes 3-5 and the length in bytes 6-8, each cut to 24 bits. The control
  // byte goes in byte 9.
  Cdb cdb = Opcode(dl::kOpcodeWriteBuffer, dl::kWriteBufferModeDownload);
  cdb[2] = dl::kDownloadBufferId;
  WriteBe(cdb, 3, 3, offset & kMaxField24);
  WriteBe(cdb, 6, 3, length & kMaxField24);
  cdb[9] = control;
  return cdb;
}

// Platform chunk writes and block commands: address in bytes 2-5, length in 6-8, part in 9.
Cdb PlatformBlockCommand(std::uint8_t subcode, std::uint32_t address, std::uint32_t length,
                         bool boot) {
  // The address fills all 32 bits of bytes 2-5 and is not masked. Only the length is cut to 24
  // bits.
  Cdb cdb = Opcode(dl::kOpcodePlatformWrite, subcode);
  WriteBe(cdb, 2, 4, address);
  WriteBe(cdb, 6, 3, length & kMaxField24);
  cdb[9] = boot ? dl::kBootPartFlag : 0x00;
  return cdb;
}

// Block prepare and the O1 block commit: the block in byte 3 and the flag in byte 6, which reads
// as the address of the block's 64 KiB and a 64 KiB length.
Cdb BlockCommand(std::uint8_t subcode, std::uint8_t block) {
  // Only bytes 3 and 6 are set after the opcode and subcode, so byte 9 carries no boot-part flag.
  Cdb cdb = Opcode(dl::kOpcodePlatformWrite, subcode);
  cdb[3] = block;
  cdb[6] = dl::kBlockFlag;
  return cdb;
}

// The checksum goes big-endian in bytes 2-3. Each caller then adds its own marker in byte 6, 7 or
// 9.
Cdb ChecksumCommand(std::uint8_t subcode, std::uint16_t checksum) {
  Cdb cdb = Opcode(dl::kOpcodePlatformControl, subcode);
  WriteBe(cdb, 2, 2, checksum);
  return cdb;
}

// The mode goes in byte 2, the four code bytes in bytes 4-7 and the flag in byte 8.
Cdb SelectMode(std::uint8_t mode, std::span<const std::uint8_t, 4> code) {
  Cdb cdb = Opcode(dl::kOpcodePlatformControl, dl::kSelectMode);
  cdb[2] = mode;
  std::copy(code.begin(), code.end(), cdb.begin() + 4);
  cdb[8] = dl::kSelectModeFlag;
  return cdb;
}

}  // namespace

// --- W1 ------------------------------------------------------------------------------------------

bool DownloadCommands::WriteBufferSegment(std::uint32_t offset, std::uint32_t length,
                                     std::uint8_t control) {
  // The CDB is built once and sent unchanged on each try. The loop stops at the first success.
  const Cdb cdb = DownloadWrite(offset, length, control);
  for (int attempt = 0; attempt < dl::kCommandTries; ++attempt) {
    if (drive_.ExecuteCdb(cdb, Direction(length, kDataOut), length)) return true;
  }
  return false;
}

bool DownloadCommands::WriteBufferChunk(std::uint32_t offset, std::uint32_t length, std::uint8_t control,
                                   int bank, bool dataFlag) {
  Cdb cdb = DownloadWrite(offset, length, control);
  // Byte 10 carries the bank. The whole-image bank becomes 0, and any other bank is cut to its low
  // byte.
  cdb[10] = bank == dl::kWholeImageBank ? 0 : static_cast<std::uint8_t>(bank);
  // With length 0 and dataFlag set, data is still sent, but the CDB's length field reads 0 because
  // DownloadWrite was built from `length`.
  const std::uint32_t transfer = length == 0 && dataFlag ? dl::kMacBytes : length;
  for (int attempt = 1; attempt <= dl::kCommandTries; ++attempt) {
    // The step is set to the 1-based try number before each attempt, so a run of failures leaves
    // the last try's number in place. Only a success resets it to kStepNone.
    drive_.DownloadResultArea().SetStep(attempt);
    if (drive_.ExecuteCdb(cdb, Direction(transfer, kDataOut), transfer)) {
      drive_.DownloadResultArea().SetStep(dl::kStepNone);
      return true;
    }
  }
  return false;
}

bool DownloadCommands::ReadBufferChunk(std::uint32_t offset, std::uint32_t length) {
  // READ BUFFER uses the same offset and length layout as the download write, but it has no
  // control byte.
  Cdb cdb = Opcode(dl::kOpcodeReadBuffer, dl::kReadBufferModeVendor);
  cdb[2] = dl::kDownloadBufferId;
  WriteBe(cdb, 3, 3, offset & kMaxField24);
  WriteBe(cdb, 6, 3, length & kMaxField24);
  for (int attempt = 0; attempt < dl::kCommandTries; ++attempt) {
    if (drive_.ExecuteCdb(cdb, Direction(length, kDataIn), length)) return true;
  }
  return false;
}

// --- F2 ------------------------------------------------------------------------------------------

bool DownloadCommands::F2Begin() {
  return drive_.ExecuteCdb(Opcode(dl::kOpcodeF2, dl::kF2Begin), kDataNone, 0);
}

bool DownloadCommands::F2WriteChunk(std::uint32_t address, std::uint32_t length) {
  // The transfer is the payload plus the sum bytes appended after it. It is refused before
  // anything is sent if it would overrun OutBuffer or the 16-bit length field in bytes 8-9.
  const std::uint32_t transfer = length + dl::kF2SumBytes;
  if (transfer > drive_.OutBuffer().size() || transfer > 0xFFFF) return false;
  const auto out = drive_.OutBuffer();
  std::uint32_t sum = 0;
  // OutBuffer must already hold the payload, and this method overwrites the two bytes after it.
  // Only the low 16 bits of the byte sum are stored, low byte first, so a sum of 0x12345 is stored
  // as 0x45 then 0x23.
  for (std::uint32_t i = 0; i < length; ++i) sum += out[i];
  out[length] = static_cast<std::uint8_t>(sum);
  out[length + 1] = static_cast<std::uint8_t>(sum >> 8);
  Cdb cdb = Opcode(dl::kOpcodeF2, dl::kF2WriteChunk);
  // The address goes in bytes 2-5. The transfer length, which includes the sum bytes, goes in
  // bytes 8-9.
  WriteBe(cdb, 2, 4, address);
  WriteBe(cdb, 8, 2, transfer);
  return drive_.ExecuteCdb(cdb, kDataOut, transfer);
}

bool DownloadCommands::F2Finish(std::uint32_t imageSize) {
  Cdb cdb = Opcode(dl::kOpcodeF2, dl::kF2Finish);
  // The image size goes in bytes 6-9 and the finish flag in byte 11, with no data phase.
  WriteBe(cdb, 6, 4, imageSize);
  cdb[11] = dl::kF2FinishFlag;
  return drive_.ExecuteCdb(cdb, kDataNone, 0);
}

// --- NARV ----------------------------------------------------------------------------------------

bool DownloadCommands::NarvEnter() {
  Cdb cdb = Opcode(dl::kOpcodeNarvEnter, dl::kNarvEnterSubcode);
  // The signature is copied in from byte 2 onward, so it must fit in the bytes that remain of the
  // 12-byte CDB.
  std::copy(dl::kNarvSignature.begin(), dl::kNarvSignature.end(), cdb.begin() + 2);
  return drive_.ExecuteCdb(cdb, kDataNone, 0);
}

bool DownloadCommands::NarvWriteChunk(std::uint16_t byteSum, std::uint16_t rotatingSum,
                                 std::uint8_t index, std::uint8_t count) {
  // This CDB has no subcode. Each sum appears twice (bytes 1-2 and 7-8 for the byte sum, 3-4 and
  // 9-10 for the rotating sum), with the chunk index in byte 5 and the count in byte 11.
  Cdb cdb{};
  cdb[0] = dl::kOpcodeChunkWrite;
  WriteBe(cdb, 1, 2, byteSum);
  WriteBe(cdb, 3, 2, rotatingSum);
  cdb[5] = index;
  cdb[6] = dl::kChunkWriteFlag;
  WriteBe(cdb, 7, 2, byteSum);
  WriteBe(cdb, 9, 2, rotatingSum);
  cdb[11] = count;
  // The data length is always one whole NARV chunk, whatever the caller placed in OutBuffer.
  return drive_.ExecuteCdb(cdb, kDataOut, static_cast<std::uint32_t>(data::image::kNarvChunkSize));
}

// --- Platform drives -----------------------------------------------------------------------------

bool DownloadCommands::SelectPlatformMode(std::uint8_t mode) {
  // The codes are tried in order, and codes after the first accepted one are never sent. The
  // result is false only when the drive rejects every code.
  for (const auto& code : dl::kPlatformCodes) {
    if (drive_.ExecuteCdb(SelectMode(mode, code), kDataNone, 0)) return true;
  }
  return false;
}

bool DownloadCommands::SelectModeByCode(std::uint8_t mode, std::span<const std::uint8_t, 4> code) {
  return drive_.ExecuteCdb(SelectMode(mode, code), kDataNone, 0);
}

bool DownloadCommands::BootChecksumR1(std::uint16_t checksum) {
  Cdb cdb = ChecksumCommand(dl::kPlatformChecksum, checksum);
  // The R1 boot checksum differs from the O1 one only in that it has no marker in byte 7.
  cdb[9] = dl::kBootPartFlag;
  return drive_.ExecuteCdb(cdb, kDataNone, 0);
}

bool DownloadCommands::BootChecksumO1(std::uint16_t checksum) {
  Cdb cdb = ChecksumCommand(dl::kPlatformChecksum, checksum);
  cdb[7] = dl::kO1BootChecksumMarker;
  cdb[9] = dl::kBootPartFlag;
  return drive_.ExecuteCdb(cdb, kDataNone, 0);
}

bool DownloadCommands::MainChecksumO1(std::uint16_t checksum) {
  Cdb cdb = ChecksumCommand(dl::kPlatformChecksum, checksum);
  cdb[6] = dl::kO1MainChecksumMarker;
  return drive_.ExecuteCdb(cdb, kDataNone, 0);
}

bool DownloadCommands::MainChecksumR1(std::uint16_t checksum, bool start) {
  Cdb cdb = ChecksumCommand(dl::kR1MainChecksum, checksum);
  // Byte 9 tells the start of the main checksum from its end.
  cdb[9] = start ? dl::kR1ChecksumStart : dl::kR1ChecksumEnd;
  return drive_.ExecuteCdb(cdb, kDataNone, 0);
}

bool DownloadCommands::BootWriteO1(std::uint32_t address, std::uint32_t length) {
  // The boot-part flag in byte 9 is the only thing that separates this command from MainWriteO1.
  return drive_.ExecuteCdb(PlatformBlockCommand(dl::kPlatformChunkWrite, address, length, true),
                    Direction(length, kDataOut), length);
}

bool DownloadCommands::MainWriteO1(std::uint32_t address, std::uint32_t length) {
  return drive_.ExecuteCdb(PlatformBlockCommand(dl::kPlatformChunkWrite, address, length, false),
                    Direction(length, kDataOut), length);
}

bool DownloadCommands::BootCommitO1() {
  // Address 0, length 0x8000 (the boot part), boot part.
  return drive_.ExecuteCdb(
      PlatformBlockCommand(dl::kPlatformCommit, 0,
                           static_cast<std::uint32_t>(data::image::kBootPartSize), true),
      kDataNone, 0);
}

// The O1 commit names the block in byte 3. Unlike BootCommitO1, it carries no address, length or
// boot flag.
bool DownloadCommands::BlockCommitO1(std::uint8_t block) {
  return drive_.ExecuteCdb(BlockCommand(dl::kPlatformCommit, block), kDataNone, 0);
}

// Prepare shares the commit's layout and differs only in its subcode.
bool DownloadCommands::BlockPrepareO1(std::uint8_t block) {
  return drive_.ExecuteCdb(BlockCommand(dl::kPlatformPrepare, block), kDataNone, 0);
}

bool DownloadCommands::BlockPrepareR1(bool boot, std::uint8_t block) {
  // For the main part, kR1MainPart is ORed into the subcode. The boot part uses the plain subcode,
  // the same one O1 uses.
  const auto subcode =
      static_cast<std::uint8_t>(dl::kPlatformPrepare | (boot ? 0 : dl::kR1MainPart));
  return drive_.ExecuteCdb(BlockCommand(subcode, block), kDataNone, 0);
}

bool DownloadCommands::ChunkWriteR1(bool boot, std::uint32_t address, std::uint32_t length,
                               std::uint16_t wordSum) {
  const auto subcode =
      static_cast<std::uint8_t>(dl::kPlatformChunkWrite | (boot ? 0 : dl::kR1MainPart));
  Cdb cdb = PlatformBlockCommand(subcode, address, length, boot);
  // The word sum fills bytes 10-11 only for the main part. Boot chunks leave those bytes 0.
  if (!boot) WriteBe(cdb, 10, 2, wordSum);
  return drive_.ExecuteCdb(cdb, Direction(length, kDataOut), length);
}

bool DownloadCommands::BlockCommitR1(bool boot, std::uint32_t address, std::uint32_t length, bool flag) {
  const auto subcode =
      static_cast<std::uint8_t>(dl::kPlatformCommit | (boot ? 0 : dl::kR1MainPart));
  Cdb cdb = PlatformBlockCommand(subcode, address, length, boot);
  // Byte 10 carries the flag as 0 or 1. The boot flag is still set in byte 9 by
  // PlatformBlockCommand.
  cdb[10] = flag ? 1 : 0;
  return drive_.ExecuteCdb(cdb, kDataNone, 0);
}

// --- The legacy model ----------------------------------------------------------------------------

bool DownloadCommands::LegacyQuery() {
  // The query text starts at byte 2 and the closing byte is byte 11. The drive's reply is read in
  // with a length of kLegacyQueryReplyBytes.
  Cdb cdb{};
  cdb[0] = dl::kOpcodeLegacyQuery;
  std::copy(dl::kLegacyQueryText.begin(), dl::kLegacyQueryText.end(), cdb.begin() + 2);
  cdb[11] = dl::kLegacyQueryClosing;
  return drive_.ExecuteCdb(cdb, kDataIn, dl::kLegacyQueryReplyBytes);
}

bool DownloadCommands::LegacyWriteChunk(std::uint32_t checksum, std::uint8_t position) {
  Cdb cdb{};
  cdb[0] = dl::kOpcodeChunkWrite;
  // This has the same shape as the NARV chunk write, but with one 32-bit checksum repeated in
  // bytes 1-4 and 7-10, and the chunk position in byte 5.
  WriteBe(cdb, 1, 4, checksum);
  cdb[5] = position;
  cdb[6] = dl::kChunkWriteFlag;
  WriteBe(cdb, 7, 4, checksum);
  cdb[11] = dl::kLegacyQueryClosing;
  // Every write sends one whole legacy chunk, so a short last chunk relies on the caller having
  // padded OutBuffer.
  return drive_.ExecuteCdb(cdb, kDataOut, static_cast<std::uint32_t>(data::image::kLegacyChunkSize));
}

}  // namespace zerdix::device
