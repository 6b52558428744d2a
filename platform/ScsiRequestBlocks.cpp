// SPDX-License-Identifier: MIT
#include "platform/ScsiRequestBlocks.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace zerdix::platform {

namespace {

// Direct pass-through block offsets (SCSI_PASS_THROUGH_DIRECT, 32-bit layout).
constexpr std::size_t kPtLength = 0;
constexpr std::size_t kPtScsiStatus = 2;
constexpr std::size_t kPtPathId = 3;
constexpr std::size_t kPtTargetId = 4;
constexpr std::size_t kPtLun = 5;
constexpr std::size_t kPtCdbLength = 6;
constexpr std::size_t kPtSenseInfoLength = 7;
constexpr std::size_t kPtDataIn = 8;
constexpr std::size_t kPtTransferLength = 12;
constexpr std::size_t kPtTimeout = 16;
constexpr std::size_t kPtDataBuffer = 20;
constexpr std::size_t kPtSenseInfoOffset = 24;
constexpr std::size_t kPtCdb = 28;

// SRB_ExecSCSICmd offsets.
constexpr std::size_t kSrbCmd = 0;
constexpr std::size_t kSrbStatus = 1;
constexpr std::size_t kSrbHaId = 2;
constexpr std::size_t kSrbFlags = 3;
constexpr std::size_t kSrbTarget = 8;
constexpr std::size_t kSrbLun = 9;
constexpr std::size_t kSrbBufLen = 12;
constexpr std::size_t kSrbBufPointer = 16;
constexpr std::size_t kSrbSenseLen = 20;
constexpr std::size_t kSrbCdbLen = 21;
constexpr std::size_t kSrbHaStat = 22;
constexpr std::size_t kSrbTargStat = 23;
constexpr std::size_t kSrbPostProc = 24;
constexpr std::size_t kSrbCdb = 48;
constexpr std::size_t kSrbSense = 64;

// Host adapter inquiry and get device type offsets.
constexpr std::size_t kHaInquiryCount = 8;
constexpr std::size_t kDevTypeTarget = 8;
constexpr std::size_t kDevTypeLun = 9;
constexpr std::size_t kDevTypeType = 10;

}  // namespace

// Starts from a zeroed array, so every byte no constant names stays zero, including the status the
// system fills in. The length field holds the 44-byte structure size, not the 80-byte block. The
// sense offset 48 points back into this same block, so sense data lands in the bytes after the
// structure.
PassThroughBlock BuildPassThroughBlock(const PassThroughFields& fields) {
  PassThroughBlock block{};
  WriteLe(block, kPtLength, 2, kPassThroughStructBytes);
  block[kPtPathId] = fields.pathId;
  block[kPtTargetId] = fields.targetId;
  // The LUN is always written as 0; PassThroughFields has no LUN to pass.
  block[kPtLun] = 0;
  // The CDB length byte is the Cdb container's own size, narrowed to one byte.
  block[kPtCdbLength] = static_cast<std::uint8_t>(fields.cdb.size());
  block[kPtSenseInfoLength] = kSenseRequestBytes;
  block[kPtDataIn] = fields.direction;
  WriteLe(block, kPtTransferLength, 4, fields.transferLength);
  WriteLe(block, kPtTimeout, 4, fields.timeoutSeconds);
  WriteLe(block, kPtDataBuffer, 4, fields.bufferAddress);
  WriteLe(block, kPtSenseInfoOffset, 4, kPassThroughSenseOffset);
  std::copy(fields.cdb.begin(), fields.cdb.end(), block.begin() + kPtCdb);
  return block;
}

// Reads back what the system wrote into the block. The transfer length now counts the bytes
// actually moved. Sense is decoded from offset 48 to the block's end, 32 bytes.
PassThroughReply ParsePassThroughBlock(const PassThroughBlock& block) {
  PassThroughReply reply;
  reply.scsiStatus = block[kPtScsiStatus];
  reply.transferLength = ReadLe(block, kPtTransferLength, 4);
  reply.sense = DecodeSense(std::span<const std::uint8_t>(block).subspan(kPassThroughSenseOffset));
  return reply;
}

// Any code other than kDataIn or kDataOut, kDataNone included, gives no direction flag.
std::uint8_t AspiDirectionFlags(std::uint8_t direction) {
  switch (direction) {
    case kDataIn:
      return kAspiFlagDataIn;
    case kDataOut:
      return kAspiFlagDataOut;
    default:
      return 0;
  }
}

AspiExecuteBlock BuildAspiExecuteBlock(const AspiExecuteFields& fields) {
  AspiExecuteBlock block{};
  block[kSrbCmd] = kAspiCmdExecuteScsi;
  block[kSrbHaId] = fields.adapter;
  // Direction and notify bits are ORed into one byte; for example, data-in with eventNotify gives
  // 0x08 | 0x40 = 0x48.
  block[kSrbFlags] = static_cast<std::uint8_t>(AspiDirectionFlags(fields.direction) |
                                               (fields.eventNotify ? kAspiFlagEventNotify : 0));
  block[kSrbTarget] = fields.target;
  block[kSrbLun] = fields.lun;
  WriteLe(block, kSrbBufLen, 4, fields.transferLength);
  WriteLe(block, kSrbBufPointer, 4, fields.bufferAddress);
  block[kSrbSenseLen] = kAspiSenseBytes;
  block[kSrbCdbLen] = static_cast<std::uint8_t>(fields.cdb.size());
  // The event handle goes into the 4-byte post-processing field; a 32-bit layout is assumed, as
  // for the buffer pointer.
  WriteLe(block, kSrbPostProc, 4, fields.eventHandle);
  std::copy(fields.cdb.begin(), fields.cdb.end(), block.begin() + kSrbCdb);
  return block;
}

// The status bytes and sense are read as they stand. Sense is decoded from offset 64, leaving 16
// bytes, enough for the 14 requested in kAspiSenseBytes.
AspiExecuteReply ParseAspiExecuteBlock(const AspiExecuteBlock& block) {
  AspiExecuteReply reply;
  reply.srbStatus = block[kSrbStatus];
  reply.hostAdapterStatus = block[kSrbHaStat];
  reply.targetStatus = block[kSrbTargStat];
  reply.sense = DecodeSense(std::span<const std::uint8_t>(block).subspan(kSrbSense));
  return reply;
}

// Only the command code and adapter number are set; the rest of the 60-byte block stays zero.
AspiHostAdapterInquiryBlock BuildAspiHostAdapterInquiry(std::uint8_t adapter) {
  AspiHostAdapterInquiryBlock block{};
  block[kSrbCmd] = kAspiCmdHostAdapterInquiry;
  block[kSrbHaId] = adapter;
  return block;
}

// The adapter count is the byte at offset 8 of the replied block.
AspiHostAdapterInquiryReply ParseAspiHostAdapterInquiry(const AspiHostAdapterInquiryBlock& block) {
  return {block[kSrbStatus], block[kHaInquiryCount]};
}

// Target and LUN sit at offsets 8 and 9 of this 12-byte block, not at the execute block's
// positions.
AspiGetDeviceTypeBlock BuildAspiGetDeviceType(std::uint8_t adapter, std::uint8_t target,
                                              std::uint8_t lun) {
  AspiGetDeviceTypeBlock block{};
  block[kSrbCmd] = kAspiCmdGetDeviceType;
  block[kSrbHaId] = adapter;
  block[kDevTypeTarget] = target;
  block[kDevTypeLun] = lun;
  return block;
}

AspiGetDeviceTypeReply ParseAspiGetDeviceType(const AspiGetDeviceTypeBlock& block) {
  return {block[kSrbStatus], block[kDevTypeType]};
}

// BusType needs bytes 28 to 31, so the span must hold at least 32 bytes. A shorter reply returns
// 0, which never equals kBusTypeUsb (7), so it reads as non-USB. The 40-byte query buffer always
// passes this check.
std::uint32_t StorageBusType(std::span<const std::uint8_t> descriptor) {
  if (descriptor.size() < kStorageBusTypeOffset + 4) return 0;
  return ReadLe(descriptor, kStorageBusTypeOffset, 4);
}

}  // namespace zerdix::platform
