// SPDX-License-Identifier: MIT
#pragma once
// The USB mass-storage Bulk-Only Transport as a device sees it: the command block wrapper the host
// sends on the bulk-out pipe (31 bytes), the status wrapper the device answers with on the
// bulk-in pipe (13 bytes), and the descriptors of a FunctionFS function offering it
// (tests/vm/UsbDrive.cpp; tests/vm/UsbBotTest.cpp checks the layouts byte by byte).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zerdix::usb_drive {

inline constexpr std::size_t kCbwBytes = 31;
inline constexpr std::size_t kCswBytes = 13;
inline constexpr std::uint32_t kCbwSignature = 0x43425355;  // "USBC", little-endian
inline constexpr std::uint32_t kCswSignature = 0x53425355;  // "USBS"

// bCSWStatus
inline constexpr std::uint8_t kCswPassed = 0;
inline constexpr std::uint8_t kCswFailed = 1;
inline constexpr std::uint8_t kCswPhaseError = 2;

// Class requests on the default pipe (interface recipient).
inline constexpr std::uint8_t kRequestReset = 0xFF;       // host to device, class, interface
inline constexpr std::uint8_t kRequestGetMaxLun = 0xFE;   // device to host, one byte

struct Cbw {
  std::uint32_t tag = 0;
  std::uint32_t dataLength = 0;  // dCBWDataTransferLength
  bool dataIn = false;           // bmCBWFlags bit 7
  std::uint8_t lun = 0;
  std::vector<std::uint8_t> cdb;  // bCBWCBLength bytes of CBWCB
};

inline std::uint32_t GetLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A wrapper is valid when it is exactly 31 bytes with the signature; it is meaningful when, in
// addition, its LUN is one the device has (only 0 here), the command block length is 1-16 and
// the reserved bits are zero. Anything else is not a command: the device stalls both pipes until
// the host resets it.
inline std::optional<Cbw> ParseCbw(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kCbwBytes || GetLe32(bytes.data()) != kCbwSignature) return std::nullopt;
  const std::uint8_t flags = bytes[12];
  const std::uint8_t lun = bytes[13];
  const std::uint8_t length = bytes[14];
  if ((flags & 0x7F) != 0 || lun != 0 || length == 0 || length > 16) return std::nullopt;
  Cbw cbw;
  cbw.tag = GetLe32(bytes.data() + 4);
  cbw.dataLength = GetLe32(bytes.data() + 8);
  cbw.dataIn = (flags & 0x80) != 0;
  cbw.lun = lun;
  cbw.cdb.assign(bytes.begin() + 15, bytes.begin() + 15 + length);
  return cbw;
}

inline std::array<std::uint8_t, kCswBytes> MakeCsw(std::uint32_t tag, std::uint32_t residue,
                                                   std::uint8_t status) {
  std::array<std::uint8_t, kCswBytes> csw{};
  PutLe32(csw.data(), kCswSignature);
  PutLe32(csw.data() + 4, tag);
  PutLe32(csw.data() + 8, residue);
  csw[12] = status;
  return csw;
}

// The host's data phase against the command's (from the drive's opcode table; nullopt when the
// table does not know the opcode): which of the thirteen cases of the transport this is reduces
// to whether the directions agree. A command whose data would flow the other way than the host
// announced is a phase error and is not executed; the lengths are settled by the residue.
enum class Phase : std::uint8_t { kNone, kIn, kOut };
inline bool DirectionsConflict(Phase host, std::optional<Phase> command) {
  if (!command || host == Phase::kNone || *command == Phase::kNone) return false;
  return host != *command;
}

// The FunctionFS descriptor blob (version 2 format, full and high speed): one interface of class
// 08h (mass storage), subclass 02h (ATAPI packet commands: the host pads every command block to
// 12 bytes and sends it whole), protocol 50h (Bulk-Only), with a bulk-in endpoint (ep1) and a
// bulk-out endpoint (ep2).
inline std::vector<std::uint8_t> FunctionDescriptors() {
  std::vector<std::uint8_t> out(16, 0);
  PutLe32(out.data(), 3);       // FUNCTIONFS_DESCRIPTORS_MAGIC_V2
  PutLe32(out.data() + 8, 3);   // FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC
  PutLe32(out.data() + 12, 3);  // full-speed descriptors
  out.resize(20, 0);
  PutLe32(out.data() + 16, 3);  // high-speed descriptors
  for (const std::uint16_t packet : {std::uint16_t{64}, std::uint16_t{512}}) {
    const std::uint8_t interface[9] = {9, 4, 0, 0, 2, 0x08, 0x02, 0x50, 1};
    out.insert(out.end(), interface, interface + 9);
    for (const std::uint8_t address : {std::uint8_t{0x81}, std::uint8_t{0x02}}) {
      const std::uint8_t endpoint[7] = {7, 5, address, 2, static_cast<std::uint8_t>(packet & 0xFF),
                                        static_cast<std::uint8_t>(packet >> 8), 0};
      out.insert(out.end(), endpoint, endpoint + 7);
    }
  }
  PutLe32(out.data() + 4, static_cast<std::uint32_t>(out.size()));
  return out;
}

// The FunctionFS string blob: one string (the interface's name) in US English.
inline std::vector<std::uint8_t> FunctionStrings() {
  static constexpr char kName[] = "Zerdix emulated drive";
  std::vector<std::uint8_t> out(16, 0);
  PutLe32(out.data(), 2);       // FUNCTIONFS_STRINGS_MAGIC
  PutLe32(out.data() + 8, 1);   // strings per language
  PutLe32(out.data() + 12, 1);  // languages
  out.push_back(0x09);
  out.push_back(0x04);
  out.insert(out.end(), kName, kName + sizeof(kName));
  PutLe32(out.data() + 4, static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace zerdix::usb_drive
