// SPDX-License-Identifier: MIT
// A success needs evidence, and so does a failure: ranges the drive says it keeps cannot excuse
// the whole image or the record with the new revision, a read lost once during the verify does not
// fail an update that is in the flash, platform images are verified where their parts lie, and an
// update nothing looked at afterwards is reported as unverified.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "data/InquiryRecord.h"
#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {
namespace {

constexpr std::uint8_t kReadBuffer = 0x3C;
constexpr std::uint8_t kOldFirmware = 0x3C;

FaultRule LostRead(int occurrence, bool always) {
  FaultRule rule;
  rule.opcode = kReadBuffer;
  rule.subcode = 0x01;
  rule.occurrence = occurrence;
  rule.always = always;
  rule.action = FaultRule::Action::kTransportError;
  return rule;
}

// Where the image's identification record (the new revision) lies.
std::size_t RevisionRecordOf(const std::vector<std::uint8_t>& image) {
  const data::inquiry::RevisionSearch found = data::inquiry::FindRevision(image, image.size());
  EXPECT_TRUE(found.copied);
  return found.recordOffset;
}

struct EvidenceCase {
  const char* name;
  img::SyntheticKind kind;
  std::size_t sizeBytes;
  bool bootCode;
  // The drive, given the image it will be sent.
  std::function<EmulatedDriveConfig(const std::vector<std::uint8_t>&)> config;
  // A verify read lost: the how-many-th READ BUFFER of the flash, counted back from the last one
  // of a clean run (0: none), and whether every read from then on is lost.
  int lostReadFromEnd;
  bool lostAlways;
  bool recheckRevision;
  // A flash byte that loses its value when the drive restarts with its new firmware.
  std::optional<std::size_t> badCell;
  int result;
};

EmulatedDriveConfig KeepingOldFirmware(std::vector<sim::RangeRecord> ranges) {
  EmulatedDriveConfig config = ExtendedDrive();
  config.flash.contents.assign(kMiB, kOldFirmware);
  config.extended.ranges = std::move(ranges);
  return config;
}

TEST(Evidence, TheVerifyPassesOnlyWhenTheImageIsInTheFlash) {
  const auto w1 = img::SyntheticKind::kW1;
  const std::vector<EvidenceCase> cases = {
      {"ranges that excuse the whole flash: the old firmware stays",
       w1, 0x40000, false,
       [](const auto&) { return KeepingOldFirmware({{1, 0, 0x7FFFF}, {2, 0x80000, 0xFFFFF}}); },
       0, false, false, std::nullopt, kVerifyMismatch},
      {"a kept range over the record with the new revision",
       w1, 0x40000, false,
       [](const std::vector<std::uint8_t>& image) {
         const auto at = static_cast<std::uint32_t>(RevisionRecordOf(image));
         return KeepingOldFirmware({{1, at, at + 35}});
       },
       0, false, false, std::nullopt, kVerifyMismatch},
      {"a kept range beside the record",
       w1, 0x40000, false,
       [](const std::vector<std::uint8_t>& image) {
         const auto at = static_cast<std::uint32_t>(RevisionRecordOf(image));
         return KeepingOldFirmware({{1, at + 36, at + 200}});
       },
       0, false, true, std::nullopt, kFlashSucceeded},
      {"a verify read lost once is read again",
       w1, 0x40000, false,
       [](const auto&) { return ExtendedDrive(); },
       10, false, true, std::nullopt, kFlashSucceeded},
      {"verify reads that are always lost",
       w1, 0x40000, false,
       [](const auto&) { return ExtendedDrive(); },
       10, true, true, std::nullopt, kVerifyMismatch},
      {"an O1 image verified where its parts lie",
       img::SyntheticKind::kO1Full, 0, true,
       [](const auto&) { return PlatformDrive(); },
       0, false, true, std::nullopt, kFlashSucceeded},
      {"an O1 main part with a bad cell",
       img::SyntheticKind::kO1Full, 0, true,
       [](const auto&) { return PlatformDrive(); },
       0, false, true, img::kMainPartAddress + 0x12345, kVerifyMismatch},
      {"an R1 image verified where its parts lie",
       img::SyntheticKind::kR1Full, 0, true,
       [](const auto&) { return PlatformDrive(); },
       0, false, true, std::nullopt, kFlashSucceeded},
      {"an R1 boot part with a bad cell",
       img::SyntheticKind::kR1Full, 0, true,
       [](const auto&) { return PlatformDrive(); },
       0, false, true, 0x1234, kVerifyMismatch},
      {"a NARV payload verified at the flash's start",
       img::SyntheticKind::kNarv, 36 + 3 * img::kNarvChunkSize + 4, false,
       [](const auto&) { return PlainDrive(); },
       0, false, true, std::nullopt, kFlashSucceeded},
  };
  for (const EvidenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> image = MakeImage(c.kind, c.sizeBytes);
    std::vector<FaultRule> faults;
    if (c.lostReadFromEnd != 0) {
      WorkerBench clean;
      clean.Add(c.config(image), image);
      ASSERT_EQ(clean.Run(), kFlashSucceeded);
      const int reads = clean.Received(0, kReadBuffer, 0x01);
      faults.push_back(LostRead(reads - c.lostReadFromEnd, c.lostAlways));
    }
    WorkerBench bench;
    WorkerDrive& d = bench.Add(c.config(image), image, faults);
    d.record.narvImage = c.kind == img::SyntheticKind::kNarv;
    d.record.updateBootFirmware = c.bootCode;
    d.record.recheckRevision = c.recheckRevision;
    if (c.badCell) {
      d.drive->AddResetHandler([cell = *c.badCell](EmulatedDrive& drive) {
        drive.flash[cell] ^= 0x08;
      });
    }
    EXPECT_EQ(bench.Run(), c.result);
    EXPECT_FALSE(d.device->WorkerResult().Unverified());
  }
}

// Without the read-back an update is reported, but never as verified, whether or not the revision
// was rechecked: a drive that stored a wrong byte and answered GOOD reports the new revision all
// the same (a platform drive here, whose packages usually turn the verify off).
TEST(Evidence, AnUpdateWithoutTheReadBackIsReportedUnverified) {
  struct Case {
    const char* name;
    img::SyntheticKind kind;
    bool verify;
    bool recheck;
    bool wrongByte;
    int result;
    bool unverified;
  };
  const auto w1 = img::SyntheticKind::kW1;
  const auto o1 = img::SyntheticKind::kO1Main;
  const Case cases[] = {
      {"W1, nothing checked", w1, false, false, false, kFlashSucceeded, true},
      {"W1, revision rechecked only", w1, false, true, false, kFlashSucceeded, true},
      {"W1, verified", w1, true, false, false, kFlashSucceeded, false},
      {"O1, a wrong byte stored, revision rechecked only", o1, false, true, true, kFlashSucceeded,
       true},
      {"O1, a wrong byte stored, verified", o1, true, true, true, kVerifyMismatch, false},
      {"O1, verified", o1, true, true, false, kFlashSucceeded, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool platform = c.kind == o1;
    std::vector<FaultRule> faults;
    if (c.wrongByte) {
      // The fifth block commit programs one byte wrong; the drive answers GOOD. (A byte changed
      // on its way in would be caught by the drive's own checksum of the part.)
      FaultRule rule;
      rule.opcode = 0xCB;
      rule.subcode = 0x02;
      rule.occurrence = 5;
      rule.action = FaultRule::Action::kWrongBytes;
      faults.push_back(rule);
    }
    const std::vector<std::uint8_t> image = MakeImage(c.kind, platform ? 0 : 0x40000);
    WorkerBench bench;
    WorkerDrive& d = bench.Add(platform ? PlatformDrive() : ExtendedDrive(), image, faults);
    d.record.verifyAfterFlash = c.verify;
    d.record.recheckRevision = c.recheck;
    EXPECT_EQ(bench.Run(), c.result);
    if (c.wrongByte) {
      // The byte really is wrong in the drive's main part.
      EXPECT_EQ(bench.passThrough.Faults(0).Applied(), 1);
      EXPECT_FALSE(bench.FlashHolds(
          0, img::kMainPartAddress,
          std::span<const std::uint8_t>(image).first(img::kMainPartSize)));
    }
    EXPECT_EQ(d.device->WorkerResult().Unverified(), c.unverified);
    const std::vector<std::string> lines = bench.LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "UNVERIFIED=1"), c.unverified ? 1 : 0);
  }
}

}  // namespace
}  // namespace zerdix::app::testing
