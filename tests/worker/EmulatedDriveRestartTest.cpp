// SPDX-License-Identifier: MIT
// What the worker meets after a download: an emulated drive that restarts by itself once the
// download is complete, as a real drive does, drops off, reports its power-on reset and then runs
// the new firmware.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {
namespace {

using namespace std::chrono_literals;

TEST(EmulatedDriveRestart, TheDriveRestartsOnceTheLastPartOfTheDownloadIsIn) {
  struct RestartCase {
    const char* name;
    std::uint8_t flags;
    bool restarts;
    int selfRestarts;
  };
  const std::vector<RestartCase> cases = {
      {"whole image", 0, true, 1},
      {"bank by bank: once, after the last bank", dl::kFlagsBankWise, true, 1},
      {"bank by bank from the top: once, after bank 0", dl::kFlagsBankWise | dl::kFlagDescending,
       true, 1},
      {"a drive that waits for a reset", 0, false, 0},
  };
  for (const RestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerBench bench;
    EmulatedDriveConfig config = ExtendedDrive(kRow2Chip, c.flags);
    config.readiness.restartsAfterDownload = c.restarts;
    config.readiness.restartNotReadyMs = 3000;
    WorkerDrive& d = bench.Add(config, MakeImage(img::SyntheticKind::kW1, kMiB));
    bench.Prepare();
    device::AtapiDevice& device = *d.device;
    ASSERT_TRUE(device.DownloadW1(d.original, nullptr, false, {}, 4096, false));
    EXPECT_EQ(d.drive->readiness().selfRestarts, c.selfRestarts);

    if (!c.restarts) {
      EXPECT_TRUE(device.TestUnitReady());
      EXPECT_EQ(bench.RevisionNow(), kOldRevision);
      continue;
    }
    // Power-on reset first, then becoming ready for the configured time, then ready.
    EXPECT_FALSE(device.TestUnitReady());
    EXPECT_TRUE(device.SenseIs(0x06, 0x29));
    EXPECT_FALSE(device.TestUnitReady());
    EXPECT_TRUE(device.SenseIs(0x02, 0x04));
    bench.clock.Advance(2999ms);
    EXPECT_FALSE(device.TestUnitReady());
    bench.clock.Advance(1ms);
    EXPECT_TRUE(device.TestUnitReady());
    EXPECT_EQ(bench.RevisionNow(), kNewRevision);
  }
}

}  // namespace
}  // namespace zerdix::app::testing
