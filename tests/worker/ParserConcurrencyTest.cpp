// SPDX-License-Identifier: MIT
// Several workers at once, one per drive, each with its own drive object and image copy, sharing
// the run log and the machine's clock: the way an automatic session updates several drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {
namespace {

TEST(ParserConcurrency, SeveralDrivesAreUpdatedAtOnceEachByItsOwnWorker) {
  WorkerBench bench;
  bench.Add(ExtendedDrive(), MakeImage(img::SyntheticKind::kW1, 0x80000, 11));
  bench.Add(ExtendedDrive(kRow5Chip, 0, kEncipheredMode),
            MakeImage(img::SyntheticKind::kW1, 0x80000, 12));
  bench.Add(PlainDrive(kUnreadableChip), MakeImage(img::SyntheticKind::kTwoBank, 0, 13));
  bench.Add(PlatformDrive(), MakeImage(img::SyntheticKind::kR1Main, 0, 14))
      .record.verifyAfterFlash = false;
  EmulatedDriveConfig failing = ExtendedDrive();
  failing.download.corruptReadBacks = sim::DownloadConfig::kEveryReadBack;
  bench.Add(failing, MakeImage(img::SyntheticKind::kW1, 0x40000, 15));
  for (std::size_t i = 0; i < 5; ++i) bench.drive(i).record.powerOption = true;

  bench.RunAll();

  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    WorkerDrive& d = bench.drive(i);
    EXPECT_EQ(d.worker->Result(), kFlashSucceeded);
    const std::size_t at = i == 3 ? img::kMainPartAddress : 0;
    const std::size_t length = i == 3 ? img::kMainPartSize : d.original.size();
    EXPECT_TRUE(bench.FlashHolds(i, at, std::span<const std::uint8_t>(d.original).first(length)));
    EXPECT_EQ(bench.RevisionNow(i), kNewRevision);
    EXPECT_EQ(d.drive->vendor().settingsCommits, 1);
  }
  // The failing drive fails alone.
  EXPECT_EQ(bench.drive(4).worker->Result(), kFlashFailed);
  EXPECT_EQ(bench.RevisionNow(4), kOldRevision);

  // Every worker ran on a thread of its own.
  std::set<std::thread::id> threads;
  for (std::size_t i = 0; i < 5; ++i) threads.insert(bench.drive(i).finishedOn);
  EXPECT_EQ(threads.size(), 5u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

  // The shared log holds whole lines only: each worker's tokens, none split or merged.
  const std::set<std::string> known = {"R1",    "R3",        "BW",        "W1",
                                       "W1:W1", "W1:W1:W=0", "W1:W1:W=1", "ER=0",
                                       "ER=1",  "KP=1",      "E_OF_PAR=1", "UNVERIFIED=1"};
  std::map<std::string, int> counts;
  for (const std::string& line : bench.LogLines()) {
    EXPECT_EQ(known.count(line), 1u) << line;
    ++counts[line];
  }
  EXPECT_EQ(counts["E_OF_PAR=1"], 5);
  EXPECT_EQ(counts["ER=0"], 4);
  EXPECT_EQ(counts["ER=1"], 1);
  EXPECT_EQ(counts["KP=1"], 4);
  EXPECT_EQ(counts["BW"], 5);
}

}  // namespace
}  // namespace zerdix::app::testing
