// SPDX-License-Identifier: MIT
// The flash worker's port-I/O run: the engine gets the session's callbacks and the image, and its
// result is the worker's.
#include <gtest/gtest.h>

#include "lowlevel/SerialDriver.h"
#include "sim/PortIoMachine.h"
#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {
namespace {

TEST(PortIoWorker, TheEngineFlashesTheImageAndItsResultIsTheWorkers) {
  struct Case {
    const char* name;
    std::size_t row;
    int result;
  };
  // Row 8 is a Macronix chip that flashes with result 0; row 4 is an Atmel chip the engine cannot
  // erase, ending in its code 5, the same code the program test expects for that chip.
  for (const Case& c : {Case{"Macronix", 8, 0}, Case{"Atmel cannot be erased", 4, 5}}) {
    SCOPED_TRACE(c.name);
    WorkerBench bench;
    sim::PortIoScenario scenario;
    std::string error;
    ASSERT_TRUE(sim::ParsePortIoScenario(
        R"({"channels": [{"base": "0x1F0", "master": {"chip": {"row": )" + std::to_string(c.row) +
            "}}}]}",
        scenario, error))
        << error;
    // The machine runs on the bench's clock, so the engine's waits and the worker's run share one
    // virtual time.
    sim::PortIoMachine machine(scenario, bench.clock);
    sim::SimFileSystem files;
    lowlevel::SerialDriverEnvironment env;
    env.clock = &bench.clock;
    env.openPortLibrary = machine.PortLibrary();
    env.cdroms = &machine.deviceManager();
    env.files = &files;
    lowlevel::TSerialDriver driver(std::move(env));
    ASSERT_TRUE(driver.LoadPortLibrary());
    driver.DetectDevices(true);
    // One channel with one master gives exactly one detected device.
    ASSERT_EQ(driver.DeviceCount(), 1);

    sim::SpiFlashChip* chip = machine.Chip(0x1F0, 0);
    // Kept so a failed run can be shown to have left the chip as it was.
    const std::vector<std::uint8_t> old = chip->contents;
    std::vector<std::uint8_t> image(chip->contents.size());
    // Sized to the chip; byte i is i*13+5 truncated to 8 bits, e.g. byte 0 is 5, byte 1 is 18,
    // byte 20 is 265 mod 256 = 9.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
    WorkerDrive& d = bench.Add(PlainDrive(), image);
    // These two fields send the worker to the port-I/O engine; the drive's own command path must
    // stay unused.
    d.record.usePortIoPath = true;
    d.record.serialDriver = &driver;
    std::vector<int> progress;
    std::vector<std::string> steps;
    // The session's callbacks are handed to the engine, so its percent and step texts arrive here.
    d.record.mtkParameter.OnProgress = [&](int percent) { progress.push_back(percent); };
    d.record.mtkParameter.OnMessage = [&](const std::string& text) { steps.push_back(text); };

    EXPECT_EQ(bench.Run(), c.result);
    EXPECT_EQ(d.worker->EnginePath(), Parser::Path::kPortIo);
    // The worker logs the same two lines whether the engine succeeded or failed.
    EXPECT_EQ(bench.LogLines(), (std::vector<std::string>{"R3", "E_OF_PAR=1"}));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "Initial variable ...");
    EXPECT_EQ(steps.back(), "Leaving flash mode ...");
    EXPECT_TRUE(d.drive->history().empty()) << "the command path's drive was not used";
    if (c.result == 0) {
      EXPECT_TRUE(chip->contents == image);
      EXPECT_EQ(progress.back(), 100);
    } else {
      EXPECT_TRUE(chip->contents == old);
    }
  }
}

}  // namespace
}  // namespace zerdix::app::testing
