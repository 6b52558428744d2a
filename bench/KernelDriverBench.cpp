// SPDX-License-Identifier: MIT
// 2 MiB of parallel flash programmed through the emulated flash chip driver: the largest parallel
// chip holds 1 MiB, so one iteration flashes two drives' 1 MiB chips, each run erasing, writing in
// 128-byte chunks and verifying every byte with one request. Reports the requests per second and
// the share of the time spent outside the emulator (the engine and the seams), measured by timing
// each request where it enters the emulated driver.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lowlevel/MtkDriver.h"
#include "sim/KernelDriverMachine.h"

namespace {

using namespace zerdix;
using Steady = std::chrono::steady_clock;

// Times every request inside the emulated driver.
class TimedChannel final : public platform::KernelDriverChannel {
 public:
  // Keeps a reference to the wrapped channel, so that channel must outlive this one.
  explicit TimedChannel(platform::KernelDriverChannel& inner) : inner_(inner) {}
  platform::KernelDriverOpenResult Open(const std::string& name,
                                        platform::DriverAccess access) override {
    auto opened = inner_.Open(name, access);
    // A handle that opened is wrapped so that each of its requests is timed. The wrapper holds a
    // reference back to this channel, so the channel must outlive every handle it returned. A
    // failed open passes through unchanged.
    if (opened.handle) opened.handle = std::make_unique<Handle>(std::move(opened.handle), *this);
    return opened;
  }
  std::int64_t emulatorNs = 0;
  std::int64_t requests = 0;

 private:
  class Handle final : public platform::KernelDriverHandle {
   public:
    Handle(std::unique_ptr<platform::KernelDriverHandle> inner, TimedChannel& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    // Every request is forwarded unchanged and its own result is returned. Only the time spent
    // inside the wrapped call is added to the owner's emulatorNs, and each call adds one to
    // requests.
    bool Request(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::span<std::uint8_t> transfer, std::uint32_t& returned,
                 std::uint32_t& error) override {
      const auto start = Steady::now();
      const bool done = inner_->Request(code, in, out, transfer, returned, error);
      owner_.emulatorNs += (Steady::now() - start).count();
      ++owner_.requests;
      return done;
    }

   private:
    std::unique_ptr<platform::KernelDriverHandle> inner_;
    TimedChannel& owner_;
  };
  platform::KernelDriverChannel& inner_;
};

// Slots 0 and 2 each get a copy of the first entry of the parallel chip table: its ids, kind and
// size. Their contents come from MakeParallelFirmware, with the slot number as its last argument.
sim::KernelDriverScenario TwoMebibyteScenario() {
  sim::KernelDriverScenario scenario;
  for (std::size_t slot : {0u, 2u}) {
    sim::IdeDriveConfig drive;
    const auto& chip = lowlevel::ParallelFlashChips()[0];  // 1 MiB sector-erase flash
    drive.chip.manufacturerId = chip.manufacturerId;
    drive.chip.deviceId = chip.deviceId;
    drive.chip.kind = chip.kind;
    drive.chip.sizeBytes = chip.sizeBytes;
    drive.chip.contents = sim::MakeParallelFirmware(chip.sizeBytes, drive.vendor, drive.product,
                                                    drive.revision, static_cast<std::uint32_t>(slot));
    scenario.driver.slots[slot] = drive;
  }
  return scenario;
}

void BM_ParallelFlash2MiB(benchmark::State& state) {
  // The scenario is built once. Each iteration builds a fresh machine from it, so every run starts
  // from the same chip contents.
  const sim::KernelDriverScenario scenario = TwoMebibyteScenario();
  // The 0x100000-byte image is written whole to each of the two chips.
  std::vector<std::uint8_t> image =
      sim::MakeParallelFirmware(0x100000, "ZX", "DVD-ROM ZX-16", "2.00", 99);
  std::int64_t totalNs = 0;
  std::int64_t emulatorNs = 0;
  std::int64_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sim::VirtualClock clock;
    sim::KernelDriverMachine machine(scenario, clock);
    // The timed channel stands in for the environment's own driver channel. Every request
    // MtkDriver makes therefore passes through TimedChannel::Handle.
    TimedChannel timed(machine.driver);
    lowlevel::MtkEnvironment env = machine.Environment();
    lowlevel::MtkDriver mtk({timed, env.services, env.files, env.host, env.cdroms, env.clock,
                             env.ntFamily, env.images});
    // Any return value other than 1 aborts the benchmark with an exception.
    if (mtk.Open() != 1) throw std::runtime_error("the driver did not open");
    // Open's requests were counted while timing was paused. Resetting here leaves only the two
    // flashes' requests in the figures.
    timed.emulatorNs = 0;
    timed.requests = 0;
    state.ResumeTiming();

    const auto start = Steady::now();
    for (int slot : {0, 2}) {
      lowlevel::_MTKFLASH_PARAMETER param;
      param.Image = image.data();
      param.ImageSize = image.size();
      param.Length = static_cast<std::uint32_t>(image.size());
      param.WriteMode = 1;
      // Each slot gets its own backup file, for example C:\Zerdix\backup-2.bin for slot 2.
      param.SafetyBackupFile = "C:\\Zerdix\\backup-" + std::to_string(slot) + ".bin";
      mtk.SelectDevice(slot);
      mtk.SetFlashParameter(param);
      mtk.RunFlash();
      if (mtk.Result() != 0) throw std::runtime_error("the flash failed");
    }
    // totalNs covers only the two flashes, measured on the steady clock. The paused setup is not
    // included.
    totalNs += (Steady::now() - start).count();
    emulatorNs += timed.emulatorNs;
    requests += timed.requests;
  }
  const double seconds = static_cast<double>(totalNs) / 1e9;
  state.counters["requests_per_flash"] =
      static_cast<double>(requests) / static_cast<double>(state.iterations());
  state.counters["requests_per_s"] = static_cast<double>(requests) / seconds;
  // The share is one minus the emulator's part of totalNs. For example, a 40 ms total with 30 ms
  // inside the driver gives 0.25.
  state.counters["share_outside_emulator"] =
      1.0 - static_cast<double>(emulatorNs) / static_cast<double>(totalNs);
  // Each iteration writes two chips of 0x100000 bytes, so 2 MiB per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * 0x100000);
}
BENCHMARK(BM_ParallelFlash2MiB)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs the registered benchmark.
BENCHMARK_MAIN();
