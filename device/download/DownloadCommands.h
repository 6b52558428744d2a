// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "device/AtapiDevice.h"

namespace zerdix::device {

// The firmware download commands the protocol classes send over a drive object: WRITE BUFFER /
// READ BUFFER of the W1 protocol and the vendor commands of F2, NARV, the platform drives (O1, R1)
// and the legacy model.
class DownloadCommands {
 public:
  explicit DownloadCommands(AtapiDevice& drive) : drive_(drive) {}

  // Each returns 1 when the drive accepted the command, after the tries it names; data goes out of
  // OutBuffer's first bytes.
  // WRITE BUFFER mode 5, buffer 1: up to 3 tries.
  [[nodiscard]] bool WriteBufferSegment(std::uint32_t offset, std::uint32_t length,
                                        std::uint8_t control);
  // The same with the bank in byte 10 (0 for the whole image, bank 255); up to 3 tries, the
  // download error step holding the try number during each and -1 after success. With length 0,
  // `dataFlag` sends 16 bytes anyway.
  [[nodiscard]] bool WriteBufferChunk(std::uint32_t offset, std::uint32_t length,
                                      std::uint8_t control, int bank, bool dataFlag);
  // READ BUFFER mode 1, buffer 1, into InBuffer: up to 3 tries.
  [[nodiscard]] bool ReadBufferChunk(std::uint32_t offset, std::uint32_t length);
  [[nodiscard]] bool F2Begin();
  // Sends OutBuffer's first `length` bytes followed by their 16-bit byte sum (low byte first).
  [[nodiscard]] bool F2WriteChunk(std::uint32_t address, std::uint32_t length);
  [[nodiscard]] bool F2Finish(std::uint32_t imageSize);
  [[nodiscard]] bool NarvEnter();
  [[nodiscard]] bool NarvWriteChunk(std::uint16_t byteSum, std::uint16_t rotatingSum,
                                    std::uint8_t index, std::uint8_t count);
  // Tries the four platform codes in their fixed order until the drive accepts one.
  [[nodiscard]] bool SelectPlatformMode(std::uint8_t mode);
  [[nodiscard]] bool SelectModeByCode(std::uint8_t mode, std::span<const std::uint8_t, 4> code);
  [[nodiscard]] bool BootChecksumR1(std::uint16_t checksum);
  [[nodiscard]] bool BootChecksumO1(std::uint16_t checksum);
  [[nodiscard]] bool MainChecksumO1(std::uint16_t checksum);
  [[nodiscard]] bool MainChecksumR1(std::uint16_t checksum, bool start);
  [[nodiscard]] bool BootWriteO1(std::uint32_t address, std::uint32_t length);
  [[nodiscard]] bool MainWriteO1(std::uint32_t address, std::uint32_t length);
  [[nodiscard]] bool BootCommitO1();
  [[nodiscard]] bool BlockCommitO1(std::uint8_t block);
  [[nodiscard]] bool BlockPrepareO1(std::uint8_t block);
  [[nodiscard]] bool BlockPrepareR1(bool boot, std::uint8_t block);
  [[nodiscard]] bool ChunkWriteR1(bool boot, std::uint32_t address, std::uint32_t length,
                                  std::uint16_t wordSum);
  [[nodiscard]] bool BlockCommitR1(bool boot, std::uint32_t address, std::uint32_t length,
                                   bool flag);
  // The legacy model's 0xF0 query (32 bytes in) and its 16 KiB chunk write.
  [[nodiscard]] bool LegacyQuery();
  [[nodiscard]] bool LegacyWriteChunk(std::uint32_t checksum, std::uint8_t position);

 private:
  AtapiDevice& drive_;
};

}  // namespace zerdix::device
