// SPDX-License-Identifier: MIT
// The emulated drive's download commands: their opcode-table entries, programming the flash
// around the ranges the drive keeps, and the restart with new firmware.
#include "sim/EmulatedDriveDownload.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "data/InquiryRecord.h"
#include "sim/EmulatedDrive.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

namespace dl = data::download;
using Kind = LengthRule::Kind;

// The O1 download reads and writes a settings area the built-in settings block may not reach.
constexpr std::size_t kSettingsBlockMinimum = dl::kO1SettingsAddress + dl::kO1SettingsBytes;
// Range records of kinds below this name areas the drive keeps; kind 0 is its boot block.
constexpr std::uint8_t kKeptKindLimit = 5;
// Range records of this kind are kept only while the boot code itself is not being replaced;
// Program and Kept skip them when bootUpdate is true.
constexpr std::uint8_t kBootBlockKind = 0;
// The value EraseIfStaging leaves in each erased byte outside the kept ranges.
constexpr std::uint8_t kErased = 0xFF;
// The second post-flash reset command: DF 0A 00 00 F0, the guard bytes in 10-11.
using dl::kPostFlashResetSelector;
using dl::kPostFlashResetSubcode;

}  // namespace

// One shared object serves every command row and the reset handler, so the sessions it holds
// outlive any single command and survive until the drive drops its handlers.
void DownloadEmulation::Install(EmulatedDrive& drive) {
  // Plain new rather than std::make_shared, because the constructor is private and make_shared
  // cannot reach it.
  const std::shared_ptr<DownloadEmulation> emulation(new DownloadEmulation());
  RegisterCommands(drive, emulation);
  drive.AddResetHandler([emulation](EmulatedDrive& target) { emulation->OnReset(target); });
}

void DownloadEmulation::RegisterCommands(EmulatedDrive& drive,
                                         const std::shared_ptr<DownloadEmulation>& emulation) {
  using Handler = void (DownloadEmulation::*)(EmulatedDrive&, DriveCommand&);
  // One opcode-table row. Several rows share an opcode and differ only in their byte matches; the
  // F2 rows, for example, are told apart by CDB byte 1.
  struct Entry {
    std::uint8_t opcode;
    const char* name;
    std::initializer_list<ByteMatch> match;
    std::uint32_t flags;
    std::uint8_t direction;
    LengthRule length;
    std::uint16_t reservedMask;
    Handler handler;
  };
  // The transfer length is taken from a 3-byte field at CDB byte 6, where WRITE BUFFER and READ
  // BUFFER carry their parameter list length; PlatformCommit reads the same bytes as its length.
  const LengthRule kField24{Kind::kField, 6, 3, 0};
  const Entry entries[] = {
      {dl::kOpcodeWriteBuffer,
       "WRITE BUFFER (download)",
       {{1, dl::kWriteBufferModeDownload}, {2, dl::kDownloadBufferId}},
       0,
       kDataOut,
       kField24,
       Bytes({11}),
       &DownloadEmulation::WriteBuffer},
      {dl::kOpcodeReadBuffer,
       "READ BUFFER (download buffer)",
       {{1, dl::kReadBufferModeVendor}, {2, dl::kDownloadBufferId}},
       0,
       kDataIn,
       kField24,
       Bytes({9, 10, 11}),
       &DownloadEmulation::ReadBuffer},
      {dl::kOpcodeF2,
       "F2 BEGIN",
       {{1, dl::kF2Begin}},
       kVendor,
       kDataNone,
       {},
       Bytes({2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
       &DownloadEmulation::F2Begin},
      {dl::kOpcodeF2,
       "F2 WRITE CHUNK",
       {{1, dl::kF2WriteChunk}},
       kVendor,
       kDataOut,
       {Kind::kField, 8, 2, 0},
       Bytes({6, 7, 10, 11}),
       &DownloadEmulation::F2WriteChunk},
      {dl::kOpcodeF2,
       "F2 FINISH",
       {{1, dl::kF2Finish}},
       kVendor,
       kDataNone,
       {},
       Bytes({2, 3, 4, 5, 10}),
       &DownloadEmulation::F2Finish},
      {dl::kOpcodeNarvEnter,
       "NARV ENTER",
       {{1, dl::kNarvEnterSubcode}},
       kVendor,
       kDataNone,
       {},
       Bytes({6, 7, 8, 9, 10, 11}),
       &DownloadEmulation::NarvEnter},
      {dl::kOpcodeChunkWrite,
       "CHUNK WRITE",
       {},
       kVendor,
       kDataOut,
       {Kind::kFixed, 0, 0, static_cast<std::uint32_t>(data::image::kNarvChunkSize)},
       0,
       &DownloadEmulation::ChunkWrite},
      {dl::kOpcodeLegacyQuery,
       "LEGACY QUERY",
       {},
       kVendor,
       kDataIn,
       {Kind::kFixed, 0, 0, dl::kLegacyQueryReplyBytes},
       0,
       &DownloadEmulation::LegacyQuery},
      {dl::kOpcodePlatformControl,
       "SELECT MODE",
       {{1, dl::kSelectMode}},
       kVendor,
       kDataNone,
       {},
       Bytes({3, 9, 10, 11}),
       &DownloadEmulation::SelectMode},
      {dl::kOpcodePlatformControl,
       "PLATFORM CHECKSUM",
       {{1, dl::kPlatformChecksum}},
       kVendor,
       kDataNone,
       {},
       Bytes({4, 5, 8, 10, 11}),
       &DownloadEmulation::PlatformChecksum},
      {dl::kOpcodePlatformControl,
       "R1 MAIN CHECKSUM",
       {{1, dl::kR1MainChecksum}},
       kVendor,
       kDataNone,
       {},
       Bytes({4, 5, 6, 7, 8, 10, 11}),
       &DownloadEmulation::R1MainChecksum},
      {dl::kOpcodePlatformWrite,
       "PLATFORM CHUNK WRITE",
       {{1, dl::kPlatformChunkWrite}},
       kVendor,
       kDataOut,
       kField24,
       Bytes({10, 11}),
       &DownloadEmulation::PlatformChunkWrite},
      {dl::kOpcodePlatformWrite,
       "R1 MAIN CHUNK WRITE",
       {{1, dl::kPlatformChunkWrite | dl::kR1MainPart}},
       kVendor,
       kDataOut,
       kField24,
       0,
       &DownloadEmulation::PlatformChunkWrite},
      {dl::kOpcodePlatformWrite,
       "PLATFORM COMMIT",
       {{1, dl::kPlatformCommit}},
       kVendor,
       kDataNone,
       {},
       Bytes({11}),
       &DownloadEmulation::PlatformCommit},
      {dl::kOpcodePlatformWrite,
       "R1 MAIN COMMIT",
       {{1, dl::kPlatformCommit | dl::kR1MainPart}},
       kVendor,
       kDataNone,
       {},
       Bytes({11}),
       &DownloadEmulation::PlatformCommit},
      {dl::kOpcodePlatformWrite,
       "BLOCK PREPARE",
       {{1, dl::kPlatformPrepare}},
       kVendor,
       kDataNone,
       {},
       Bytes({2, 4, 5, 7, 8, 9, 10, 11}),
       &DownloadEmulation::PlatformPrepare},
      {data::kOpcodeVendorDrive,
       "POST-FLASH RESET",
       {{1, kPostFlashResetSubcode}, {4, kPostFlashResetSelector}},
       kVendor,
       kDataNone,
       {},
       Bytes({2, 3, 5, 6, 7, 8, 9}),
       &DownloadEmulation::PostFlashReset},
      {dl::kOpcodePlatformWrite,
       "R1 MAIN BLOCK PREPARE",
       {{1, dl::kPlatformPrepare | dl::kR1MainPart}},
       kVendor,
       kDataNone,
       {},
       Bytes({2, 4, 5, 7, 8, 9, 10, 11}),
       &DownloadEmulation::PlatformPrepare},
  };
  // The handlers share one object: the sessions in progress belong to the drive, not to one
  // command.
  drive.InstallRows(
      entries,
      [&emulation](Handler handler) -> CommandHandler {
        // Each closure holds its own copy of the shared pointer, keeping the emulation alive, and
        // calls the row's member function on that one object.
        return [emulation, handler](EmulatedDrive& target, DriveCommand& command) {
          (emulation.get()->*handler)(target, command);
        };
      },
      EmulatedDrive::RowPlace::kInFront);
}

// The order matters. The revision is taken from the flash first, then the settings block is sized,
// and only then is every session dropped, because a reset ends any download in progress.
void DownloadEmulation::OnReset(EmulatedDrive& drive) {
  // The firmware found in the flash runs from now on: the drive takes its INQUIRY record's
  // revision (and with it the first four bytes of its key).
  if (firmwareChanged_) {
    // The whole flash is searched. When no record is found (copied is false), the drive keeps
    // reporting its previous revision.
    const data::inquiry::RevisionSearch found =
        data::inquiry::FindRevision(drive.flash, drive.flash.size());
    if (found.copied) {
      drive.config().identity.revision.assign(found.revision.begin(), found.revision.end());
    }
    firmwareChanged_ = false;
  }
  // The block only grows, padded with zeros, so the O1 settings area always lies inside it. A
  // larger configured block is left as it is.
  if (drive.settingsBlock.size() < kSettingsBlockMinimum) {
    drive.settingsBlock.resize(kSettingsBlockMinimum, 0);
  }
  // Clears the partial sessions but not firmwareChanged_, which was already consumed above.
  Abandon();
}

// All four sessions are dropped at once, whichever protocol was in use. firmwareChanged_ stays
// set, so flash that was already programmed still takes effect at the next reset.
void DownloadEmulation::Abandon() {
  w1_ = W1Session{};
  f2_ = F2Session{};
  chunks_ = ChunkSession{};
  platform_ = PlatformSession{};
}

// When restartsAfterDownload is off, the new firmware runs only after the host's next Reset().
void DownloadEmulation::Completed(EmulatedDrive& drive) {
  if (drive.config().readiness.restartsAfterDownload) drive.RequestRestart();
}

// A wrong guard fails with a plain invalid field and leaves any session in progress intact, since
// it uses Fail rather than Violation.
void DownloadEmulation::PostFlashReset(EmulatedDrive& drive, DriveCommand& command) {
  const auto& guard = dl::kPostFlashResetGuard;
  if (command.Byte(10) != guard[0] || command.Byte(11) != guard[1]) {
    return command.Fail(sense::kInvalidField);
  }
  drive.RequestRestartKeepingUnlock();
}

// Every session is discarded before the check condition, so after any violation the host has to
// start its download again from the first command.
void DownloadEmulation::Violation(DriveCommand& command, SenseTriple sense) {
  Abandon();
  command.Fail(sense);
}

// Ranges are inclusive at both ends. With a kind-2 range from 0x1000 to 0x1FFF, address 0x1FFF is
// kept and 0x2000 is not; a kind-5 range is never kept.
bool DownloadEmulation::Kept(const EmulatedDrive& drive, std::size_t address, bool bootUpdate) {
  for (const RangeRecord& range : drive.config().extended.ranges) {
    if (range.kind >= kKeptKindLimit || (range.kind == kBootBlockKind && bootUpdate)) continue;
    if (range.first <= address && address <= range.last) return true;
  }
  return false;
}

// Writes nothing when the address lies past the flash or there are no bytes. Otherwise the write
// is clipped at the end of the flash.
void DownloadEmulation::Program(EmulatedDrive& drive, std::size_t address,
                                std::span<const std::uint8_t> bytes, bool bootUpdate) {
  if (address >= drive.flash.size() || bytes.empty()) return;
  // For example, with 0x100000 bytes of flash, a 512-byte write at 0xFFF00 programs only 256
  // bytes.
  const std::size_t length = std::min(bytes.size(), drive.flash.size() - address);
  // Keep the drive's own areas: note their bytes, write everything, put them back.
  std::vector<std::pair<std::size_t, std::uint8_t>> kept;
  for (const RangeRecord& range : drive.config().extended.ranges) {
    if (range.kind >= kKeptKindLimit || (range.kind == kBootBlockKind && bootUpdate)) continue;
    // Intersects each kept range with the write window. The first <= last test skips ranges that
    // lie wholly outside it.
    const std::size_t first = std::max<std::size_t>(range.first, address);
    const std::size_t last = std::min<std::size_t>(range.last, address + length - 1);
    for (std::size_t at = first; at <= last && first <= last; ++at) {
      kept.emplace_back(at, drive.flash[at]);
    }
  }
  // The kept bytes are overwritten here and put back on the next line, so the net effect leaves
  // them unchanged.
  std::copy_n(bytes.begin(), length, drive.flash.begin() + static_cast<std::ptrdiff_t>(address));
  for (const auto& [at, value] : kept) drive.flash[at] = value;
  // Applied after the kept bytes are restored, so it can hit a kept byte too. For example, a
  // 0x8000-byte write at 0 flips byte 0x4000 with 0x5A.
  if (drive.config().download.storesWrongBytes) drive.flash[address + length / 2] ^= 0x5A;
  // Reports the whole clipped span, kept bytes included.
  drive.NoteFlashWrite(address, length);
  // Makes the next reset search the flash for the new revision.
  firmwareChanged_ = true;
}

// Treats the boot block as kept (bootUpdate false) and does not set firmwareChanged_, because
// erasing alone installs no firmware.
void DownloadEmulation::EraseIfStaging(EmulatedDrive& drive, std::size_t address,
                                       std::size_t length) {
  if (!drive.config().download.eraseWhileStaging) return;
  // When the address lies past the flash, end falls below the address, the loop does not run and
  // nothing is noted.
  const std::size_t end = std::min(drive.flash.size(), address + length);
  for (std::size_t at = address; at < end; ++at) {
    if (!Kept(drive, at, false)) drive.flash[at] = kErased;
  }
  if (address < end) drive.NoteFlashWrite(address, end - address);
}

}  // namespace zerdix::sim
