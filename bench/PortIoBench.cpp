// SPDX-License-Identifier: MIT
// Programming a 2 MiB SPI chip through the emulated task-file registers: port operations per second
// and the share of the time spent outside the emulator (in the engine and the packet protocol).
// The chip's busy times pass on the virtual clock, so the figures are the host's own cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "lowlevel/SerialDriver.h"
#include "sim/PortIoMachine.h"
#include "sim/SimFileSystem.h"
#include "sim/VirtualClock.h"

namespace {

using namespace zerdix;
using Steady = std::chrono::steady_clock;

// Measures the time spent inside the emulated bus.
class TimedBus final : public platform::PortIo {
 public:
  // Forwards each byte and word access to the emulated bus and adds the time spent inside it to
  // the shared inside total. LastState is passed through untimed.
  explicit TimedBus(sim::SimPortBus& bus) : bus_(bus) {}
  std::uint8_t InByte(std::uint16_t port) override {
    const auto t = Steady::now();
    const auto v = bus_.InByte(port);
    inside += Steady::now() - t;
    return v;
  }
  void OutByte(std::uint16_t port, std::uint8_t value) override {
    const auto t = Steady::now();
    bus_.OutByte(port, value);
    inside += Steady::now() - t;
  }
  std::uint16_t InWord(std::uint16_t port) override {
    const auto t = Steady::now();
    const auto v = bus_.InWord(port);
    inside += Steady::now() - t;
    return v;
  }
  void OutWord(std::uint16_t port, std::uint16_t value) override {
    const auto t = Steady::now();
    bus_.OutWord(port, value);
    inside += Steady::now() - t;
  }
  std::uint32_t LastState(std::string& text) override { return bus_.LastState(text); }
  // The counter is static because the driver creates a new TimedBus through openPortLibrary in
  // every iteration. Per-instance totals would be lost with each bus. It is reset only once per
  // benchmark run, before the loop.
  static inline Steady::duration inside{};

 private:
  sim::SimPortBus& bus_;
};

void ProgramTwoMiB(benchmark::State& state) {
  // The argument selects the chip row. For row 29 the text becomes {"channels": [{"base": "0x1F0",
  // "master": {"chip": {"row": 29}}}]}.
  const auto row = static_cast<std::size_t>(state.range(0));
  const std::string scenarioText = R"({"channels": [{"base": "0x1F0", "master": {"chip": {"row": )" +
                                   std::to_string(row) + "}}}]}";
  std::uint64_t ops = 0;
  Steady::duration total{};
  double cpuSeconds = 0;
  double virtualSeconds = 0;
  TimedBus::inside = {};
  for (auto _ : state) {
    state.PauseTiming();
    sim::VirtualClock clock;
    sim::PortIoScenario scenario;
    std::string error;
    if (!sim::ParsePortIoScenario(scenarioText, scenario, error)) state.SkipWithError(error.c_str());
    sim::PortIoMachine machine(scenario, clock);
    sim::SimFileSystem files;
    lowlevel::SerialDriverEnvironment env;
    env.clock = &clock;
    env.files = &files;
    // The lambda captures the machine by reference, so each bus it hands out points at this
    // iteration's machine.
    env.openPortLibrary = [&](std::string&) { return std::make_unique<TimedBus>(machine.bus()); };
    env.cdroms = &machine.deviceManager();
    auto driver = std::make_unique<lowlevel::TSerialDriver>(std::move(env));
    if (!driver->LoadPortLibrary()) state.SkipWithError("no port library");
    driver->DetectDevices(true);
    machine.Chip(0x1F0, 0)->keepLog = false;
    // The image is as large as the emulated chip. Byte i holds i * 7 + 3 truncated to 8 bits:
    // bytes 0, 1 and 37 hold 3, 10 and 6.
    std::vector<std::uint8_t> image(machine.Chip(0x1F0, 0)->contents.size());
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    driver->SetImage(image);
    // Taking the access count here leaves out the accesses of LoadPortLibrary and DetectDevices.
    // Only RunFlash's port operations are counted.
    const auto before = machine.bus().Accesses();
    state.ResumeTiming();

    const auto start = Steady::now();
    // std::clock gives process CPU time. It feeds port_ops_per_cpu_s, alongside the wall time
    // taken on the steady clock.
    const std::clock_t cpuStart = std::clock();
    // The chip's busy time passes on the virtual clock, so its advance is reported separately as
    // virtual_s.
    const auto virtualStart = clock.Now();
    const bool ok = driver->RunFlash(true);
    const auto elapsed = Steady::now() - start;
    cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    virtualSeconds += std::chrono::duration<double>(clock.Now() - virtualStart).count();

    // Bookkeeping and the driver's destruction happen while timing is paused, keeping them out of
    // the library's measured time.
    state.PauseTiming();
    if (!ok) state.SkipWithError("flash failed");
    ops += machine.bus().Accesses() - before;
    total += elapsed;
    driver.reset();
    state.ResumeTiming();
  }
  // Every counter is averaged or divided by totals over all iterations. For example, 2.0 s of
  // flashing with 1.5 s inside the bus gives a share_outside_emulator of 0.25.
  const double seconds = std::chrono::duration<double>(total).count();
  const double inside = std::chrono::duration<double>(TimedBus::inside).count();
  state.counters["port_ops"] = static_cast<double>(ops) / static_cast<double>(state.iterations());
  state.counters["port_ops_per_s"] = static_cast<double>(ops) / seconds;
  state.counters["port_ops_per_cpu_s"] = static_cast<double>(ops) / cpuSeconds;
  state.counters["virtual_s"] = virtualSeconds / static_cast<double>(state.iterations());
  state.counters["share_outside_emulator"] = seconds > 0 ? (seconds - inside) / seconds : 0;
}

// Row 29: SST 25VF016B (word auto-increment); row 32: MX25L1605 (page program).
BENCHMARK(ProgramTwoMiB)->Arg(29)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// Supplies main, which runs both rows of ProgramTwoMiB.
BENCHMARK_MAIN();
