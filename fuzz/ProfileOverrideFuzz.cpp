// SPDX-License-Identifier: MIT
// The flash-profile override file ("xprofile.bin" beside the program): any bytes, for a drive that
// works plain or enciphered, with any chunk size, become a frame that fits the drive's buffer or
// none. The first four bytes pick the key bytes, the fifth the chunk size and the cipher.

#include <cstddef>
#include <cstdint>
#include <span>

#include "lowlevel/ProfileFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  zerdix::lowlevel::ProfileFrameRequest request;
  for (std::size_t i = 0; i < 4; ++i) request.keyBytes[i] = data[i];
  constexpr std::size_t kChunkSizes[] = {0, 1, 16, 512, 4096, 65536, 65537};
  request.chunkSizeBytes = kChunkSizes[data[4] % 7];
  if (data[4] & 0x80) {
    request.cipher = zerdix::lowlevel::ProfileCipher{};
    for (std::size_t i = 0; i < 16; ++i) request.cipher->key[i] = static_cast<std::uint8_t>(i);
  }
  request.externalProfile = std::span<const std::uint8_t>(data + 5, size - 5);
  const auto frame = zerdix::lowlevel::BuildProfileFrame(request);
  if (frame) {
    if (frame->bytes.size() > zerdix::lowlevel::kProfileFrameMaxBytes) __builtin_trap();
    std::size_t sent = 0;
    for (const auto& segment : frame->segments) sent += segment.bytes.size();
    if (sent != frame->bytes.size()) __builtin_trap();
  }
  return 0;
}
