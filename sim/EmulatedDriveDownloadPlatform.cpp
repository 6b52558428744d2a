// SPDX-License-Identifier: MIT
// The emulated drive's platform downloads (O1 and R1): a download mode entered with the drive's
// platform code (O1) or its image code (R1), the boot part (the first 32 KiB of flash) and the main
// part (64 KiB blocks 3 to 29 from 0x30000), each with its checksum, blocks prepared before they
// are committed.
#include <algorithm>

#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "sim/EmulatedDrive.h"
#include "sim/EmulatedDriveDownload.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

namespace dl = data::download;
namespace img = data::image;

// Size of one main-part block. Block numbers are flash addresses divided by this value.
constexpr std::uint32_t kBlockBytes = static_cast<std::uint32_t>(img::kBankSize);
constexpr std::uint32_t kMainAddress = static_cast<std::uint32_t>(img::kMainPartAddress);
constexpr std::uint32_t kMainBytes = static_cast<std::uint32_t>(img::kMainPartSize);
constexpr std::uint32_t kBootBytes = static_cast<std::uint32_t>(img::kBootPartSize);

// Inclusive at both ends; blocks below the first main block belong to the boot area and are
// refused.
bool MainBlock(std::uint32_t block) {
  return block >= img::kFirstMainBlock && block <= img::kLastMainBlock;
}

// Set in byte 1 on the R1 variants of chunk write, commit and prepare, which share their opcode
// with the O1 commands.
bool IsR1MainCommand(const DriveCommand& command) {
  return (command.Byte(1) & dl::kR1MainPart) != 0;
}

}  // namespace

// The code is read from CDB bytes 4 onward. An O1 or R1 session exists only between a successful
// enter and the matching leave.
void DownloadEmulation::SelectMode(EmulatedDrive& drive, DriveCommand& command) {
  if (command.Byte(8) != dl::kSelectModeFlag) return command.Fail(sense::kInvalidField);
  dl::FourChars code{};
  std::copy_n(command.cdb().begin() + 4, code.size(), code.begin());
  const auto& config = drive.config().download;
  Flavour flavour = Flavour::kNone;
  // If both configured codes are equal, the R1 test runs second and wins.
  if (config.platformCode == code) flavour = Flavour::kO1;
  if (config.modeCode == code) flavour = Flavour::kR1;
  // A code the drive does not answer to is refused without disturbing a download in progress:
  // the program tries several.
  if (flavour == Flavour::kNone) return command.Fail(sense::kInvalidField);

  switch (command.Byte(2)) {
    case dl::kModeEnter:
      // Entering discards any session, even one of the same flavour. The staging buffers start
      // zero-filled, so bytes the host never sends count as zero in the checksums.
      platform_ = PlatformSession{};
      platform_.flavour = flavour;
      platform_.boot.assign(kBootBytes, 0);
      platform_.main.assign(kMainBytes, 0);
      return;
    case dl::kModeLeave: {
      // Leaving with the other flavour's code fails without abandoning the session.
      if (platform_.flavour != flavour) return command.Fail(sense::kSequenceError);
      // Leaving the mode after programming ends the download: the drive restarts.
      const bool programmed = platform_.programmed;
      platform_ = PlatformSession{};
      if (programmed) Completed(drive);
      return;
    }
    default:
      return command.Fail(sense::kInvalidField);
  }
}

// The checksum sits in CDB bytes 2-3. Exactly three combinations of bytes 6, 7 and 9 are accepted:
// O1 boot, R1 boot and O1 main.
void DownloadEmulation::PlatformChecksum(EmulatedDrive&, DriveCommand& command) {
  const std::uint16_t checksum = static_cast<std::uint16_t>(command.Field(2, 2));
  const std::uint8_t main = command.Byte(6);
  const std::uint8_t marker = command.Byte(7);
  const std::uint8_t part = command.Byte(9);
  const bool o1Boot = main == 0 && marker == dl::kO1BootChecksumMarker && part == dl::kBootPartFlag;
  const bool r1Boot = main == 0 && marker == 0 && part == dl::kBootPartFlag;
  const bool o1Main = main == dl::kO1MainChecksumMarker && marker == 0 && part == 0;
  if (!o1Boot && !r1Boot && !o1Main) return Violation(command, sense::kInvalidField);
  // Only the R1 boot form needs an R1 session; both O1 forms need O1.
  const Flavour wanted = r1Boot ? Flavour::kR1 : Flavour::kO1;
  if (platform_.flavour != wanted) return Violation(command, sense::kSequenceError);

  if (o1Main) {
    // mainNext is the end of the last chunk, not a count of bytes. A chunk that restarts at the
    // main address lowers it, so the main part has to be sent again through to its end.
    if (platform_.mainNext != kMainBytes) return Violation(command, sense::kSequenceError);
    if (img::MainPartChecksum(platform_.main) != checksum) {
      return Violation(command, sense::kInvalidParameter);
    }
    platform_.mainChecked = true;
    return;
  }
  if (platform_.bootNext != kBootBytes) return Violation(command, sense::kSequenceError);
  // The computed boot checksum must equal both the CDB value and the copy stored big-endian inside
  // the boot image.
  if (img::BootPartChecksum(platform_.boot) != checksum ||
      img::GetBigEndian16(platform_.boot, img::kBootChecksumOffset) != checksum) {
    return Violation(command, sense::kInvalidParameter);
  }
  platform_.bootChecked = true;
}

// The start form is accepted only before any main data has been staged. The end form requires
// every main block from the first to the last to have been committed.
void DownloadEmulation::R1MainChecksum(EmulatedDrive&, DriveCommand& command) {
  if (platform_.flavour != Flavour::kR1) return Violation(command, sense::kSequenceError);
  const std::uint16_t checksum = static_cast<std::uint16_t>(command.Field(2, 2));
  switch (command.Byte(9)) {
    case dl::kR1ChecksumStart:
      if (platform_.mainNext != 0) return Violation(command, sense::kSequenceError);
      platform_.r1FirstChecksum = checksum;
      return;
    case dl::kR1ChecksumEnd: {
      for (std::uint32_t block = img::kFirstMainBlock; block <= img::kLastMainBlock; ++block) {
        if (!platform_.committed[block]) return Violation(command, sense::kSequenceError);
      }
      // If no start checksum was given, only the whole-part checksum is compared.
      const bool firstRight = !platform_.r1FirstChecksum ||
                              img::R1FirstChecksum(platform_.main) == *platform_.r1FirstChecksum;
      if (!firstRight || img::MainPartChecksum(platform_.main) != checksum) {
        return Violation(command, sense::kInvalidParameter);
      }
      return;
    }
    default:
      return Violation(command, sense::kInvalidField);
  }
}

// Address in CDB bytes 2-5 and length from bytes 6-8; the data goes only into the staging buffers.
// The flash changes here only when the drive erases while staging.
void DownloadEmulation::PlatformChunkWrite(EmulatedDrive& drive, DriveCommand& command) {
  if (platform_.flavour == Flavour::kNone) return Violation(command, sense::kSequenceError);
  const std::uint32_t address = command.Field(2, 4);
  const std::uint32_t length = command.Length();
  const auto bytes = command.DataOut();
  if (length == 0) return Violation(command, sense::kInvalidField);

  // A boot chunk must continue at bootNext or restart at 0. After a 0x1000-byte chunk at 0, the
  // next chunk must go to 0x1000 or to 0.
  if (command.Byte(9) == dl::kBootPartFlag) {
    // Widening to size_t keeps address plus length from wrapping in 32 bits.
    if (IsR1MainCommand(command) || (address != platform_.bootNext && address != 0) ||
        std::size_t{address} + length > kBootBytes) {
      return Violation(command, sense::kInvalidField);
    }
    std::copy(bytes.begin(), bytes.end(), platform_.boot.begin() + address);
    EraseIfStaging(drive, address, length);
    platform_.bootNext = address + length;
    // Any new boot data invalidates an earlier checksum, so it has to be checked again before the
    // commit.
    platform_.bootChecked = false;
    return;
  }
  if (command.Byte(9) != 0) return Violation(command, sense::kInvalidField);

  const Flavour wanted = IsR1MainCommand(command) ? Flavour::kR1 : Flavour::kO1;
  if (platform_.flavour != wanted) return Violation(command, sense::kSequenceError);
  // Main chunks likewise continue where the last one ended or restart at the main part's start.
  if ((address != kMainAddress + platform_.mainNext && address != kMainAddress)) {
    return Violation(command, sense::kInvalidField);
  }
  if (std::size_t{address} + length > kMainAddress + kMainBytes ||
      std::size_t{address} + length > drive.flash.size()) {
    return Violation(command, sense::kAddressOutOfRange);
  }
  if (wanted == Flavour::kR1) {
    // R1 names each segment's word sum and writes only into prepared blocks.
    if (command.Field(10, 2) != img::WordSum(bytes)) {
      return Violation(command, sense::kInvalidParameter);
    }
    // The block tested is the one holding the chunk's start address.
    if (!platform_.prepared[address / kBlockBytes]) {
      return Violation(command, sense::kSequenceError);
    }
  }
  std::copy(bytes.begin(), bytes.end(), platform_.main.begin() + (address - kMainAddress));
  EraseIfStaging(drive, address, length);
  platform_.mainNext = address - kMainAddress + length;
  platform_.mainChecked = false;
}

// Plain prepare commands run under whichever flavour is active, so only a missing session fails.
// The R1 variant demands an R1 session. The block number is in byte 3.
void DownloadEmulation::PlatformPrepare(EmulatedDrive&, DriveCommand& command) {
  const Flavour wanted = IsR1MainCommand(command) ? Flavour::kR1 : platform_.flavour;
  if (platform_.flavour == Flavour::kNone || platform_.flavour != wanted) {
    return Violation(command, sense::kSequenceError);
  }
  const std::uint32_t block = command.Byte(3);
  if (command.Byte(6) != dl::kBlockFlag || !MainBlock(block)) {
    return Violation(command, sense::kInvalidField);
  }
  platform_.prepared[block] = true;
}

// Fields: address in bytes 2-5, length in bytes 6-8, part in byte 9, flag in byte 10.
void DownloadEmulation::PlatformCommit(EmulatedDrive& drive, DriveCommand& command) {
  if (platform_.flavour == Flavour::kNone) return Violation(command, sense::kSequenceError);
  const std::uint32_t address = command.Field(2, 4);
  const std::uint32_t length = command.Field(6, 3);
  const std::uint8_t part = command.Byte(9);
  const std::uint8_t flag = command.Byte(10);

  if (part == dl::kBootPartFlag) {
    if (IsR1MainCommand(command) || address != 0 || length != kBootBytes || flag > 1) {
      return Violation(command, sense::kInvalidField);
    }
    // The boot part goes in once it is checked and the main blocks are prepared for the firmware
    // that follows it.
    const bool prepared =
        std::all_of(platform_.prepared.begin() + img::kFirstMainBlock,
                    platform_.prepared.begin() + img::kLastMainBlock + 1, [](bool b) { return b; });
    if (!platform_.bootChecked || !prepared) return Violation(command, sense::kSequenceError);
    // bootUpdate is true here, so the kind-0 range is overwritten while the other kept ranges
    // stay.
    Program(drive, 0, platform_.boot, true);
    platform_.bootChecked = false;
    platform_.programmed = true;
    // An O1 drive restarts into its new boot code and must be put into the mode again.
    if (platform_.flavour == Flavour::kO1) {
      platform_ = PlatformSession{};
      if (drive.config().download.o1RestartsAfterBoot) drive.RequestRestart();
    }
    return;
  }

  const bool r1 = IsR1MainCommand(command);
  // For example, address 0x50000 with 64 KiB blocks gives block 5.
  const std::uint32_t block = address / kBlockBytes;
  if (part != 0 || address % kBlockBytes != 0 || length != kBlockBytes || !MainBlock(block) ||
      flag != (r1 ? 1 : 0)) {
    return Violation(command, sense::kInvalidField);
  }
  const Flavour wanted = r1 ? Flavour::kR1 : Flavour::kO1;
  // For R1, block 5 counts as written once mainNext reaches 6 × 0x10000 − 0x30000 = 0x30000. For
  // O1, the whole main part must have passed its checksum.
  const bool written =
      r1 ? platform_.mainNext >= (block + 1) * kBlockBytes - kMainAddress : platform_.mainChecked;
  if (platform_.flavour != wanted || !platform_.prepared[block] || !written) {
    return Violation(command, sense::kSequenceError);
  }
  ProgramBlock(drive, block);
  platform_.committed[block] = true;
}

// Takes the block's 64 KiB from the staging buffer at offset address minus the main address.
// bootUpdate is false, so the boot block stays kept.
void DownloadEmulation::ProgramBlock(EmulatedDrive& drive, std::size_t block) {
  const std::size_t address = block * kBlockBytes;
  const auto data =
      std::span<const std::uint8_t>(platform_.main).subspan(address - kMainAddress, kBlockBytes);
  Program(drive, address, data, false);
  // Marks the session as programmed, so leaving the mode afterwards reports the download complete.
  platform_.programmed = true;
}

}  // namespace zerdix::sim
