// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

#include "device/AtapiDevice.h"

namespace zerdix::app {

// The flash worker's verify of a flashed drive: reads the drive's flash back in 128-byte units
// (READ BUFFER of buffer 0xF0, or drive memory when the drive does not answer that buffer),
// deciphers each unit on its own when the drive works enciphered, and compares it with `image`. A
// byte may differ only where one of the drive's range records (kinds below 5; kind 0, the boot
// block, only while the boot code is kept) says the drive keeps its own bytes.
//
// 1 when every byte of the image matched or was excused; 0 at the first unit that cannot be read
// or deciphered and at the first difference no record excuses. The drive's InBuffer holds the last
// reply afterwards.
[[nodiscard]] bool VerifyReadBack(device::AtapiDevice& drive, std::span<const std::uint8_t> image,
                                  bool bootCode);

}  // namespace zerdix::app
