// SPDX-License-Identifier: MIT
// The emulated drive's chunked vendor downloads: F2, NARV and the legacy model's.
#include <algorithm>
#include <string>

#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "platform/ByteOrder.h"
#include "sim/EmulatedDrive.h"
#include "sim/EmulatedDriveDownload.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

namespace dl = data::download;
namespace img = data::image;

constexpr std::uint32_t kNarvChunk = static_cast<std::uint32_t>(img::kNarvChunkSize);
constexpr std::uint32_t kLegacyChunk = static_cast<std::uint32_t>(img::kLegacyChunkSize);

// A drive whose revision begins with "0" runs its boot block, which takes F2 writes at once.
bool RunsBootBlock(const EmulatedDrive& drive) {
  // An empty revision never counts as running the boot block, so such a drive always needs F2Begin
  // before its first chunk.
  const std::string& revision = drive.config().identity.revision;
  return !revision.empty() && revision.front() == dl::kBootRevisionLead;
}

// The range must fit both the flash and the download buffer, because the staged image is later
// programmed from buffer offset 0 to flash offset 0. For example, address 0x1000 with length 0x800
// passes only if both are at least 0x1800 bytes long.
bool Fits(const EmulatedDrive& drive, std::size_t address, std::size_t length) {
  return address + length <= drive.flash.size() && address + length <= drive.downloadBuffer.size();
}

// Copies the chunk to the same offset in the download buffer. Callers run Fits first, since the
// copy does no bounds check of its own.
void Stage(EmulatedDrive& drive, std::size_t address, std::span<const std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(),
            drive.downloadBuffer.begin() + static_cast<std::ptrdiff_t>(address));
}

// The image as staged so far, which is always counted from buffer offset 0.
std::span<const std::uint8_t> Staged(const EmulatedDrive& drive, std::size_t length) {
  return std::span<const std::uint8_t>(drive.downloadBuffer).first(length);
}

}  // namespace

// --- F2 ------------------------------------------------------------------------------------------

void DownloadEmulation::F2Begin(EmulatedDrive&, DriveCommand&) {
  // Abandon runs before begun is set, so whatever it resets cannot clear the flag for the new
  // session.
  Abandon();
  f2_.begun = true;
}

void DownloadEmulation::F2WriteChunk(EmulatedDrive& drive, DriveCommand& command) {
  // Without F2Begin, chunks are taken only by a boot-block drive. The first chunk it accepts then
  // marks the session as begun.
  if (!f2_.begun && !RunsBootBlock(drive)) return Violation(command, sense::kSequenceError);
  // A refused chunk keeps the download open, but it must start again from its first chunk.
  const auto refuse = [&](SenseTriple why) {
    f2_.next = 0;
    command.Fail(why);
  };
  const std::uint32_t transfer = command.Length();
  const std::uint32_t address = command.Field(2, 4);
  // Each transfer is one data chunk followed by its sum. The address must be the next expected
  // one, or 0, which starts the image again.
  if (transfer != dl::kF2ChunkBytes + dl::kF2SumBytes || (address != f2_.next && address != 0)) {
    return refuse(sense::kInvalidField);
  }
  const auto bytes = command.DataOut();
  const auto chunk = bytes.first(dl::kF2ChunkBytes);
  std::uint32_t sum = 0;
  // The bytes are summed in 32 bits, and only the low 16 bits are compared with the two
  // little-endian sum bytes. For example, bytes totalling 0x12345 must carry 0x2345.
  for (const std::uint8_t byte : chunk) sum += byte;
  if (ReadLe(bytes, dl::kF2ChunkBytes, 2) != (sum & 0xFFFF))
    return refuse(sense::kInvalidParameter);
  if (!Fits(drive, address, chunk.size())) return refuse(sense::kAddressOutOfRange);
  Stage(drive, address, chunk);
  EraseIfStaging(drive, address, chunk.size());
  f2_.begun = true;
  // The next expected address doubles as the image length that F2Finish checks and programs.
  f2_.next = address + dl::kF2ChunkBytes;
}

void DownloadEmulation::F2Finish(EmulatedDrive& drive, DriveCommand& command) {
  if (command.Byte(11) != dl::kF2FinishFlag) return Violation(command, sense::kInvalidField);
  // next stays 0 until a chunk is accepted, so a finish that follows no chunk is out of sequence.
  if (!f2_.begun || f2_.next == 0) return Violation(command, sense::kSequenceError);
  // The image must have arrived whole: a size the chunks do not cover is refused.
  if (command.Field(6, 4) != f2_.next) return Violation(command, sense::kInvalidParameter);
  // The whole staged image goes to flash from offset 0. Resetting f2_ afterwards closes the
  // session.
  Program(drive, 0, Staged(drive, f2_.next), false);
  f2_ = F2Session{};
  Completed(drive);
}

// --- NARV and the legacy model -------------------------------------------------------------------

void DownloadEmulation::NarvEnter(EmulatedDrive&, DriveCommand& command) {
  const auto& signature = dl::kNarvSignature;
  // The signature is compared against the CDB from byte 2 onward.
  if (!std::equal(signature.begin(), signature.end(), command.cdb().begin() + 2)) {
    return Violation(command, sense::kInvalidField);
  }
  Abandon();
  chunks_.narvEntered = true;
}

void DownloadEmulation::ChunkWrite(EmulatedDrive& drive, DriveCommand& command) {
  // A NARV session takes precedence when both flags are set. With neither flag set, a chunk write
  // is out of sequence.
  if (chunks_.narvEntered) return NarvChunk(drive, command);
  if (chunks_.legacyOpen) return LegacyChunk(drive, command);
  Violation(command, sense::kSequenceError);
}

void DownloadEmulation::NarvChunk(EmulatedDrive& drive, DriveCommand& command) {
  // The two sums appear twice; every chunk repeats them and the count.
  const std::uint32_t sums = command.Field(1, 4);
  const std::uint8_t index = command.Byte(5);
  const std::uint8_t count = command.Byte(11);
  // Byte 6 must be the write flag and bytes 7-10 must repeat the sums. The index must be the next
  // one and below the count. After chunk 0, the count and sums must stay as the first chunk gave
  // them.
  if (command.Byte(6) != dl::kChunkWriteFlag || command.Field(7, 4) != sums || count == 0 ||
      index != chunks_.next || index >= count ||
      (chunks_.next != 0 && (count != chunks_.count || sums != chunks_.checksum))) {
    return Violation(command, sense::kInvalidField);
  }
  // The index alone places the chunk: index 3 stages at 3 * kNarvChunk.
  const std::size_t address = std::size_t{index} * kNarvChunk;
  if (!Fits(drive, address, kNarvChunk)) return Violation(command, sense::kAddressOutOfRange);
  chunks_.count = count;
  chunks_.checksum = sums;
  Stage(drive, address, command.DataOut());
  EraseIfStaging(drive, address, kNarvChunk);
  ++chunks_.next;
  // Chunks are only staged until index count-1 arrives. That last chunk triggers the checks and
  // the programming.
  if (chunks_.next < count) return;

  const auto payload = Staged(drive, std::size_t{count} * kNarvChunk);
  // The high 16 bits of the sums must equal the byte sum and the low 16 bits the rotating sum. On
  // a mismatch chunks_ keeps next equal to count, so every later chunk fails the index check.
  if (drive.config().download.narvChecksSums &&
      (img::NarvByteSum(payload) != (sums >> 16) ||
       img::NarvRotatingSum(payload) != (sums & 0xFFFF))) {
    return Violation(command, sense::kInvalidParameter);
  }
  Program(drive, 0, payload, false);
  chunks_ = ChunkSession{};
  Completed(drive);
}

void DownloadEmulation::LegacyQuery(EmulatedDrive& drive, DriveCommand& command) {
  const auto& identity = drive.config().identity;
  if (identity.product.find(img::kLegacyModelProduct) == std::string::npos) {
    return command.Fail(sense::kInvalidOpcode);  // only the legacy model knows this command
  }
  const auto& cdb = command.cdb();
  const auto& text = dl::kLegacyQueryText;
  // Byte 1 must be zero, the query text starts at byte 2, and byte 11 must hold the closing value.
  if (cdb[1] != 0 || !std::equal(text.begin(), text.end(), cdb.begin() + 2) ||
      cdb[11] != dl::kLegacyQueryClosing) {
    return Violation(command, sense::kInvalidField);
  }
  Abandon();
  chunks_.legacyOpen = true;
  // The reply names the model and its running revision.
  auto& reply = command.Reply();
  // The reply is zero-filled first, so a product shorter than 16 bytes at offset 0 or a revision
  // shorter than 4 bytes at offset 16 leaves zero padding.
  reply.assign(dl::kLegacyQueryReplyBytes, 0);
  std::copy_n(identity.product.begin(), std::min<std::size_t>(identity.product.size(), 16),
              reply.begin());
  std::copy_n(identity.revision.begin(), std::min<std::size_t>(identity.revision.size(), 4),
              reply.begin() + 16);
}

void DownloadEmulation::LegacyChunk(EmulatedDrive& drive, DriveCommand& command) {
  const std::uint32_t checksum = command.Field(1, 4);
  const std::uint8_t position = command.Byte(5);
  // In the legacy session, next is a byte offset: the first chunk goes to 0, the second to
  // kLegacyChunk, and so on.
  const bool first = chunks_.next == 0;
  // The first chunk must be marked first. Every later chunk must be marked middle or last.
  const bool positionFits =
      first ? position == dl::kLegacyFirstChunk
            : position == dl::kLegacyMiddleChunk || position == dl::kLegacyLastChunk;
  if (command.Byte(6) != dl::kChunkWriteFlag || command.Field(7, 4) != checksum ||
      command.Byte(11) != dl::kLegacyQueryClosing || !positionFits ||
      (!first && checksum != chunks_.checksum)) {
    return Violation(command, sense::kInvalidField);
  }
  if (!Fits(drive, chunks_.next, kLegacyChunk)) {
    return Violation(command, sense::kAddressOutOfRange);
  }
  chunks_.checksum = checksum;
  Stage(drive, chunks_.next, command.DataOut());
  EraseIfStaging(drive, chunks_.next, kLegacyChunk);
  chunks_.next += kLegacyChunk;

  // The last chunk says so; an image of one chunk is complete when its sum is already right.
  const auto image = Staged(drive, chunks_.next);
  // The long-word sum covers everything staged from offset 0 through this chunk.
  const bool sumRight = img::LongWordSum(image) == checksum;
  if (position == dl::kLegacyLastChunk && !sumRight) {
    return Violation(command, sense::kInvalidParameter);
  }
  // A chunk marked last always completes once its sum is right. A first chunk completes without
  // that mark only if its sum already matches. A middle chunk never completes.
  if (position == dl::kLegacyLastChunk || (first && sumRight)) {
    Program(drive, 0, image, false);
    chunks_ = ChunkSession{};
    Completed(drive);
  }
}

}  // namespace zerdix::sim
