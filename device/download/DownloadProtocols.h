// SPDX-License-Identifier: MIT
#pragma once

// The firmware download protocols, one small class per family over the drive object: W1 (WRITE
// BUFFER with read-back), the platform drives' O1 and R1, and the chunked vendor downloads (F2,
// NARV, the legacy model). Each takes the download's settings and reports into the drive's
// download result; AtapiDevice's Download* operations construct one and run it. The commands they send are
// DownloadCommands'.

#include <array>
#include <cstdint>
#include <span>

#include "device/AtapiDevice.h"
#include "device/download/DownloadCommands.h"

namespace zerdix::device {

class W1Download {
 public:
  W1Download(AtapiDevice& drive, const DownloadSettings& settings)
      : drive_(drive), settings_(settings), result_(drive.DownloadResultArea()) {}

  // The whole download; enciphers one bank of `image` in place when the drive works enciphered.
  [[nodiscard]] bool Run(std::span<std::uint8_t> image,
                         std::span<const std::uint8_t> externalProfile);
  // One flash profile, enciphered with `key` and `iv` when `enciphered`.
  [[nodiscard]] bool SendFlashProfile(const std::array<std::uint8_t, 16>& key,
                                      const std::array<std::uint8_t, 16>& iv, bool enciphered,
                                      bool emptyProfile,
                                      std::span<const std::uint8_t> externalProfile);
  // `bank` (255 = the whole image) in segments, each read back and compared.
  [[nodiscard]] bool WriteImageBody(std::span<const std::uint8_t> image, int bank);

 private:
  AtapiDevice& drive_;
  DownloadCommands commands_{drive_};
  DownloadSettings settings_;
  DownloadResult& result_;
  bool bankEnciphered_ = false;
};

class PlatformDownload {
 public:
  PlatformDownload(AtapiDevice& drive, const DownloadSettings& settings)
      : drive_(drive), settings_(settings), result_(drive.DownloadResultArea()) {}

  [[nodiscard]] bool RunO1(std::span<const std::uint8_t> image);
  [[nodiscard]] bool RunR1(std::span<const std::uint8_t> image);

 private:
  // After the drive restarted into its new boot code: open it again, wait until it is ready,
  // clear its power-on notice and see that it took the unlock again.
  [[nodiscard]] bool ReopenAfterRestart();
  // R1's parts.
  [[nodiscard]] bool R1BootPart(std::span<const std::uint8_t> bootImage, bool flag);
  [[nodiscard]] bool R1Prepare(bool boot);
  [[nodiscard]] bool R1MainBlocks(std::span<const std::uint8_t> mainPart);
  [[nodiscard]] bool R1ChunkFits() const;

  AtapiDevice& drive_;
  DownloadCommands commands_{drive_};
  DownloadSettings settings_;
  DownloadResult& result_;
};

class ChunkedDownload {
 public:
  explicit ChunkedDownload(AtapiDevice& drive)
      : drive_(drive), result_(drive.DownloadResultArea()) {}

  [[nodiscard]] bool RunF2(std::span<const std::uint8_t> image);
  [[nodiscard]] bool RunNarv(std::span<const std::uint8_t> image);
  [[nodiscard]] bool RunLegacy(std::span<const std::uint8_t> image);

 private:
  AtapiDevice& drive_;
  DownloadCommands commands_{drive_};
  DownloadResult& result_;
};

}  // namespace zerdix::device
