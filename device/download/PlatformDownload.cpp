// SPDX-License-Identifier: MIT
// The platform drives' downloads: O1 (settings block, platform mode, boot part, a restart the
// program waits out, main part) and R1 (boot part, main part with its revision check, or both),
// writing 64 KiB blocks 3 to 29 of the drive's flash.
#include <algorithm>

#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "device/AtapiDevice.h"
#include "device/download/DownloadProtocols.h"

namespace zerdix::device {

namespace {

namespace dl = data::download;
namespace img = data::image;

constexpr auto kFirstBlock = static_cast<std::uint8_t>(img::kFirstMainBlock);
constexpr auto kLastBlock = static_cast<std::uint8_t>(img::kLastMainBlock);
constexpr std::uint32_t kBlockBytes = static_cast<std::uint32_t>(img::kBankSize);
// How long a platform drive may take to come back after its restart.
constexpr int kRestartReadySeconds = 60;

std::span<const std::uint8_t, 4> CodeAt(std::span<const std::uint8_t> image, std::size_t offset) {
  return image.subspan(offset).first<4>();
}

}  // namespace

bool AtapiDevice::HasPlatformTrailer(std::size_t size) {
  return (size & 0xFFFF) == 8 || (size & 0x7FFF) == 4 || (size & 0x7FFF) == 12;
}

bool AtapiDevice::DownloadO1(std::span<const std::uint8_t> image, bool bootCode,
                             std::uint32_t chunkSizeBytes) {
  DownloadSettings settings;
  settings.chunkSize = chunkSizeBytes;
  settings.bootCode = bootCode;
  return PlatformDownload(*this, settings).RunO1(image);
}

bool PlatformDownload::RunO1(std::span<const std::uint8_t> image) {
  const std::uint32_t chunkSizeBytes = settings_.chunkSize;
  const bool bootCode = settings_.bootCode;
  AtapiDevice& d = drive_;
  const std::size_t size = image.size();
  std::size_t mainOffset = 0;
  std::size_t checksumOffset = 0;
  if (size == img::kO1MainImageSize) {
    mainOffset = 0;
    checksumOffset = img::kO1MainChecksumOffset;
  } else if (size == img::kO1FullImageSize) {
    mainOffset = img::kO1FullMainOffset;
    checksumOffset = img::kO1FullMainChecksumOffset;
  } else {
    // An image O1 cannot place is refused before the drive's settings or mode are touched.
    return false;
  }
  if (chunkSizeBytes == 0 || chunkSizeBytes > d.OutBuffer().size()) return false;

  if (!d.ReadSettingsBlock(dl::kO1SettingsAddress, dl::kO1SettingsBytes)) return false;
  // The settings go back whole: a reply short of them would write leftover buffer bytes into the
  // drive's settings, so it stops the download before anything is written.
  if (d.Reply().size() < dl::kO1SettingsBytes) return false;
  std::copy_n(d.Reply().begin(), dl::kO1SettingsBytes, d.OutBuffer().begin());
  for (const std::size_t at : dl::kO1ClearedSettings) d.OutBuffer()[at] = 0;
  static_cast<void>(d.WriteSettingsBlock(dl::kO1SettingsAddress, dl::kO1SettingsBytes));

  if (!d.ReadPlatformWord()) return false;
  if (!commands_.SelectPlatformMode(dl::kModeEnter)) return false;

  if (bootCode && size == img::kO1FullImageSize) {
    for (std::size_t offset = 0; offset < img::kBootPartSize; offset += chunkSizeBytes) {
      const std::size_t length = std::min<std::size_t>(chunkSizeBytes, img::kBootPartSize - offset);
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), length, d.OutBuffer().begin());
      if (!commands_.BootWriteO1(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length))) {
        return false;
      }
    }
    if (!commands_.BootChecksumO1(img::GetBigEndian16(image, img::kBootChecksumOffset))) return false;
    for (std::uint8_t block = kFirstBlock; block <= kLastBlock; ++block) {
      if (!commands_.BlockPrepareO1(block)) return false;
    }
    if (!commands_.BootCommitO1()) return false;
  }

  // The drive restarts into its new boot code: wait for it to come back.
  if (!ReopenAfterRestart()) return false;
  if (!commands_.SelectPlatformMode(dl::kModeEnter)) return false;

  const auto mainPart = image.subspan(mainOffset, img::kMainPartSize);
  for (std::size_t offset = 0; offset < img::kMainPartSize; offset += chunkSizeBytes) {
    const std::size_t length = std::min<std::size_t>(chunkSizeBytes, img::kMainPartSize - offset);
    std::copy_n(mainPart.begin() + static_cast<std::ptrdiff_t>(offset), length,
                d.OutBuffer().begin());
    if (!commands_.MainWriteO1(static_cast<std::uint32_t>(img::kMainPartAddress + offset),
                     static_cast<std::uint32_t>(length))) {
      return false;
    }
  }
  if (!commands_.MainChecksumO1(img::GetBigEndian16(image, checksumOffset))) return false;
  for (std::uint8_t block = kFirstBlock; block <= kLastBlock; ++block) {
    if (!commands_.BlockPrepareO1(block)) return false;
  }
  for (std::uint8_t block = kFirstBlock; block <= kLastBlock; ++block) {
    if (!commands_.BlockCommitO1(block)) return false;
  }
  return commands_.SelectPlatformMode(dl::kModeLeave);
}

bool PlatformDownload::ReopenAfterRestart() {
  const int index = drive_.CurrentIndex();
  bool reopened = false;
  for (int attempt = 0; attempt < dl::kO1ReopenTries && !reopened; ++attempt) {
    drive_.CloseDrive();
    drive_.WaitTimer().WaitSeconds(dl::kO1ReopenWaitSeconds);
    reopened = drive_.OpenDrive(index, "");
  }
  if (!reopened) return false;
  // The restarted drive may still be loading its new boot code, and its first command may be met
  // by the power-on notice, which would swallow the unlock the reopening sent: wait (bounded),
  // clear the notice and unlock again; a drive that refuses the unlock gets nothing more.
  if (!drive_.WaitReady(kRestartReadySeconds)) return false;
  drive_.ClearUnitAttention();
  return drive_.UnlockVendorCommands(true);
}

// --- R1 ------------------------------------------------------------------------------------------

bool PlatformDownload::R1ChunkFits() const {
  // Chunks must divide a block, so that every block is written whole.
  const std::uint32_t chunk = settings_.chunkSize;
  return chunk != 0 && kBlockBytes % chunk == 0 && chunk <= drive_.OutBuffer().size();
}

// The boot part (the first 32 KiB of `bootImage`), its checksum, the prepare of the main blocks
// and the boot commit with `flag`.
bool PlatformDownload::R1BootPart(std::span<const std::uint8_t> bootImage, bool flag) {
  // With the usual 0x8000-byte chunk the boot part is one write; a smaller chunk writes it in as
  // many segments rather than leaving its end unwritten.
  const std::uint32_t bootChunk = std::min<std::uint32_t>(settings_.chunkSize, img::kBootPartSize);
  std::copy_n(bootImage.begin(), img::kR1BootImageSize, drive_.OutBuffer().begin());
  for (std::size_t offset = 0; offset < img::kBootPartSize; offset += bootChunk) {
    if (offset != 0) {
      std::copy_n(bootImage.begin() + static_cast<std::ptrdiff_t>(offset), bootChunk,
                  drive_.OutBuffer().begin());
    }
    if (!commands_.ChunkWriteR1(true, static_cast<std::uint32_t>(offset), bootChunk, 0)) {
      return false;
    }
  }
  if (!commands_.BootChecksumR1(img::GetBigEndian16(bootImage, img::kBootChecksumOffset))) {
    return false;
  }
  if (!R1Prepare(true)) return false;
  return commands_.BlockCommitR1(true, 0, static_cast<std::uint32_t>(img::kBootPartSize), flag);
}

bool PlatformDownload::R1Prepare(bool boot) {
  for (std::uint8_t block = kFirstBlock; block <= kLastBlock; ++block) {
    if (!commands_.BlockPrepareR1(boot, block)) return false;
  }
  return true;
}

// Blocks 3 to 29 from `mainPart` (0x1B0000 bytes), each segment with the sum of its words and each
// block committed with the flag set.
bool PlatformDownload::R1MainBlocks(std::span<const std::uint8_t> mainPart) {
  const std::uint32_t chunk = settings_.chunkSize;
  for (std::uint32_t block = kFirstBlock; block <= kLastBlock; ++block) {
    for (std::uint32_t k = 0; k < kBlockBytes / chunk; ++k) {
      const std::uint32_t address = block * kBlockBytes + k * chunk;
      const auto segment = mainPart.subspan(address - img::kMainPartAddress, chunk);
      std::copy(segment.begin(), segment.end(), drive_.OutBuffer().begin());
      if (!commands_.ChunkWriteR1(false, address, chunk, img::WordSum(segment))) return false;
    }
    if (!commands_.BlockCommitR1(false, block * kBlockBytes, kBlockBytes, true)) return false;
  }
  return true;
}

bool AtapiDevice::DownloadR1(std::span<const std::uint8_t> image, bool keepMode, bool bootCode,
                             std::uint32_t chunkSizeBytes) {
  DownloadSettings settings;
  settings.chunkSize = chunkSizeBytes;
  settings.bootCode = bootCode;
  settings.keepMode = keepMode;
  return PlatformDownload(*this, settings).RunR1(image);
}

bool PlatformDownload::RunR1(std::span<const std::uint8_t> image) {
  if (!R1ChunkFits()) return false;
  const bool keepMode = settings_.keepMode;
  const bool bootCode = settings_.bootCode;
  AtapiDevice& d = drive_;

  const auto bootAlone = [&](std::span<const std::uint8_t> bootImage) {
    if (!commands_.SelectModeByCode(dl::kModeEnter, CodeAt(bootImage, img::kR1BootCodeOffset))) return false;
    return R1BootPart(bootImage, false);
  };

  const auto mainAlone = [&](std::span<const std::uint8_t> mainImage) {
    const auto code = CodeAt(mainImage, img::kR1MainCodeOffset);
    // The mode selection comes first, then the revision the drive reports in that mode. The image
    // names the running revision it updates (its characters 3 and 4); a drive running another
    // revision gets nothing written and is taken out of the download mode again.
    if (!commands_.SelectModeByCode(dl::kModeEnter, code)) return false;
    const bool answered = d.Inquiry(0, 0, 0, dl::kR1InquiryBytes, 0);
    const auto reply = d.Reply();
    if (!answered || reply.size() < dl::kRevisionCharacter3 + 2 ||
        reply[dl::kRevisionCharacter3] != mainImage[img::kR1MainRevisionOffset] ||
        reply[dl::kRevisionCharacter3 + 1] != mainImage[img::kR1MainRevisionOffset + 1]) {
      static_cast<void>(commands_.SelectModeByCode(dl::kModeLeave, code));
      return false;
    }
    if (!commands_.MainChecksumR1(img::GetBigEndian16(mainImage, img::kR1FirstChecksumOffset), true)) {
      return false;
    }
    if (!R1Prepare(false)) return false;
    if (!R1MainBlocks(mainImage.first(img::kMainPartSize))) return false;
    if (!commands_.MainChecksumR1(img::GetBigEndian16(mainImage, img::kR1MainClosingChecksumOffset), false)) {
      return false;
    }
    return commands_.SelectModeByCode(dl::kModeLeave, code);
  };

  const auto combined = [&]() {
    const auto code = CodeAt(image, img::kR1FullCodeOffset);
    if (!commands_.SelectModeByCode(dl::kModeEnter, code)) return false;
    if (!d.Inquiry(0, 0, 0, dl::kR1InquiryBytes, 0)) return false;
    if (!R1BootPart(image, keepMode)) return false;
    if (!R1MainBlocks(image.subspan(img::kR1FullMainOffset, img::kMainPartSize))) return false;
    if (!commands_.MainChecksumR1(img::GetBigEndian16(image, img::kR1FullClosingChecksumOffset), false)) {
      return false;
    }
    // A drive of the restart class stays in download mode until the machine restarts.
    return keepMode || commands_.SelectModeByCode(dl::kModeLeave, code);
  };

  switch (image.size()) {
    case img::kR1BootImageSize:
      return bootAlone(image);
    case img::kR1MainImageSize:
      return mainAlone(image);
    case img::kR1FullImageSize:
      if (!bootCode) return mainAlone(image.subspan(img::kR1FullMainOffset));
      return combined();
    default:
      return false;
  }
}

}  // namespace zerdix::device
