// SPDX-License-Identifier: MIT
// The emulated drive's W1 download: WRITE BUFFER mode 5 carries the flash profile, the body
// segments of a pass and the commit; READ BUFFER mode 1 reads the download buffer back.
#include <algorithm>
#include <vector>

#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "data/ProfileStore.h"
#include "platform/ByteOrder.h"
#include "sim/EmulatedDrive.h"
#include "sim/EmulatedDriveDownload.h"
#include "services/CRijndael.h"
#include "services/DriveAuth.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

namespace dl = data::download;
using data::image::kBankSize;

// Frames of the first two directory rows go whole to this offset (a four-byte header).
constexpr std::uint32_t kDirectProfileOffset = 0x80000;
constexpr std::size_t kDirectRows = 2;
// Rows 2-4 send a frame as long as their program, header included.
constexpr std::size_t kProgramLengthRowFirst = 2;
constexpr std::size_t kProgramLengthRowLast = 4;
constexpr std::size_t kCipherBlock = 16;
constexpr std::uint8_t kCorruption = 0x5A;

std::uint8_t DownloadFlags(const EmulatedDrive& drive) {
  const auto& extended = drive.config().extended;
  return extended.present ? extended.downloadFlags : 0;
}

bool BankWise(const EmulatedDrive& drive) {
  return (DownloadFlags(drive) & dl::kFlagsBankModeMask) == dl::kFlagsBankWise;
}

bool ProfileExpected(const EmulatedDrive& drive) {
  return drive.config().download.profileRequired &&
         (DownloadFlags(drive) & dl::kFlagNoProfile) == 0;
}

std::size_t Even(std::size_t n) {
  return n + n % 2;
}

std::size_t PaddedToBlock(std::size_t n) {
  return (n + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
}

// The profile store the drive's maker ships: the drive knows which directory row serves it.
const data::ProfileStore& Store() {
  static const data::ProfileStore store;
  return store;
}

// The first directory row whose key bytes are the drive's chip.
std::optional<std::size_t> ProfileRow(const std::array<std::uint8_t, 4>& chip) {
  if (!Store().Valid()) return std::nullopt;
  for (std::size_t row = 0; row < data::kProfileDirectoryRows; ++row) {
    if (Store().Entry(row).keyBytes == chip) return row;
  }
  return std::nullopt;
}

}  // namespace

void DownloadEmulation::WriteBuffer(EmulatedDrive& drive, DriveCommand& command) {
  const std::uint8_t control = command.Byte(9);
  if (control == dl::kControlCommit || control == dl::kControlCommitWithBoot) {
    return Commit(drive, command);
  }
  if (ProfileExpected(drive) && !w1_.profileDone) return ProfileSegment(drive, command);
  if (control == dl::kControlData) return BodyChunk(drive, command);
  Violation(command, sense::kInvalidField);
}

void DownloadEmulation::ReadBuffer(EmulatedDrive& drive, DriveCommand& command) {
  if (!drive.config().capabilities.readBufferOneAccepted) {
    return command.Fail(sense::kInvalidField);
  }
  const std::uint32_t offset = command.Field(3, 3);
  const std::uint32_t length = command.Length();
  if (std::size_t{offset} + length > drive.downloadBuffer.size()) {
    return command.Fail(sense::kInvalidField);
  }
  auto& reply = command.Reply();
  reply.assign(drive.downloadBuffer.begin() + offset,
               drive.downloadBuffer.begin() + offset + length);
  int& corrupt = drive.config().download.corruptReadBacks;
  if (corrupt != 0 && !reply.empty()) {
    reply[reply.size() / 2] ^= kCorruption;
    if (corrupt > 0) --corrupt;
  }
}

void DownloadEmulation::ProfileSegment(EmulatedDrive& drive, DriveCommand& command) {
  const std::uint32_t offset = command.Field(3, 3);
  const std::uint8_t control = command.Byte(9);
  const auto bytes = command.DataOut();
  if (command.Byte(10) != 0) return Violation(command, sense::kInvalidField);

  if ((DownloadFlags(drive) & dl::kFlagEmptyProfile) != 0) {
    // The drive carries its own profile and only wants to hear that none comes.
    const bool empty =
        offset == 0 && control == dl::kControlLastProfileSegment && bytes.size() == 16 &&
        std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    if (!empty) return Violation(command, sense::kInvalidParameter);
    w1_.profileDone = true;
    return;
  }

  if (offset == kDirectProfileOffset && w1_.profile.empty()) {
    if (control != dl::kControlData) return Violation(command, sense::kInvalidField);
    if (!ProfileFrameValid(drive, bytes, true)) {
      return Violation(command, sense::kInvalidParameter);
    }
    w1_.profileDone = true;
    return;
  }

  if (offset != w1_.profile.size() ||
      (control != dl::kControlData && control != dl::kControlLastProfileSegment)) {
    return Violation(command, sense::kInvalidField);
  }
  w1_.profile.insert(w1_.profile.end(), bytes.begin(), bytes.end());
  // A plain frame opens with the drive's chip: anything else (a body sent without its profile)
  // is refused at once.
  const auto& chip = drive.config().extended.chipId;
  if (offset == 0 && !drive.Enciphered() &&
      (w1_.profile.size() < chip.size() ||
       !std::equal(chip.begin(), chip.end(), w1_.profile.begin()))) {
    return Violation(command, sense::kInvalidParameter);
  }
  if (control == dl::kControlLastProfileSegment) {
    if (!ProfileFrameValid(drive, w1_.profile, false)) {
      return Violation(command, sense::kInvalidParameter);
    }
    w1_.profileDone = true;
    w1_.profile.clear();
  }
}

bool DownloadEmulation::ProfileFrameValid(const EmulatedDrive& drive,
                                          std::span<const std::uint8_t> frame, bool direct) const {
  const bool enciphered = drive.Enciphered();
  std::vector<std::uint8_t> plain(frame.begin(), frame.end());
  if (enciphered) {
    // Enciphered frame: whole blocks, then the AES-CMAC (RFC 4493) of them under the drive's key.
    if (frame.size() < 2 * kCipherBlock || frame.size() % kCipherBlock != 0) return false;
    const std::size_t body = frame.size() - kCipherBlock;
    const auto key = drive.Key();
    const auto iv = drive.Iv();
    std::array<std::uint8_t, 16> mac{};
    services::CRijndael::ComputeCmac(key.data(), frame.data(), static_cast<int>(body), mac.data());
    if (!std::equal(mac.begin(), mac.end(), frame.begin() + static_cast<std::ptrdiff_t>(body))) {
      return false;
    }
    services::CRijndael cipher;
    cipher.SetKey(key.data(), iv.data(), 16, 16);
    cipher.Decipher(frame.data(), plain.data(), body, services::CRijndael::kCbc);
    plain.resize(body);
  }

  const auto& chip = drive.config().extended.chipId;
  if (plain.size() < chip.size() || !std::equal(chip.begin(), chip.end(), plain.begin())) {
    return false;
  }
  const std::optional<std::size_t> row = ProfileRow(chip);
  std::vector<std::size_t> lengths;  // frame lengths before padding that the drive accepts
  if (direct) {
    if (!row || *row >= kDirectRows) return false;
    lengths.push_back(4 + Even(Store().Entry(*row).sizeBytes));
  } else {
    if (plain.size() < 6) return false;
    const std::size_t sizeField = ReadBe(plain, 4, 2);
    lengths.push_back(6 + Even(sizeField));
    if (row && *row >= kProgramLengthRowFirst && *row <= kProgramLengthRowLast &&
        sizeField == Store().Entry(*row).sizeBytes) {
      lengths.push_back(sizeField);
    }
  }
  return std::any_of(lengths.begin(), lengths.end(), [&](std::size_t length) {
    const std::size_t sent = enciphered ? PaddedToBlock(length) : length;
    return plain.size() == sent && std::all_of(plain.begin() + static_cast<std::ptrdiff_t>(length),
                                               plain.end(), [](std::uint8_t b) { return b == 0; });
  });
}

void DownloadEmulation::BodyChunk(EmulatedDrive& drive, DriveCommand& command) {
  const std::uint32_t offset = command.Field(3, 3);
  const std::uint32_t length = command.Length();
  const std::uint8_t bankByte = command.Byte(10);
  if (length == 0) return Violation(command, sense::kInvalidField);

  bool rewrite = false;
  if (!w1_.bodyStarted) {
    if (offset != 0) return Violation(command, sense::kInvalidField);
    w1_.bankByte = bankByte;
    w1_.chunkLength = length;
  } else {
    // Segments come in order; a segment may be written again (a retry, or a read-back that
    // differed) and the body may start again from its first segment.
    rewrite = offset == w1_.lastOffset && length == w1_.lastLength;
    const bool restart = offset == 0 && length == w1_.chunkLength;
    const bool next = offset == w1_.lastOffset + w1_.lastLength &&
                      w1_.lastLength == w1_.chunkLength && length <= w1_.chunkLength;
    if (bankByte != w1_.bankByte || !(rewrite || restart || next)) {
      return Violation(command, sense::kInvalidField);
    }
  }
  const bool bankPass = BankWise(drive) || w1_.bankByte != 0 || w1_.lastBank.has_value();
  const std::size_t base = std::size_t{w1_.bankByte} * kBankSize;
  if ((bankPass && std::size_t{offset} + length > kBankSize) ||
      base + offset + length > drive.flash.size() ||
      std::size_t{offset} + length > drive.downloadBuffer.size()) {
    return Violation(command, sense::kAddressOutOfRange);
  }
  const auto bytes = command.DataOut();
  std::copy(bytes.begin(), bytes.end(), drive.downloadBuffer.begin() + offset);
  if (const std::uint32_t keep = drive.config().download.keepSegmentBytes;
      keep != 0 && keep < bytes.size()) {
    std::fill(drive.downloadBuffer.begin() + offset + keep,
              drive.downloadBuffer.begin() + offset + static_cast<std::ptrdiff_t>(bytes.size()),
              std::uint8_t{0xFF});
  }
  EraseIfStaging(drive, base + offset, length);
  w1_.bodyStarted = true;
  w1_.lastOffset = offset;
  w1_.lastLength = length;
  if (!rewrite) w1_.extent = offset + length;
}

void DownloadEmulation::Commit(EmulatedDrive& drive, DriveCommand& command) {
  const std::uint8_t control = command.Byte(9);
  const std::uint8_t bankByte = command.Byte(10);
  if (command.Field(3, 3) != 0 || !w1_.bodyStarted || bankByte != w1_.bankByte) {
    return Violation(command, w1_.bodyStarted ? sense::kInvalidField : sense::kSequenceError);
  }
  // The boot code goes with the whole image or with bank 0 only.
  if (control == dl::kControlCommitWithBoot && bankByte != 0) {
    return Violation(command, sense::kInvalidField);
  }

  const bool bankWise = BankWise(drive);
  const bool bankPass = bankWise || bankByte != 0 || w1_.lastBank.has_value();
  // Banks come in the order the download flags ask for; a drive not written bank by bank takes
  // two banks only from the top down.
  const bool descending = (DownloadFlags(drive) & dl::kFlagDescending) != 0 || !bankWise;
  if (bankPass) {
    if (w1_.extent != kBankSize) return Violation(command, sense::kInvalidParameter);
    bool inOrder = false;
    if (w1_.lastBank) {
      inOrder = bankByte == *w1_.lastBank + (descending ? -1 : 1) || (!descending && bankByte == 0);
    } else {
      inOrder = bankWise ? (descending || bankByte == 0) : bankByte == 1;
    }
    if (!inOrder) return Violation(command, sense::kSequenceError);
  }

  std::vector<std::uint8_t> image(drive.downloadBuffer.begin(),
                                  drive.downloadBuffer.begin() + w1_.extent);
  if (drive.Enciphered()) {
    // The commit carries the MAC of the enciphered bank; the bank itself is deciphered before it
    // is programmed.
    if (command.Length() != dl::kMacBytes) return Violation(command, sense::kInvalidField);
    const std::optional<int> authBank = services::BankNumber(drive.ExtendedIdentification());
    if (!authBank) return Violation(command, sense::kInvalidParameter);
    const bool covers =
        bankPass ? bankByte == *authBank : w1_.extent >= (std::size_t(*authBank) + 1) * kBankSize;
    if (!bankPass && !covers) return Violation(command, sense::kInvalidParameter);
    if (covers) {
      const std::size_t at = bankPass ? 0 : std::size_t(*authBank) * kBankSize;
      const auto key = drive.Key();
      const auto iv = drive.Iv();
      std::array<std::uint8_t, 16> mac{};
      services::CRijndael::ComputeCmac(key.data(), image.data() + at, static_cast<int>(kBankSize),
                                       mac.data());
      const auto sent = command.DataOut();
      if (!std::equal(mac.begin(), mac.end(), sent.begin())) {
        return Violation(command, sense::kInvalidParameter);
      }
      services::CRijndael cipher;
      cipher.SetKey(key.data(), iv.data(), 16, 16);
      cipher.Decipher(image.data() + at, image.data() + at, kBankSize, services::CRijndael::kCbc);
    }
  } else if (command.Length() != 0) {
    return Violation(command, sense::kInvalidField);
  }

  const std::size_t base = bankPass ? std::size_t{bankByte} * kBankSize : 0;
  Program(drive, base, image, control == dl::kControlCommitWithBoot);
  std::optional<int> lastBank;
  if (bankPass && !(descending && bankByte == 0)) lastBank = bankByte;
  w1_ = W1Session{};
  w1_.lastBank = lastBank;
  // The download is complete with the whole image, with bank 0 from the top down, or with the
  // flash's last bank from the bottom up.
  const bool lastCommit =
      !bankPass ||
      (descending ? bankByte == 0 : (std::size_t{bankByte} + 1) * kBankSize >= drive.flash.size());
  if (lastCommit) Completed(drive);
}

}  // namespace zerdix::sim
