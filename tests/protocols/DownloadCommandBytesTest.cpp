// SPDX-License-Identifier: MIT
// What each download command puts on the wire (the 12 bytes, direction and length) and how often
// it tries.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "device/download/DownloadCommands.h"
#include "tests/protocols/ProtocolTestSupport.h"

namespace zerdix::device::testing {
namespace {

using platform::Cdb;
using platform::kDataIn;
using platform::kDataNone;
using platform::kDataOut;

// Accepts a command when `accept` says so; otherwise CHECK CONDITION (hardware error).
class ScriptedTarget final : public sim::ScsiTarget {
 public:
  // Defaults to accepting every command; tests replace it to refuse chosen ones.
  std::function<bool(const platform::ScsiRequest&)> accept = [](const auto&) { return true; };

  // Accepted commands report their whole transfer length as moved; refused ones carry fixed-format
  // sense data (response code 70h) with sense key 04h, hardware error.
  platform::ScsiOutcome Execute(const platform::ScsiRequest& request) override {
    platform::ScsiOutcome outcome;
    outcome.delivered = true;
    if (accept(request)) {
      outcome.bytesTransferred = request.transferLength;
    } else {
      outcome.scsiStatus = platform::kStatusCheckCondition;
      outcome.sense[0] = 0x70;
      outcome.sense[2] = 0x04;
    }
    return outcome;
  }
};

// One command: the call that sends it, the CDB expected, and the direction and length the tap
// records for it.
struct BytesCase {
  const char* operation;
  std::function<bool(AtapiDevice&)> send;
  Cdb bytes;
  std::uint8_t direction;
  std::uint32_t length;
};

TEST(DownloadCommandBytes, EveryCommandSendsItsExactBytes) {
  // Mode code for the SelectModeByCode case; its four bytes must appear at CDB bytes 4 to 7.
  static constexpr std::array<std::uint8_t, 4> kCode{'Z', 'R', 'M', '1'};
  // Offsets and lengths go out big-endian: WriteBufferSegment(080000h, 318) puts 08 00 00 in bytes
  // 3-5 and 00 01 3E in bytes 6-8. WriteBufferChunk carries the bank in byte 10, and bank 255
  // sends 00h there. A chunk of length 0 moves no data unless the data flag is set, when 16 bytes
  // still go out. F2WriteChunk of 4096 bytes sends 4098, its CDB length reading 10 02;
  // F2Finish(20000h) puts 00 02 00 00 in bytes 6-9.
  const std::vector<BytesCase> cases = {
      {"WriteBufferSegment",
       [](AtapiDevice& d) { return DownloadCommands(d).WriteBufferSegment(0x080000, 318, 0x00); },
       {0x3B, 0x05, 0x01, 0x08, 0x00, 0x00, 0x00, 0x01, 0x3E, 0x00},
       kDataOut,
       318},
      {"WriteBufferChunk, bank 3",
       [](AtapiDevice& d) { return DownloadCommands(d).WriteBufferChunk(0x1000, 4096, 0x00, 3, false); },
       {0x3B, 0x05, 0x01, 0x00, 0x10, 0x00, 0x00, 0x10, 0x00, 0x00, 0x03},
       kDataOut,
       4096},
      {"WriteBufferChunk, whole image",
       [](AtapiDevice& d) { return DownloadCommands(d).WriteBufferChunk(0x0F2000, 100, 0x00, 255, false); },
       {0x3B, 0x05, 0x01, 0x0F, 0x20, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00},
       kDataOut,
       100},
      {"WriteBufferChunk, commit with MAC",
       [](AtapiDevice& d) { return DownloadCommands(d).WriteBufferChunk(0, 16, 0xA0, 0, false); },
       {0x3B, 0x05, 0x01, 0, 0, 0, 0x00, 0x00, 0x10, 0xA0, 0x00},
       kDataOut,
       16},
      {"WriteBufferChunk, commit without data",
       [](AtapiDevice& d) { return DownloadCommands(d).WriteBufferChunk(0, 0, 0x80, 15, false); },
       {0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80, 0x0F},
       kDataNone,
       0},
      {"WriteBufferChunk, length 0 with the data flag",
       [](AtapiDevice& d) { return DownloadCommands(d).WriteBufferChunk(0, 0, 0x80, 1, true); },
       {0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80, 0x01},
       kDataOut,
       16},
      {"ReadBufferChunk",
       [](AtapiDevice& d) { return DownloadCommands(d).ReadBufferChunk(0x00F000, 4096); },
       {0x3C, 0x01, 0x01, 0x00, 0xF0, 0x00, 0x00, 0x10, 0x00},
       kDataIn,
       4096},
      {"F2Begin", [](AtapiDevice& d) { return DownloadCommands(d).F2Begin(); }, {0xF2, 0x01}, kDataNone, 0},
      {"F2WriteChunk",
       [](AtapiDevice& d) { return DownloadCommands(d).F2WriteChunk(0x0001F000, 4096); },
       {0xF2, 0x03, 0x00, 0x01, 0xF0, 0x00, 0, 0, 0x10, 0x02},
       kDataOut,
       4098},
      {"F2Finish",
       [](AtapiDevice& d) { return DownloadCommands(d).F2Finish(0x20000); },
       {0xF2, 0x04, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0, 0x01},
       kDataNone,
       0},
      {"NarvEnter",
       [](AtapiDevice& d) { return DownloadCommands(d).NarvEnter(); },
       {0xFD, 0xF1, 'N', 'A', 'R', 'V'},
       kDataNone,
       0},
      {"NarvWriteChunk",
       [](AtapiDevice& d) { return DownloadCommands(d).NarvWriteChunk(0x1234, 0xABCD, 1, 2); },
       {0xFA, 0x12, 0x34, 0xAB, 0xCD, 0x01, 0x01, 0x12, 0x34, 0xAB, 0xCD, 0x02},
       kDataOut,
       16384},
      {"SelectModeByCode",
       [](AtapiDevice& d) { return DownloadCommands(d).SelectModeByCode(1, kCode); },
       {0xCC, 0x01, 0x01, 0x00, 'Z', 'R', 'M', '1', 0x01},
       kDataNone,
       0},
      {"BootChecksumR1",
       [](AtapiDevice& d) { return DownloadCommands(d).BootChecksumR1(0xBEEF); },
       {0xCC, 0x04, 0xBE, 0xEF, 0, 0, 0, 0, 0, 0x01},
       kDataNone,
       0},
      {"BootChecksumO1",
       [](AtapiDevice& d) { return DownloadCommands(d).BootChecksumO1(0xBEEF); },
       {0xCC, 0x04, 0xBE, 0xEF, 0, 0, 0, 0x80, 0, 0x01},
       kDataNone,
       0},
      {"MainChecksumO1",
       [](AtapiDevice& d) { return DownloadCommands(d).MainChecksumO1(0xBEEF); },
       {0xCC, 0x04, 0xBE, 0xEF, 0, 0, 0x1B},
       kDataNone,
       0},
      {"MainChecksumR1 start",
       [](AtapiDevice& d) { return DownloadCommands(d).MainChecksumR1(0x0102, true); },
       {0xCC, 0x06, 0x01, 0x02, 0, 0, 0, 0, 0, 0x05},
       kDataNone,
       0},
      {"MainChecksumR1 end",
       [](AtapiDevice& d) { return DownloadCommands(d).MainChecksumR1(0x0102, false); },
       {0xCC, 0x06, 0x01, 0x02, 0, 0, 0, 0, 0, 0x04},
       kDataNone,
       0},
      {"BootWriteO1",
       [](AtapiDevice& d) { return DownloadCommands(d).BootWriteO1(0x4000, 0x4000); },
       {0xCB, 0x01, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x00, 0x01},
       kDataOut,
       0x4000},
      {"MainWriteO1",
       [](AtapiDevice& d) { return DownloadCommands(d).MainWriteO1(0x1D8000, 0x8000); },
       {0xCB, 0x01, 0x00, 0x1D, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00},
       kDataOut,
       0x8000},
      {"BootCommitO1",
       [](AtapiDevice& d) { return DownloadCommands(d).BootCommitO1(); },
       {0xCB, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x01},
       kDataNone,
       0},
      {"BlockCommitO1",
       [](AtapiDevice& d) { return DownloadCommands(d).BlockCommitO1(29); },
       {0xCB, 0x02, 0x00, 29, 0, 0, 0x01},
       kDataNone,
       0},
      {"BlockPrepareO1",
       [](AtapiDevice& d) { return DownloadCommands(d).BlockPrepareO1(3); },
       {0xCB, 0x04, 0x00, 3, 0, 0, 0x01},
       kDataNone,
       0},
      {"BlockPrepareR1 boot",
       [](AtapiDevice& d) { return DownloadCommands(d).BlockPrepareR1(true, 4); },
       {0xCB, 0x04, 0x00, 4, 0, 0, 0x01},
       kDataNone,
       0},
      {"BlockPrepareR1 main",
       [](AtapiDevice& d) { return DownloadCommands(d).BlockPrepareR1(false, 4); },
       {0xCB, 0x14, 0x00, 4, 0, 0, 0x01},
       kDataNone,
       0},
      {"ChunkWriteR1 boot",
       [](AtapiDevice& d) { return DownloadCommands(d).ChunkWriteR1(true, 0, 0x8000, 0x1234); },
       {0xCB, 0x01, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x01, 0x00, 0x00},
       kDataOut,
       0x8000},
      {"ChunkWriteR1 main",
       [](AtapiDevice& d) { return DownloadCommands(d).ChunkWriteR1(false, 0x38000, 0x8000, 0x1234); },
       {0xCB, 0x11, 0x00, 0x03, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x12, 0x34},
       kDataOut,
       0x8000},
      {"BlockCommitR1 boot, flag clear",
       [](AtapiDevice& d) { return DownloadCommands(d).BlockCommitR1(true, 0, 0x8000, false); },
       {0xCB, 0x02, 0, 0, 0, 0, 0x00, 0x80, 0x00, 0x01, 0x00},
       kDataNone,
       0},
      {"BlockCommitR1 main, flag set",
       [](AtapiDevice& d) { return DownloadCommands(d).BlockCommitR1(false, 0x1D0000, 0x10000, true); },
       {0xCB, 0x12, 0x00, 0x1D, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01},
       kDataNone,
       0},
      {"LegacyQuery",
       [](AtapiDevice& d) { return DownloadCommands(d).LegacyQuery(); },
       {0xF0, 0x00, 'Z', 'D', 'X', 'F', 'W', 'L', 'O', 'A', 'D', 0x5A},
       kDataIn,
       32},
      {"LegacyWriteChunk",
       [](AtapiDevice& d) { return DownloadCommands(d).LegacyWriteChunk(0x01020304, 0x10); },
       {0xFA, 0x01, 0x02, 0x03, 0x04, 0x10, 0x01, 0x01, 0x02, 0x03, 0x04, 0x5A},
       kDataOut,
       16384},
  };
  // A fresh target and tap per case, so the tap holds only this case's commands.
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.operation);
    ScriptedTarget target;
    TappedDrive tapped(target);
    EXPECT_TRUE(c.send(*tapped.device));
    // The target accepts everything, so each command must go out exactly once; any retry would
    // show here.
    ASSERT_EQ(tapped.tap.sent.size(), 1u);
    EXPECT_EQ(tapped.tap.sent[0].cdb, c.bytes);
    EXPECT_EQ(tapped.tap.sent[0].direction, c.direction);
    EXPECT_EQ(tapped.tap.sent[0].length, c.length);
  }
}

TEST(DownloadCommandBytes, F2ChunksCarryTheirByteSumLowByteFirst) {
  ScriptedTarget target;
  TappedDrive tapped(target);
  // The chunk's payload comes from the drive's output buffer, so the buffer is filled before the
  // call.
  auto out = tapped.device->OutBuffer();
  std::fill_n(out.begin(), 4096, std::uint8_t{0xFF});  // 4096 x 255 = 0xFF000
  ASSERT_TRUE(DownloadCommands(*tapped.device).F2WriteChunk(0, 4096));
  const auto& data = tapped.tap.sent.at(0).data;
  ASSERT_EQ(data.size(), 4098u);
  // The two trailing bytes hold the byte sum cut to 16 bits, low byte first: FF000h keeps F000h,
  // giving 00h then F0h.
  EXPECT_EQ(data[4096], 0x00);
  EXPECT_EQ(data[4097], 0xF0);
}

struct RetryCase {
  const char* operation;
  std::function<bool(AtapiDevice&)> send;
  int refusals;  // the first this many commands are refused
  bool result;
  // How many commands the target must have seen when the call returns.
  std::size_t sent;
  std::int32_t errorStep;  // -2: not looked at
};

// Segment, chunk and read-back calls make at most three attempts and stop at the first accepted
// one; F2Begin is sent once with no retry.
TEST(DownloadCommandBytes, RetriedCommandsTryThreeTimes) {
  const auto segment = [](AtapiDevice& d) { return DownloadCommands(d).WriteBufferSegment(0, 16, 0x7F); };
  const auto chunk = [](AtapiDevice& d) { return DownloadCommands(d).WriteBufferChunk(0, 16, 0, 255, false); };
  const auto read = [](AtapiDevice& d) { return DownloadCommands(d).ReadBufferChunk(0, 16); };
  const auto begin = [](AtapiDevice& d) { return DownloadCommands(d).F2Begin(); };
  // With five refusals the read-back still stops at three sends. After a failed chunk the drive
  // reports download error step 3; after success on the second try it reports kStepNone.
  const std::vector<RetryCase> cases = {
      {"segment, third try", segment, 2, true, 3, -2},
      {"segment, three refusals", segment, 3, false, 3, -2},
      {"chunk, second try", chunk, 1, true, 2, dl::kStepNone},
      {"chunk, three refusals", chunk, 3, false, 3, 3},
      {"read-back, third try", read, 2, true, 3, -2},
      {"read-back, three refusals", read, 5, false, 3, -2},
      {"sent once", begin, 1, false, 1, -2},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.operation);
    ScriptedTarget target;
    TappedDrive tapped(target);
    int seen = 0;
    // The n-th command seen is accepted once n exceeds refusals: with 2 refusals the first two
    // fail and the third succeeds.
    target.accept = [&](const auto&) { return ++seen > c.refusals; };
    EXPECT_EQ(c.send(*tapped.device), c.result);
    EXPECT_EQ(tapped.tap.sent.size(), c.sent);
    if (c.errorStep != -2) {
      EXPECT_EQ(tapped.device->DownloadErrorStep(), c.errorStep);
    }
  }
}

TEST(DownloadCommandBytes, SelectPlatformModeTriesTheFourCodesInOrder) {
  // accepted runs one past the last index; that final pass has no accepted code, so every code is
  // refused.
  for (std::size_t accepted = 0; accepted <= dl::kPlatformCodes.size(); ++accepted) {
    SCOPED_TRACE(accepted);
    ScriptedTarget target;
    TappedDrive tapped(target);
    const auto* code =
        accepted < dl::kPlatformCodes.size() ? &dl::kPlatformCodes[accepted] : nullptr;
    target.accept = [&](const platform::ScsiRequest& request) {
      // The code is compared from CDB byte 4 onward, where SelectModeByCode places its four bytes.
      return code != nullptr && std::equal(code->begin(), code->end(), request.cdb.begin() + 4);
    };
    EXPECT_EQ(DownloadCommands(*tapped.device).SelectPlatformMode(dl::kModeEnter), code != nullptr);
    const auto& sent = tapped.tap.sent;
    // Sending stops right after the accepted code: accepting index 1 gives two sends (index 0
    // refused, index 1 taken); when all are refused, each code is sent once.
    ASSERT_EQ(sent.size(), std::min(accepted + 1, dl::kPlatformCodes.size()));
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_TRUE(std::equal(dl::kPlatformCodes[i].begin(), dl::kPlatformCodes[i].end(),
                             sent[i].cdb.begin() + 4));
      // Every attempt carries the requested mode in byte 2 and the select-mode flag in byte 8, the
      // positions SelectModeByCode uses for its two 01h bytes.
      EXPECT_EQ(sent[i].cdb[2], dl::kModeEnter);
      EXPECT_EQ(sent[i].cdb[8], dl::kSelectModeFlag);
    }
  }
}

// Image sizes and whether HasPlatformTrailer reports a trailer for each; the round sizes 100000h
// and 20000h and also 8008h report none, while 8004h and 10008h do.
TEST(DownloadCommandBytes, PlatformTrailerSizes) {
  const std::vector<std::pair<std::size_t, bool>> cases = {
      {0x1B0008, true},  {0x1F0008, true}, {0x8004, true},   {0x1B800C, true},
      {0x100000, false}, {0x20000, false}, {0x1B0004, true}, {0x10008, true},
      {0x18004, true},   {0x1000C, true},  {0x100004, true}, {0x8008, false},
  };
  for (const auto& [size, trailer] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(AtapiDevice::HasPlatformTrailer(size), trailer);
  }
}

}  // namespace
}  // namespace zerdix::device::testing
