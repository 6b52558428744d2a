// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "data/ProfileStore.h"
#include "lowlevel/FlashProfiles.h"

namespace zerdix::lowlevel {

// Frames of directory rows 0 and 1 go whole to this buffer offset with control byte 0.
inline constexpr std::uint32_t kDirectProfileOffset = 0x80000;
// Control byte of the segment that ends a chunked frame.
inline constexpr std::uint8_t kLastSegmentControl = 0x7F;
// The drive object's output buffer, which the frame must fit.
inline constexpr std::size_t kProfileFrameMaxBytes = 65536;
// What the empty-profile flag sends instead of a frame.
inline constexpr std::size_t kEmptyProfileBytes = 16;

// One WRITE BUFFER segment (mode 5, buffer 1): offset in CDB bytes 3-5, length in bytes 6-8,
// control in byte 9, `bytes` as the data out.
struct ProfileSegment {
  std::uint32_t offset = 0;
  std::uint8_t control = 0;
  std::vector<std::uint8_t> bytes{};
};

// A frame ready to send: the bytes the drive receives and the segments that carry them, in order.
struct ProfileFrame {
  std::vector<std::uint8_t> bytes{};
  std::vector<ProfileSegment> segments{};
  std::optional<std::size_t> directoryRow{};  // none for an external or empty profile
};

// Key and initial chaining value of a drive that works enciphered (its authKey and authIv).
struct ProfileCipher {
  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, 16> iv{};
};

struct ProfileFrameRequest {
  ProfileKey keyBytes{};  // the drive's four key bytes
  std::size_t chunkSizeBytes = 4096;
  std::optional<ProfileCipher> cipher{};            // set when the drive works enciphered
  std::span<const std::uint8_t> externalProfile{};  // "xprofile.bin"; empty: use the directory
};

// The 16 zero bytes at offset 0 with control 0x7F that the empty-profile flag sends; never
// enciphered.
[[nodiscard]] ProfileFrame BuildEmptyProfileFrame();

// Builds the profile frame for the drive's key bytes from `store` (the built-in store by default).
// Header: rows 0 and 1 carry the row's four key bytes; other rows the row's six bytes (key and
// big-endian size); an external profile the drive's key bytes and its size. Body: the program
// padded to an even length, except rows 2-4, whose frame is the program's size in all (the header
// counts in it). Enciphered drives get the frame zero-padded to 16, enciphered (AES-128-CBC from
// the drive's IV) and followed by the AES-CMAC (RFC 4493) of the enciphered bytes. None when no
// directory row matches, the chunk size is 0, or the frame cannot be built within the 64 KiB
// output buffer and the 16-bit size field.
[[nodiscard]] std::optional<ProfileFrame> BuildProfileFrame(const ProfileFrameRequest& request,
                                                            const data::ProfileStore& store);
[[nodiscard]] std::optional<ProfileFrame> BuildProfileFrame(const ProfileFrameRequest& request);

}  // namespace zerdix::lowlevel
