// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/AtapiDevice.h"

namespace zerdix::app {

// Where a part of an image lies in the drive's flash once it is downloaded.
struct FlashPart {
  std::size_t flashAddress = 0;
  std::size_t imageOffset = 0;
  std::size_t length = 0;
};

// The parts of `image` the download writes, at their flash addresses: the whole image at 0 for
// the images the drive takes as they are; the NARV payload (without header and trailer) at 0; the
// platform images' main part at its block address, and their boot part at 0 when the boot code is
// updated.
[[nodiscard]] std::vector<FlashPart> FlashPartsOf(std::span<const std::uint8_t> image,
                                                  bool narvImage, bool bootCode);

// The flash worker's verify of a flashed drive: reads the drive's flash back in 128-byte units
// (READ BUFFER of buffer 0xF0, or drive memory when the drive does not answer that buffer),
// deciphers each unit on its own when the drive works enciphered, and compares it with the image
// part that must lie there. A byte may differ only where one of the drive's range records (kinds
// below 5; kind 0, the boot block, only while the boot code is kept) says the drive keeps its own
// bytes, and never inside the image's identification record (the new revision) nor when the
// records together would excuse a whole part. A unit that cannot be read is tried again (three
// tries, the drive given time to become ready in between).
//
// 1 when every byte matched or was excused; 0 at the first unit that cannot be read or deciphered
// and at the first difference no record excuses. The drive's InBuffer holds the last reply
// afterwards.
[[nodiscard]] bool VerifyReadBack(device::AtapiDevice& drive, std::span<const std::uint8_t> image,
                                  std::span<const FlashPart> parts, bool bootCode);

}  // namespace zerdix::app
