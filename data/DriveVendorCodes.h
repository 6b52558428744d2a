// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace zerdix::data {

// Vendor values shared by the program and the drive's firmware (and so by our emulated drive).
// Each value exists once, here; a drive expects exactly these.

// Vendor opcodes of the command path.
inline constexpr std::uint8_t kOpcodeVendorControl = 0xF3;  // unlock, extended version
inline constexpr std::uint8_t kOpcodeVendorDrive = 0xDF;    // memory, settings, registers, keys
inline constexpr std::uint8_t kOpcodeSettingsBlockRead = 0xCC;
inline constexpr std::uint8_t kOpcodeSettingsBlockWrite = 0xCB;

// Sub-codes in byte 1 of the vendor-control opcode.
inline constexpr std::uint8_t kControlUnlock = 0x00;
inline constexpr std::uint8_t kControlExtendedVersion = 0x0E;
inline constexpr std::uint8_t kExtendedVersionSelector = 0x02;  // byte 2 of the extended version
inline constexpr std::uint8_t kExtendedVersionBytes = 16;

// Sub-codes in byte 1 of the vendor-drive opcode.
inline constexpr std::uint8_t kDriveKeyExchange = 0x00;  // byte 2 0x0A: challenge/response
inline constexpr std::uint8_t kDriveReadRegisters = 0x03;
inline constexpr std::uint8_t kDriveWriteRegister = 0x04;
inline constexpr std::uint8_t kDriveReadFlashChipId = 0x11;
inline constexpr std::uint8_t kDriveSettingsWriteBegin = 0x1D;
inline constexpr std::uint8_t kDriveReadMemory = 0x83;
inline constexpr std::uint8_t kDriveReadSettings = 0x89;
inline constexpr std::uint8_t kDriveWriteSettingByte = 0x8A;
// Byte 2 of the key-exchange sub-code: the handshake pair, and the end of a settings write.
inline constexpr std::uint8_t kKeyExchangeHandshake = 0x0A;
inline constexpr std::uint8_t kKeyExchangeSettingsWriteEnd = 0x40;
inline constexpr std::uint8_t kHandshakeReadChallenge = 0x00;  // byte 3
inline constexpr std::uint8_t kHandshakeWriteResponse = 0x01;  // byte 3
inline constexpr std::uint8_t kSettingsWriteBeginKey = 0x88;   // byte 2 of the write begin
inline constexpr std::uint8_t kMemorySpaceSelector = 0xFF;     // byte 4 of the memory read
inline constexpr std::uint8_t kRegisterSpaceSelector = 0x01;   // byte 4 of the register access

// Every vendor-drive reply is one 128-byte unit.
inline constexpr std::uint32_t kVendorUnitBytes = 128;

// The unlock command's signature (bytes 2-8) and its enable byte (byte 9).
inline constexpr std::array<std::uint8_t, 7> kUnlockSignature = {'Z', 'D', 'X', 'G', 'A', 'T', 'E'};
inline constexpr std::uint8_t kUnlockEnable = 0x80;

// The challenge/response handshake: the two selector bytes of the challenge (reply bytes 32 and
// 33) and the two result bytes of the response (bytes 34 and 35) are each combined with its own
// mask by exclusive or.
struct HandshakeMasks {
  std::uint8_t selectorHigh;
  std::uint8_t selectorLow;
  std::uint8_t resultHigh;
  std::uint8_t resultLow;
};
inline constexpr HandshakeMasks kHandshakeMasks = {0x5A, 0xC3, 0x96, 0x3C};
inline constexpr std::size_t kChallengeSelectorOffset = 32;
inline constexpr std::size_t kResponseResultOffset = 34;

// The hardware-variant probe: a register block read at kProbeReadAddress; the byte at offset 6
// of that read is the control register kProbeControlAddress, whose bit 0 makes the byte at
// offset 4 (kProbeStatusAddress) show the variant in bit 1.
inline constexpr std::uint32_t kProbeReadAddress = 0x4810;
inline constexpr std::uint32_t kProbeStatusAddress = 0x4814;
inline constexpr std::uint32_t kProbeControlAddress = 0x4816;
inline constexpr std::uint8_t kProbeEnableBit = 0x01;
inline constexpr std::uint8_t kProbeVariantBit = 0x02;

// The platform word of the settings block (ReadPlatformWord).
inline constexpr std::uint32_t kPlatformWordAddress = 0x010800;
inline constexpr std::uint16_t kPlatformWordBytes = 4;

}  // namespace zerdix::data
