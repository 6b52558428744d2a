// SPDX-License-Identifier: MIT
#pragma once

// Firmware image formats of the download protocols: sizes, where each format keeps its code bytes,
// checksums and revision bytes, and how those checksums are computed. The flash worker, the
// download protocols, the emulated drives and zerdix-pack's image generator all use these
// definitions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zerdix::data::image {

using FourChars = std::array<std::uint8_t, 4>;

// --- Plain images (W1, F2) --------------------------------------------------------------------

// The size at which the worker tries F2 when the flash chip cannot be identified, and W1 writes two
// 64 KiB banks.
inline constexpr std::size_t kTwoBankSize = 0x20000;
inline constexpr std::size_t kBankSize = 0x10000;

// Whole sizes, in KiB, of a plain firmware image without a text trailer: what the program takes
// from a firmware file, and what zerdix-pack takes for a plain image.
inline constexpr std::array<std::size_t, 6> kPlainImageKiB{128, 256, 320, 512, 1024, 2048};

// --- Platform family (R1 and O1) --------------------------------------------------------------

// Parts of a platform drive's flash: the boot part is its first 32 KiB, the main part 27 blocks of
// 64 KiB from 0x30000.
inline constexpr std::size_t kBootPartSize = 0x8000;
inline constexpr std::size_t kMainPartSize = 0x1B0000;
inline constexpr std::size_t kMainPartAddress = 0x30000;
inline constexpr std::size_t kFirstMainBlock = 3;
inline constexpr std::size_t kLastMainBlock = 29;
static_assert((kLastMainBlock - kFirstMainBlock + 1) * kBankSize == kMainPartSize);
// Big-endian checksum word at the end of a boot part.
inline constexpr std::size_t kBootChecksumOffset = 0x7FFE;

// The two family codes a packager writes into images of the platform family that takes the R1
// protocol; the worker recognises such an image by one of them at a fixed place.
inline constexpr std::array<FourChars, 2> kPlatformFamilyCodes{{
    {'Z', 'X', 'R', 'A'},
    {'Z', 'X', 'R', 'B'},
}};
// Four code bytes that an R1 image carries for SelectModeByCode; generated images use this value.
inline constexpr FourChars kR1ModeCode{'Z', 'R', 'M', '1'};

// R1, boot only: boot part, then the four code bytes.
inline constexpr std::size_t kR1BootImageSize = 0x8004;
inline constexpr std::size_t kR1BootCodeOffset = 0x8000;
// R1, main only: main part (family code at 8-11, first checksum at 14-15), closing checksum, the
// four code bytes, two revision characters that must equal characters 3 and 4 of the drive's
// running revision.
inline constexpr std::size_t kR1MainImageSize = 0x1B0008;
inline constexpr std::size_t kR1FamilyCodeOffset = 8;
inline constexpr std::size_t kR1FirstChecksumOffset = 14;
inline constexpr std::size_t kR1MainClosingChecksumOffset = 0x1B0000;
inline constexpr std::size_t kR1MainCodeOffset = 0x1B0002;
inline constexpr std::size_t kR1MainRevisionOffset = 0x1B0006;
// R1, boot and main: the boot-only image, the main part, closing checksum, code bytes and two
// further bytes (the running-revision characters, as in the main-only image).
inline constexpr std::size_t kR1FullImageSize = 0x1B800C;
inline constexpr std::size_t kR1FullMainOffset = kR1BootImageSize;
inline constexpr std::size_t kR1FullFamilyCodeOffset = kR1FullMainOffset + kR1FamilyCodeOffset;
inline constexpr std::size_t kR1FullClosingChecksumOffset = 0x1B8004;
inline constexpr std::size_t kR1FullCodeOffset = 0x1B8006;
inline constexpr std::size_t kR1FullRevisionOffset = 0x1B800A;
static_assert(kR1FullClosingChecksumOffset == kR1FullMainOffset + kMainPartSize);
static_assert(kR1FullFamilyCodeOffset == 32780);
static_assert(kR1MainImageSize == 1769480 && kR1FullImageSize == 1802252);

// O1, main only: main part, its checksum word, six further bytes.
inline constexpr std::size_t kO1MainImageSize = 0x1B0008;
inline constexpr std::size_t kO1MainChecksumOffset = 0x1B0000;
// O1, boot and main: boot part (checksum at 0x7FFE), main part from 0x30000, its checksum word.
inline constexpr std::size_t kO1FullImageSize = 0x1F0008;
inline constexpr std::size_t kO1FullMainOffset = kMainPartAddress;
inline constexpr std::size_t kO1FullMainChecksumOffset = 0x1E0000;
static_assert(kO1FullMainChecksumOffset == kO1FullMainOffset + kMainPartSize);
static_assert(kO1FullImageSize == 2031624);

// --- NARV (the affiliated brand) --------------------------------------------------------------

// A 36-byte header that is sent nowhere, the payload, and a trailer of two little-endian words:
// the byte sum and the rotating sum of the payload.
inline constexpr std::size_t kNarvHeaderSize = 36;
inline constexpr std::size_t kNarvTrailerSize = 4;
inline constexpr std::size_t kNarvChunkSize = 16384;

// --- The legacy model ----------------------------------------------------------------------------

// The 15-character product identification of the older model that takes the legacy download.
inline constexpr std::string_view kLegacyModelProduct = "ZX-LEGACY-DRIVE";
static_assert(kLegacyModelProduct.size() == 15);
// Its image ends in a 16-byte text trailer; the legacy download accepts byte values 20 to 126
// there.
inline constexpr std::size_t kLegacyTrailerSize = 16;
inline constexpr std::uint8_t kLegacyTrailerLowest = 20;
inline constexpr std::uint8_t kLegacyTrailerHighest = 126;
inline constexpr std::size_t kLegacyChunkSize = 16384;

// --- Checks and sums -----------------------------------------------------------------------------

// True when image bytes [offset, offset + 4) hold one of the platform family codes.
[[nodiscard]] bool HasFamilyCodeAt(std::span<const std::uint8_t> image, std::size_t offset);
// The worker's family test: an R1 main image (0x1B0008 bytes, code at 8) or an R1 boot-and-main
// image (0x1B800C bytes, code at 0x800C). Images that pass it are never scrambled.
[[nodiscard]] bool IsPlatformFamilyImage(std::span<const std::uint8_t> image);

// Sum modulo 65536 of `data` read as big-endian 16-bit words (a last odd byte counts as a high
// byte). Used for the R1 segment sums and every platform checksum word below.
[[nodiscard]] std::uint16_t WordSum(std::span<const std::uint8_t> data);
// Sum modulo 2^32 of `data` read as big-endian 32-bit words, whole words only (legacy download).
[[nodiscard]] std::uint32_t LongWordSum(std::span<const std::uint8_t> data);
// NARV byte sum: every byte added modulo 65536.
[[nodiscard]] std::uint16_t NarvByteSum(std::span<const std::uint8_t> payload);
// NARV rotating sum: from 0, for each byte rotate the 16-bit value right by one bit, then add it.
[[nodiscard]] std::uint16_t NarvRotatingSum(std::span<const std::uint8_t> payload);

// Checksum word of a boot part (stored big-endian at 0x7FFE): the word sum of bytes 0..0x7FFD.
[[nodiscard]] std::uint16_t BootPartChecksum(std::span<const std::uint8_t> bootPart);
// First checksum of an R1 main part (stored at bytes 14-15): the word sum of the main part with
// bytes 14-15 taken as zero.
[[nodiscard]] std::uint16_t R1FirstChecksum(std::span<const std::uint8_t> mainPart);
// Closing checksum of an R1 main part, and the main checksum of an O1 image: the word sum of the
// whole main part (first checksum included).
[[nodiscard]] std::uint16_t MainPartChecksum(std::span<const std::uint8_t> mainPart);

[[nodiscard]] std::uint16_t GetBigEndian16(std::span<const std::uint8_t> data, std::size_t offset);
void PutBigEndian16(std::span<std::uint8_t> data, std::size_t offset, std::uint16_t value);

}  // namespace zerdix::data::image
