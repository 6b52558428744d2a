// SPDX-License-Identifier: MIT
// F2, NARV and the legacy model's download end to end on the emulated drive.
#include <gtest/gtest.h>

#include <vector>

#include "tests/protocols/ProtocolTestSupport.h"

namespace zerdix::device::testing {
namespace {

// Chunk sizes come from the image format's constants, so every image below is sized in the same
// units the downloads split it into.
constexpr std::size_t kNarvChunk = img::kNarvChunkSize;
constexpr std::size_t kLegacyChunk = img::kLegacyChunkSize;

// --- F2 ------------------------------------------------------------------------------------------

TEST(DownloadF2, WritesWholeChunksAndFinishesWithTheSize) {
  // One case per running revision: begins is how many F2 begin commands the drive must see, 1
  // while revision 1.00 runs and 0 when the reported revision starts with 0.
  struct F2Case {
    const char* name;
    const char* runningRevision;
    int begins;
  };
  const std::vector<F2Case> cases = {
      {"firmware running: begin first", "1.00", 1},
      {"boot block running (revision \"0...\"): no begin", "0.50", 0},
  };
  for (const F2Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config = PlainDrive();
    config.identity.revision = c.runningRevision;
    ProtocolBench bench(config);
    const std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kTwoBank);

    ASSERT_TRUE(bench.device->DownloadF2(image));
    EXPECT_EQ(bench.Received(dl::kOpcodeF2, dl::kF2Begin).size(),
              static_cast<std::size_t>(c.begins));
    const auto writes = bench.Received(dl::kOpcodeF2, dl::kF2WriteChunk);
    ASSERT_EQ(writes.size(), 32u);
    // Bytes 2 to 5 of a chunk write hold its byte offset, so the 32 writes of the two-bank image
    // run from 0 to 31 chunk lengths and that image is exactly 32 whole chunks.
    EXPECT_EQ(Field(writes.back().cdb, 2, 4), 31 * dl::kF2ChunkBytes);
    const auto finish = bench.Received(dl::kOpcodeF2, dl::kF2Finish);
    ASSERT_EQ(finish.size(), 1u);
    // The finish carries the whole image's length in bytes 6 to 9, here 32 chunk lengths.
    EXPECT_EQ(Field(finish[0].cdb, 6, 4), image.size());
    EXPECT_TRUE(bench.FlashHolds(0, image));
    EXPECT_EQ(bench.RevisionAfterReset(), kNewRevision);
  }
}

TEST(DownloadF2, AFailedChunkRestartsThePassAndAnUnsentTailIsRefused) {
  // The fifth chunk fails once: the second pass starts again from chunk 0 and succeeds.
  FaultRule rule;
  rule.opcode = dl::kOpcodeF2;
  rule.subcode = dl::kF2WriteChunk;
  // The fifth chunk write fails once. The expected 4 + 8 counts the four writes of the first pass
  // before the failure and all eight of the second pass. That second pass's first write, at index
  // 4, is back at offset 0.
  rule.occurrence = 5;
  ProtocolBench retried(PlainDrive(), {rule});
  const std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kW1, 8 * dl::kF2ChunkBytes);
  ASSERT_TRUE(retried.device->DownloadF2(image));
  const auto writes = retried.Received(dl::kOpcodeF2, dl::kF2WriteChunk);
  EXPECT_EQ(writes.size(), 4u + 8u);
  EXPECT_EQ(Field(writes[4].cdb, 2, 4), 0u);
  EXPECT_TRUE(retried.FlashHolds(0, image));

  // Whole chunks only go out: an image with a tail is refused before anything is sent, so a lost
  // tail is never reported as success and nothing is half written.
  ProtocolBench tail(PlainDrive());
  const std::vector<std::uint8_t> ragged =
      MakeImage(img::SyntheticKind::kW1, 8 * dl::kF2ChunkBytes + 100);
  EXPECT_FALSE(tail.device->DownloadF2(ragged));
  EXPECT_EQ(tail.Received(dl::kOpcodeF2, dl::kF2WriteChunk).size(), 0u);
  // The first 16 flash bytes still read 0xFF, as the bench's drive starts, so no chunk reached the
  // flash.
  EXPECT_EQ(tail.Flash(0, 16), std::vector<std::uint8_t>(16, 0xFF));
}

// --- NARV ----------------------------------------------------------------------------------------

std::span<const std::uint8_t> Payload(const std::vector<std::uint8_t>& image) {
  // Strips header and trailer, leaving the bytes the sums are computed over and the chunks carry;
  // the images here always hold both, so the length never goes below zero.
  return std::span<const std::uint8_t>(image).subspan(
      img::kNarvHeaderSize, image.size() - img::kNarvHeaderSize - img::kNarvTrailerSize);
}

TEST(DownloadNarv, SendsTheWholeChunksOfThePayloadWithTheSumsOfAllOfIt) {
  struct NarvCase {
    const char* name;
    std::size_t payload;
    // Turns the drive's own sum check on or off; both cases expect identical chunk commands, so
    // the host sends the same thing either way.
    bool driveChecksSums;
    bool succeeds;
  };
  const std::vector<NarvCase> cases = {
      {"two chunks", 2 * kNarvChunk, true, true},
      {"two chunks, sums not checked", 2 * kNarvChunk, false, true},
  };
  for (const NarvCase& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedDriveConfig config = PlainDrive();
    config.download.narvChecksSums = c.driveChecksSums;
    ProtocolBench bench(config);
    const std::vector<std::uint8_t> image = MakeImage(
        img::SyntheticKind::kNarv, img::kNarvHeaderSize + c.payload + img::kNarvTrailerSize);
    const auto payload = Payload(image);

    EXPECT_EQ(bench.device->DownloadNarv(image), c.succeeds);
    // INQUIRY (100 bytes), then the enter, then the chunks.
    const auto& history = bench.drive.history();
    ASSERT_GE(history.size(), 4u);
    EXPECT_EQ(history[0].cdb[0], 0x12);
    EXPECT_EQ(history[0].cdb[4], dl::kNarvInquiryBytes);
    EXPECT_EQ(history[1].cdb[0], dl::kOpcodeNarvEnter);
    const auto chunks = bench.Received(dl::kOpcodeChunkWrite);
    ASSERT_EQ(chunks.size(), 2u);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      const auto& cdb = chunks[k].cdb;
      // Each chunk repeats the sums of the whole payload, not of its own bytes: the byte sum in
      // bytes 1 and 2, the rotating sum in bytes 3 and 4, and those same four bytes again in 7 to
      // 10.
      EXPECT_EQ(Field(cdb, 1, 2), img::NarvByteSum(payload));
      EXPECT_EQ(Field(cdb, 3, 2), img::NarvRotatingSum(payload));
      EXPECT_EQ(Field(cdb, 7, 4), Field(cdb, 1, 4));
      // Byte 5 numbers the chunks from 0; byte 11 is 2 in both cases.
      EXPECT_EQ(cdb[5], k);
      EXPECT_EQ(cdb[11], 2);
      EXPECT_EQ(chunks[k].transferLength, kNarvChunk);
    }
    const auto sent = payload.first(2 * kNarvChunk);
    EXPECT_EQ(bench.FlashHolds(0, sent), c.succeeds);
    if (c.succeeds) {
      EXPECT_EQ(bench.RevisionAfterReset(), kNewRevision);
    }
  }
}

TEST(DownloadNarv, RefusesAnImageWhoseSumsDoNotMatchBeforeSendingAnything) {
  struct BadCase {
    const char* name;
    std::size_t at;  // byte changed, from the image's end
  };
  for (const BadCase& c :
       {BadCase{"payload byte", 100}, BadCase{"byte sum", 4}, BadCase{"rotating sum", 1}}) {
    SCOPED_TRACE(c.name);
    ProtocolBench bench(PlainDrive());
    std::vector<std::uint8_t> image = MakeImage(
        img::SyntheticKind::kNarv, img::kNarvHeaderSize + kNarvChunk + img::kNarvTrailerSize);
    image[image.size() - c.at] ^= 0x01;
    EXPECT_FALSE(bench.device->DownloadNarv(image));
    EXPECT_TRUE(bench.drive.history().empty());
  }
}

// A payload with a tail (the sums cover it, but no chunk would carry it), with no whole chunk or
// with more than 255 chunks is refused before anything is sent, whether or not the drive would
// check the sums.
TEST(DownloadNarv, APayloadOfNoWholeChunkOrMoreThan255IsRefused) {
  // Every size carries a 300-byte tail, so each case breaks the tail rule; 0 and 256 chunks also
  // break the limits of at least one and at most 255 chunks.
  for (const std::size_t chunks : {std::size_t{0}, std::size_t{2}, std::size_t{256}}) {
    SCOPED_TRACE(chunks);
    EmulatedDriveConfig config = PlainDrive();
    config.download.narvChecksSums = false;
    ProtocolBench bench(config);
    const std::vector<std::uint8_t> image =
        MakeImage(img::SyntheticKind::kNarv,
                  img::kNarvHeaderSize + chunks * kNarvChunk + 300 + img::kNarvTrailerSize);
    EXPECT_FALSE(bench.device->DownloadNarv(image));
    EXPECT_TRUE(bench.drive.history().empty());
  }
}

// --- The legacy model ----------------------------------------------------------------------------

EmulatedDriveConfig LegacyDrive() {
  EmulatedDriveConfig config = PlainDrive();
  // Only the product differs from PlainDrive, which is the drive the last legacy case expects to
  // fail.
  config.identity.product = std::string(img::kLegacyModelProduct);
  return config;
}

TEST(DownloadLegacy, SendsTheQueryThenSixteenKilobyteChunksWithTheWordSum) {
  struct LegacyCase {
    const char* name;
    std::size_t size;
    std::vector<std::uint8_t> positions;
  };
  // Byte 5 marks each chunk's place: for 3 × 16 KiB + 1000 bytes, four chunks marked 0x00 first,
  // 0xFF in the middle and 0x10 last; a single chunk is marked 0x00 only, so the first mark wins
  // over the last.
  const std::vector<LegacyCase> cases = {
      {"four chunks, the last short", 3 * kLegacyChunk + 1000, {0x00, 0xFF, 0xFF, 0x10}},
      {"one chunk", 8000, {0x00}},
  };
  for (const LegacyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProtocolBench bench(LegacyDrive());
    const std::vector<std::uint8_t> image = MakeImage(img::SyntheticKind::kLegacy, c.size);

    ASSERT_TRUE(bench.device->DownloadLegacy(image));
    ASSERT_EQ(bench.drive.history().at(0).cdb[0], dl::kOpcodeLegacyQuery);
    std::vector<std::uint8_t> positions;
    for (const auto& chunk : bench.Received(dl::kOpcodeChunkWrite)) {
      positions.push_back(chunk.cdb[5]);
      // Every chunk carries the word sum of the whole image in bytes 1 to 4, not the sum of its
      // own bytes.
      EXPECT_EQ(Field(chunk.cdb, 1, 4), img::LongWordSum(image));
      EXPECT_EQ(chunk.cdb[11], dl::kLegacyQueryClosing);
    }
    EXPECT_EQ(positions, c.positions);
    EXPECT_TRUE(bench.FlashHolds(0, image));
    // The short last chunk went out padded with zeros.
    EXPECT_EQ(bench.Flash(image.size(), 16), std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(bench.RevisionAfterReset(), kNewRevision);
  }
}

TEST(DownloadLegacy, AnUnprintableTailTooManyChunksOrADriveWithoutTheQueryFail) {
  std::vector<std::uint8_t> unprintable = MakeImage(img::SyntheticKind::kLegacy, 8000);
  // Byte 127 three bytes from the end makes the tail unprintable, and the image is refused before
  // even the query goes out.
  unprintable[unprintable.size() - 3] = 127;
  ProtocolBench tail(LegacyDrive());
  EXPECT_FALSE(tail.device->DownloadLegacy(unprintable));
  EXPECT_TRUE(tail.drive.history().empty());

  // 256 chunks do not fit the chunk byte.
  ProtocolBench tooLong(LegacyDrive());
  EXPECT_FALSE(
      tooLong.device->DownloadLegacy(MakeImage(img::SyntheticKind::kLegacy, 256 * kLegacyChunk)));
  EXPECT_TRUE(tooLong.drive.history().empty());

  // Only the absence of chunk writes is checked here, not an empty history: a drive of another
  // model must fail without any chunk going out.
  ProtocolBench otherModel(PlainDrive());
  EXPECT_FALSE(otherModel.device->DownloadLegacy(MakeImage(img::SyntheticKind::kLegacy, 8000)));
  EXPECT_TRUE(otherModel.Received(dl::kOpcodeChunkWrite).empty());
}

}  // namespace
}  // namespace zerdix::device::testing
