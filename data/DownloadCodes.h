// SPDX-License-Identifier: MIT
#pragma once

// The bytes of the firmware download commands that the program and the drive's firmware (and so
// our emulated drive) must agree on: opcodes and sub-codes, control and flag bytes, and the fixed
// values the protocols leave to us (platform codes, the legacy model's query, guard bytes). Each
// value exists once, here. Image layouts and checksums are in data/ImageFormats.h.

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/ImageFormats.h"

namespace zerdix::data::download {

using FourChars = image::FourChars;

// --- W1: WRITE BUFFER / READ BUFFER (SPC-4 6.35, 6.17) ------------------------------------------

inline constexpr std::uint8_t kOpcodeWriteBuffer = 0x3B;
inline constexpr std::uint8_t kOpcodeReadBuffer = 0x3C;
// Byte 1: mode 5 (download microcode) for writes, mode 1 (vendor specific) for the read-back.
inline constexpr std::uint8_t kWriteBufferModeDownload = 0x05;
inline constexpr std::uint8_t kReadBufferModeVendor = 0x01;
// Byte 2: the drive's download buffer.
inline constexpr std::uint8_t kDownloadBufferId = 0x01;

// Byte 9 (control) of a download write.
inline constexpr std::uint8_t kControlData = 0x00;
inline constexpr std::uint8_t kControlLastProfileSegment = 0x7F;
inline constexpr std::uint8_t kControlCommit = 0x80;
inline constexpr std::uint8_t kControlCommitWithBoot = 0xA0;  // the boot code is replaced too

// The bank number that means "the whole image"; byte 10 then carries 0.
inline constexpr int kWholeImageBank = 255;
inline constexpr std::uint32_t kMacBytes = 16;

// Byte 112 of the extended identification: how the drive wants its W1 download.
inline constexpr std::uint8_t kFlagsBankModeMask = 0x03;
inline constexpr std::uint8_t kFlagsBankWise = 0x01;  // bits 1-0 equal 1
inline constexpr std::uint8_t kFlagNoProfile = 0x04;
inline constexpr std::uint8_t kFlagEmptyProfile = 0x08;
inline constexpr std::uint8_t kFlagDescending = 0x10;

// Tries and rounds of the W1 body.
inline constexpr int kCommandTries = 3;       // inside each write/read command
inline constexpr int kCallsPerStep = 4;       // write calls and read calls per round
inline constexpr int kVerifyRounds = 5;       // write + read-back rounds per segment
inline constexpr int kBodyPasses = 3;         // passes over the whole body
inline constexpr int kReadyWaitSeconds = 60;  // before each W1 pass

// Download error steps of a W1 body.
inline constexpr std::int32_t kStepNone = -1;
inline constexpr std::int32_t kStepSending = 1;
inline constexpr std::int32_t kStepWriteFailed = 2;
inline constexpr std::int32_t kStepReadFailed = 3;
inline constexpr std::int32_t kStepMismatch = 4;
inline constexpr std::int32_t kStepSent = 5;

// --- F2 ------------------------------------------------------------------------------------------

inline constexpr std::uint8_t kOpcodeF2 = 0xF2;
inline constexpr std::uint8_t kF2Begin = 0x01;
inline constexpr std::uint8_t kF2WriteChunk = 0x03;
inline constexpr std::uint8_t kF2Finish = 0x04;
inline constexpr std::uint8_t kF2FinishFlag = 0x01;  // byte 11 of the finish
inline constexpr std::uint32_t kF2ChunkBytes = 4096;
inline constexpr std::uint32_t kF2SumBytes = 2;  // chunk sum, low byte first, after the chunk
inline constexpr int kF2Passes = 3;
// A drive whose running revision begins with this character runs its boot block and needs no
// begin command.
inline constexpr char kBootRevisionLead = '0';

// --- NARV (the affiliated brand) and the legacy model's chunk write ------------------------------

inline constexpr std::uint8_t kOpcodeNarvEnter = 0xFD;
inline constexpr std::uint8_t kNarvEnterSubcode = 0xF1;
inline constexpr FourChars kNarvSignature{'N', 'A', 'R', 'V'};  // bytes 2-5 of the enter
inline constexpr std::uint8_t kOpcodeChunkWrite = 0xFA;         // NARV and the legacy model
inline constexpr std::uint8_t kChunkWriteFlag = 0x01;           // byte 6 of both
inline constexpr std::uint8_t kNarvInquiryBytes = 100;
// Chunk indices and counts travel in one byte.
inline constexpr std::size_t kMaxChunkCount = 255;

// --- The legacy model ----------------------------------------------------------------------------

// The query that opens its download: 0xF0, a zero byte, a nine-character text, a closing byte
// that every chunk write repeats in its byte 11. The reply is 32 bytes.
inline constexpr std::uint8_t kOpcodeLegacyQuery = 0xF0;
inline constexpr std::array<std::uint8_t, 9> kLegacyQueryText{'Z', 'D', 'X', 'F', 'W',
                                                              'L', 'O', 'A', 'D'};
inline constexpr std::uint8_t kLegacyQueryClosing = 0x5A;
inline constexpr std::uint32_t kLegacyQueryReplyBytes = 32;
// Byte 5 of a legacy chunk write.
inline constexpr std::uint8_t kLegacyFirstChunk = 0x00;
inline constexpr std::uint8_t kLegacyMiddleChunk = 0xFF;
inline constexpr std::uint8_t kLegacyLastChunk = 0x10;

// --- Platform drives (O1 and R1) ----------------------------------------------------------------

// 0xCC and 0xCB also carry the settings-block read and write (sub-code 0x00).
inline constexpr std::uint8_t kOpcodePlatformControl = 0xCC;
inline constexpr std::uint8_t kOpcodePlatformWrite = 0xCB;
// Sub-codes (byte 1) of 0xCC.
inline constexpr std::uint8_t kSelectMode = 0x01;
inline constexpr std::uint8_t kPlatformChecksum = 0x04;
inline constexpr std::uint8_t kR1MainChecksum = 0x06;
// Sub-codes (byte 1) of 0xCB; R1 main-part commands add 0x10.
inline constexpr std::uint8_t kPlatformChunkWrite = 0x01;
inline constexpr std::uint8_t kPlatformCommit = 0x02;
inline constexpr std::uint8_t kPlatformPrepare = 0x04;
inline constexpr std::uint8_t kR1MainPart = 0x10;

inline constexpr std::uint8_t kModeLeave = 0;
inline constexpr std::uint8_t kModeEnter = 1;
inline constexpr std::uint8_t kSelectModeFlag = 0x01;        // byte 8 of a mode selection
inline constexpr std::uint8_t kBootPartFlag = 0x01;          // byte 9 of boot-part writes
inline constexpr std::uint8_t kO1BootChecksumMarker = 0x80;  // byte 7 of the O1 boot checksum
inline constexpr std::uint8_t kO1MainChecksumMarker = 0x1B;  // byte 6 of the O1 main checksum
inline constexpr std::uint8_t kR1ChecksumStart = 5;          // byte 9 of the R1 main checksum
inline constexpr std::uint8_t kR1ChecksumEnd = 4;
inline constexpr std::uint8_t kBlockFlag = 0x01;  // byte 6 of a block prepare or commit

// The four platform codes SelectPlatformMode offers, in the order it tries them.
inline constexpr std::array<FourChars, 4> kPlatformCodes{{
    {'Z', 'P', 'F', 'A'},
    {'Z', 'P', 'F', 'B'},
    {'Z', 'P', 'F', 'C'},
    {'Z', 'P', 'F', 'D'},
}};

// The settings the O1 download clears before it starts: a 4096-byte area of the settings block
// with two guard bytes the drive checks while it programs.
inline constexpr std::uint32_t kO1SettingsAddress = 0x20000;
inline constexpr std::uint16_t kO1SettingsBytes = 4096;
inline constexpr std::array<std::size_t, 2> kO1ClearedSettings{192, 704};
// A platform drive restarts after its boot part; the download re-opens it this many times, this
// far apart.
inline constexpr int kO1ReopenTries = 6;
inline constexpr double kO1ReopenWaitSeconds = 5.0;
inline constexpr std::uint8_t kR1InquiryBytes = 96;
// Reply bytes of the standard INQUIRY that hold revision characters 3 and 4.
inline constexpr std::size_t kRevisionCharacter3 = 34;

// --- After the download --------------------------------------------------------------------------

// The second post-flash reset command: DF 0A 00 00 F0 ... with these two guard bytes in 10-11.
inline constexpr std::array<std::uint8_t, 2> kPostFlashResetGuard{0x5A, 0xA5};
// The post-flash reset: vendor-drive sub-code (byte 1) and selector (byte 4); the guard goes in
// bytes 10 and 11.
inline constexpr std::uint8_t kPostFlashResetSubcode = 0x0A;
inline constexpr std::uint8_t kPostFlashResetSelector = 0xF0;

}  // namespace zerdix::data::download
