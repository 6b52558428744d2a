// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/ScsiPassThrough.h"
#include "platform/ScsiRequestBlocks.h"

namespace zerdix::platform {
namespace {

// The block is built little-endian: transferLength 0x00012345 lands at bytes 12-15 as 45 23 01 00,
// the 108000-second timeout at 16-19 as E0 A5 01 00, and the buffer address at 20-23 with its low
// byte first.
TEST(ScsiRequestBlocks, PassThroughBlockLayout) {
  PassThroughFields fields;
  fields.pathId = 0x02;
  fields.targetId = 0x01;
  fields.direction = kDataIn;
  fields.transferLength = 0x00012345;
  fields.timeoutSeconds = 108000;  // 0x0001A5E0
  fields.bufferAddress = 0xCAFEBABE;
  // Twelve CDB bytes with a distinct last byte, 0xEE, so the expectation pins the CDB to bytes
  // 28-39 and shows that bytes 40-43 stay zero.
  fields.cdb = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEE};
  const PassThroughBlock expected = {
      44,   0,    0,    0x02, 0x01, 0,    12,   18,   1,    0,    0,    0,     // 0-11
      0x45, 0x23, 0x01, 0x00, 0xE0, 0xA5, 0x01, 0x00, 0xBE, 0xBA, 0xFE, 0xCA,  // 12-23
      48,   0,    0,    0,                                                     // 24-27
      0x12, 0,    0,    0,    0x60, 0,    0,    0,    0,    0,    0,    0xEE,  // 28-39 CDB
      0,    0,    0,    0,                                                     // 40-43 CDB rest
      0,    0,    0,    0,                                                     // 44-47 filler
  };
  // Byte 6 equals the twelve CDB bytes given, and byte 24 holds 48, the same offset at which the
  // reply test below reads sense data.
  EXPECT_EQ(BuildPassThroughBlock(fields), expected);
  // The expected initializer lists only 48 bytes, and aggregate initialization zero-fills the
  // other 32, so the comparison also requires that the area from byte 48 on is left zero when the
  // block is built.
  EXPECT_EQ(sizeof(PassThroughBlock), 80u);
}

// The reply is read from fixed places: the SCSI status at byte 2, a 16-bit little-endian length at
// 12-13 (0x10, 0x02 gives 0x0210), and sense data from byte 48 with the key at +2, the ASC at +12
// and the ASCQ at +13.
TEST(ScsiRequestBlocks, PassThroughReplyReadsStatusLengthAndSenseAt48) {
  PassThroughBlock block{};
  block[2] = kStatusCheckCondition;
  block[12] = 0x10;
  block[13] = 0x02;
  block[48] = 0x70;
  block[48 + 2] = 0xF5;  // only the low nibble is the key
  block[48 + 12] = 0x24;
  block[48 + 13] = 0x01;
  const PassThroughReply reply = ParsePassThroughBlock(block);
  EXPECT_EQ(reply.scsiStatus, kStatusCheckCondition);
  EXPECT_EQ(reply.transferLength, 0x0210u);
  EXPECT_EQ(reply.sense, (SenseTriple{0x05, 0x24, 0x01}));
}

// The flags byte at offset 3 comes from direction and event notification: across the four cases an
// event adds 0x40, data out 0x10 and data in 0x08, so out with an event gives 0x50 and none
// without one gives 0x00.
TEST(ScsiRequestBlocks, AspiExecuteBlockLayout) {
  struct Case {
    std::uint8_t direction;
    bool event;
    std::uint8_t flags;
  };
  const Case cases[] = {{kDataIn, false, 0x08},
                        {kDataOut, true, 0x50},
                        {kDataNone, true, 0x40},
                        {kDataNone, false, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    AspiExecuteFields fields;
    fields.adapter = 3;
    fields.target = 1;
    fields.lun = 2;
    fields.direction = c.direction;
    fields.eventNotify = c.event;
    fields.transferLength = 0x800;
    fields.bufferAddress = 0x11223344;
    // The event handle is written at bytes 24-25 even in the cases where eventNotify is false.
    fields.eventHandle = 0x0000ABCD;
    fields.cdb = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
    AspiExecuteBlock expected{};
    expected[0] = 2;
    expected[2] = 3;
    expected[3] = c.flags;
    expected[8] = 1;
    expected[9] = 2;
    // transferLength 0x800 is stored little-endian, so byte 12 is 0x00 and byte 13 is 0x08.
    expected[12] = 0x00;
    expected[13] = 0x08;
    expected[16] = 0x44;
    expected[17] = 0x33;
    expected[18] = 0x22;
    expected[19] = 0x11;
    expected[20] = 14;
    expected[21] = 12;
    expected[24] = 0xCD;
    expected[25] = 0xAB;
    // The CDB starts at byte 48, and the values 0 through 11 make a shift of even one byte
    // visible.
    for (int i = 0; i < 12; ++i) expected[48 + i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(BuildAspiExecuteBlock(fields), expected);
  }
}

// The ASPI reply keeps the request status at byte 1, the host adapter status at 22, the target
// status at 23 and sense data from byte 64. The ASCQ at 64 + 13 is left zero, so the parsed triple
// ends in 0x00.
TEST(ScsiRequestBlocks, AspiExecuteReply) {
  AspiExecuteBlock block{};
  block[1] = kAspiStatusComplete;
  block[22] = 0x11;
  block[23] = kStatusCheckCondition;
  block[64 + 2] = 0x06;
  block[64 + 12] = 0x29;
  const AspiExecuteReply reply = ParseAspiExecuteBlock(block);
  EXPECT_EQ(reply.srbStatus, kAspiStatusComplete);
  EXPECT_EQ(reply.hostAdapterStatus, 0x11);
  EXPECT_EQ(reply.targetStatus, kStatusCheckCondition);
  EXPECT_EQ(reply.sense, (SenseTriple{0x06, 0x29, 0x00}));
}

TEST(ScsiRequestBlocks, AspiScanBlocks) {
  // The inquiry block carries command 0 at byte 0 and the adapter number at byte 2, with every
  // other byte zero.
  AspiHostAdapterInquiryBlock inquiry = BuildAspiHostAdapterInquiry(4);
  AspiHostAdapterInquiryBlock expectedInquiry{};
  expectedInquiry[0] = 0;
  expectedInquiry[2] = 4;
  EXPECT_EQ(inquiry, expectedInquiry);
  // A reply is imitated by writing a status and the adapter count (byte 8) into the same block
  // before it is parsed.
  inquiry[1] = kAspiStatusComplete;
  inquiry[8] = 3;
  const auto inquiryReply = ParseAspiHostAdapterInquiry(inquiry);
  EXPECT_EQ(inquiryReply.srbStatus, kAspiStatusComplete);
  EXPECT_EQ(inquiryReply.adapterCount, 3);

  // The device-type block places command 1 at byte 0, the adapter at byte 2, the target at 8 and
  // the LUN at 9; the reply's device type is read back from byte 10.
  AspiGetDeviceTypeBlock type = BuildAspiGetDeviceType(1, 6, 7);
  const AspiGetDeviceTypeBlock expectedType = {1, 0, 1, 0, 0, 0, 0, 0, 6, 7, 0, 0};
  EXPECT_EQ(type, expectedType);
  type[1] = kAspiStatusComplete;
  type[10] = kAspiDeviceTypeCdrom;
  const auto typeReply = ParseAspiGetDeviceType(type);
  EXPECT_EQ(typeReply.srbStatus, kAspiStatusComplete);
  EXPECT_EQ(typeReply.deviceType, kAspiDeviceTypeCdrom);
}

// The bus type is read little-endian from offset 28: byte 28 alone gives 7, which is kBusTypeUsb,
// and adding 1 at byte 29 gives 0x107.
TEST(ScsiRequestBlocks, StorageDescriptorBusType) {
  std::array<std::uint8_t, kStorageDescriptorBytes> descriptor{};
  descriptor[28] = 7;
  EXPECT_EQ(StorageBusType(descriptor), kBusTypeUsb);
  descriptor[29] = 1;
  EXPECT_EQ(StorageBusType(descriptor), 0x107u);
  // A 30-byte span yields 0 even though it still holds bytes 28 and 29, so the function requires a
  // longer descriptor before it reads anything.
  EXPECT_EQ(StorageBusType(std::span<const std::uint8_t>(descriptor).first(30)), 0u);
}

}  // namespace
}  // namespace zerdix::platform
