// SPDX-License-Identifier: MIT
// A full W1 download of a 2 MiB image, every segment read back, on an emulated drive that answers
// at once. Reports the commands one download sends and the share of the time spent outside the
// emulator (in AtapiDevice, the protocol and the pass-through), measured by timing each Execute.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/SyntheticImage.h"
#include "device/AtapiDevice.h"
#include "platform/MessagePump.h"
#include "platform/ScsiPassThrough.h"
#include "sim/EmulatedDrive.h"
#include "sim/SimSystem.h"
#include "sim/SingleDrivePassThrough.h"
#include "sim/VirtualClock.h"

namespace {

using namespace zerdix;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kImageBytes = 0x200000;
constexpr std::uint32_t kChunkBytes = 4096;

// One drive whose every command is timed where it enters the emulator.
struct TimedDrive {
  explicit TimedDrive(sim::ScsiTarget& target)
      : passThrough([this, &target](const platform::ScsiRequest& request) {
          const auto start = Steady::now();
          platform::ScsiOutcome outcome = target.Execute(request);
          emulatorNs += (Steady::now() - start).count();
          ++commands;
          return outcome;
        }) {}

  std::int64_t emulatorNs = 0;
  std::int64_t commands = 0;
  sim::SingleDrivePassThrough passThrough;
};

struct DownloadRig {
  explicit DownloadRig(std::uint8_t flags, std::uint8_t mode)
      : drive(Config(flags, mode), clock), timed(drive) {
    device = std::make_unique<device::AtapiDevice>(
        device::AtapiEnvironment{timed.passThrough, system, clock, platform::NoMessages()}, nullptr);
    if (!device->OpenDrive(0)) throw std::runtime_error("the drive did not open");
    data::image::SyntheticImageSpec imageSpec;
    imageSpec.kind = data::image::SyntheticKind::kW1;
    imageSpec.sizeBytes = kImageBytes;
    std::string error;
    if (!data::image::MakeSyntheticImage(imageSpec, image, error)) throw std::runtime_error(error);
  }

  static sim::EmulatedDriveConfig Config(std::uint8_t flags, std::uint8_t mode) {
    sim::EmulatedDriveConfig config;
    config.flash.sizeBytes = kImageBytes;
    config.extended.present = true;
    config.extended.chipId = {0xBF, 0xD7, 0x00, 0x01};
    config.extended.downloadFlags = flags;
    config.extended.modeByte = mode;
    return config;
  }

  sim::VirtualClock clock;
  sim::SimSystem system;
  sim::EmulatedDrive drive;
  TimedDrive timed;
  std::unique_ptr<device::AtapiDevice> device;
  std::vector<std::uint8_t> image;
};

void RunDownloads(benchmark::State& state, std::uint8_t flags, std::uint8_t mode) {
  DownloadRig rig(flags, mode);
  std::int64_t wallNs = 0;
  std::int64_t emulatorNs = 0;
  std::int64_t commands = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> image = rig.image;  // an enciphered download changes its copy
    rig.timed.emulatorNs = 0;
    rig.timed.commands = 0;
    state.ResumeTiming();

    const auto start = Steady::now();
    const bool ok = rig.device->DownloadW1(image, nullptr, false, {}, kChunkBytes, false);
    wallNs += (Steady::now() - start).count();
    if (!ok) state.SkipWithError("the download failed");
    emulatorNs += rig.timed.emulatorNs;
    commands += rig.timed.commands;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["commands"] = static_cast<double>(commands) / runs;
  state.counters["wall_ms"] = static_cast<double>(wallNs) / runs / 1e6;
  state.counters["emulator_ms"] = static_cast<double>(emulatorNs) / runs / 1e6;
  state.counters["outside_share"] =
      wallNs > 0 ? static_cast<double>(wallNs - emulatorNs) / static_cast<double>(wallNs) : 0.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kImageBytes));
}

// Whole image in one pass, plain exchanges.
void BM_DownloadW1Whole2MiB(benchmark::State& state) {
  RunDownloads(state, 0x00, 0x00);
}
BENCHMARK(BM_DownloadW1Whole2MiB)->Unit(benchmark::kMillisecond);

// Bank by bank (32 passes, a profile before each), one bank enciphered with its MAC.
void BM_DownloadW1BankWiseEnciphered2MiB(benchmark::State& state) {
  RunDownloads(state, 0x01, 0x81);
}
BENCHMARK(BM_DownloadW1BankWiseEnciphered2MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
