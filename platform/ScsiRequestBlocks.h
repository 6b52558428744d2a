// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ScsiDevice.h"

namespace zerdix::platform {

// Portable builders and parsers of the Windows request blocks of the command path: the direct
// pass-through block (SCSI_PASS_THROUGH_DIRECT of a 32-bit process followed by its sense area),
// the ASPI execute block (SRB_ExecSCSICmd) and the two ASPI blocks of the drive scan. Byte
// offsets are explicit; multi-byte fields are little-endian, as the structures are on x86.

// --- Direct pass-through block (80 bytes) --------------------------------------------------------
inline constexpr std::size_t kPassThroughBlockBytes = 80;
inline constexpr std::uint16_t kPassThroughStructBytes = 44;  // the structure without its sense
inline constexpr std::uint32_t kPassThroughSenseOffset = 48;
inline constexpr std::uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
inline constexpr std::uint32_t kIoctlScsiGetAddress = 0x41018;
inline constexpr std::uint32_t kIoctlStorageQueryProperty = 0x2D1400;

using PassThroughBlock = std::array<std::uint8_t, kPassThroughBlockBytes>;

struct PassThroughFields {
  std::uint8_t pathId = 0;    // the current adapter number (low byte)
  std::uint8_t targetId = 0;  // the current target (low byte)
  std::uint8_t direction = kDataNone;
  std::uint32_t transferLength = 0;
  std::uint32_t timeoutSeconds = 0;
  std::uint32_t bufferAddress = 0;  // 0 for no buffer
  Cdb cdb{};
};

struct PassThroughReply {
  std::uint8_t scsiStatus = 0;
  std::uint32_t transferLength = 0;  // bytes moved
  SenseTriple sense;
};

[[nodiscard]] PassThroughBlock BuildPassThroughBlock(const PassThroughFields& fields);
[[nodiscard]] PassThroughReply ParsePassThroughBlock(const PassThroughBlock& block);

// --- ASPI execute block (80 bytes) ------------------------------------------------------------
inline constexpr std::size_t kAspiExecuteBlockBytes = 80;
inline constexpr std::uint8_t kAspiCmdHostAdapterInquiry = 0;
inline constexpr std::uint8_t kAspiCmdGetDeviceType = 1;
inline constexpr std::uint8_t kAspiCmdExecuteScsi = 2;
inline constexpr std::uint8_t kAspiStatusPending = 0;
inline constexpr std::uint8_t kAspiStatusComplete = 1;
inline constexpr std::uint8_t kAspiFlagDataIn = 0x08;
inline constexpr std::uint8_t kAspiFlagDataOut = 0x10;
inline constexpr std::uint8_t kAspiFlagEventNotify = 0x40;
inline constexpr std::uint8_t kAspiSenseBytes = 14;
inline constexpr std::uint8_t kAspiDeviceTypeCdrom = 5;

using AspiExecuteBlock = std::array<std::uint8_t, kAspiExecuteBlockBytes>;

struct AspiExecuteFields {
  std::uint8_t adapter = 0;
  std::uint8_t target = 0;
  std::uint8_t lun = 0;
  std::uint8_t direction = kDataNone;
  bool eventNotify = false;
  std::uint32_t transferLength = 0;
  std::uint32_t bufferAddress = 0;
  std::uint32_t eventHandle = 0;
  Cdb cdb{};
};

struct AspiExecuteReply {
  std::uint8_t srbStatus = 0;
  std::uint8_t hostAdapterStatus = 0;
  std::uint8_t targetStatus = 0;
  SenseTriple sense;
};

// SRB_Flags for a direction code: 0x08 in, 0x10 out, 0 none.
[[nodiscard]] std::uint8_t AspiDirectionFlags(std::uint8_t direction);
[[nodiscard]] AspiExecuteBlock BuildAspiExecuteBlock(const AspiExecuteFields& fields);
[[nodiscard]] AspiExecuteReply ParseAspiExecuteBlock(const AspiExecuteBlock& block);

// --- ASPI scan blocks -------------------------------------------------------------------------
inline constexpr std::size_t kAspiHostAdapterInquiryBytes = 60;
inline constexpr std::size_t kAspiGetDeviceTypeBytes = 12;

using AspiHostAdapterInquiryBlock = std::array<std::uint8_t, kAspiHostAdapterInquiryBytes>;
using AspiGetDeviceTypeBlock = std::array<std::uint8_t, kAspiGetDeviceTypeBytes>;

struct AspiHostAdapterInquiryReply {
  std::uint8_t srbStatus = 0;
  std::uint8_t adapterCount = 0;
};

struct AspiGetDeviceTypeReply {
  std::uint8_t srbStatus = 0;
  std::uint8_t deviceType = 0;
};

[[nodiscard]] AspiHostAdapterInquiryBlock BuildAspiHostAdapterInquiry(std::uint8_t adapter);
[[nodiscard]] AspiHostAdapterInquiryReply ParseAspiHostAdapterInquiry(
    const AspiHostAdapterInquiryBlock& block);
[[nodiscard]] AspiGetDeviceTypeBlock BuildAspiGetDeviceType(std::uint8_t adapter,
                                                            std::uint8_t target, std::uint8_t lun);
[[nodiscard]] AspiGetDeviceTypeReply ParseAspiGetDeviceType(const AspiGetDeviceTypeBlock& block);

// --- Storage device descriptor ----------------------------------------------------------------

// Offset of BusType in STORAGE_DEVICE_DESCRIPTOR (after Version, Size, four type bytes and four 32-bit string offsets).
inline constexpr std::size_t kStorageBusTypeOffset = 28;
inline constexpr std::uint32_t kBusTypeUsb = 7;

// The bus type of a storage descriptor reply (the first 40 bytes of the descriptor).
[[nodiscard]] std::uint32_t StorageBusType(std::span<const std::uint8_t> descriptor);

}  // namespace zerdix::platform
