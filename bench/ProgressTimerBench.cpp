// SPDX-License-Identifier: MIT
// What the progress timer costs while a flash runs: the demo's update (examples/demo: a 1 MiB W1
// image, checked after the flash) on the console front-end, everything on the real clock. The
// emulated drive takes the realistic time of each command for real (it sleeps), so the main
// window's 100 ms progress timer ticks through a real-length flash while the worker waits on the
// drive. Prints the wall time and how often the timer ticked, the main thread's CPU time (the
// window with its progress timer and the console's output: what the timer costs) and the whole
// process's (the worker and the emulated drive with its real sleeps too), each against the wall.
// Usage: progress_timer_bench [image KiB, default 1024]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/Machine.h"
#include "app/ZerdixMain.h"
#include "bench/BenchSupport.h"
#include "frontends/console/ConsoleUi.h"
#include "platform/Clock.h"
#include "sim/SimMachine.h"

namespace {

using namespace zerdix;

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The console's output, counting the progress lines the timer's ticks produced.
std::size_t CountProgressLines(const std::string& out) {
  std::size_t lines = 0;
  for (std::size_t at = out.find('%'); at != std::string::npos; at = out.find('%', at + 1)) ++lines;
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const long kib = argc > 1 ? std::atol(argv[1]) : 1024;
  if (kib != 128 && kib != 256 && kib != 512 && kib != 1024 && kib != 2048) {
    std::fprintf(stderr, "usage: progress_timer_bench [image KiB: 128, 256, 512, 1024, 2048]\n");
    return 2;
  }
  const std::filesystem::path source = std::filesystem::path(ZERDIX_SOURCE_DIR) / "examples/demo";
  sim::MachineScenario scenario;
  std::string error;
  if (!sim::LoadMachineScenarioFile((source / "scenario.json").string(), scenario, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The demo's PC without its device manager: the drives live on a pass-through of the real clock
  // below, which the simulated PC's device tree does not know.
  scenario.deviceManagerFails = true;
  sim::DriveScenario drives = scenario.drives;
  scenario.drives.drives.clear();
  for (auto& drive : drives.drives) drive.config.timing = sim::DriveTimingConfig::Realistic();
  std::vector<std::uint8_t> block = bench::WriteBlock(bench::DemoPackage(
      source, static_cast<std::size_t>(kib) * 1024, "DVD-RW ZX-100", "zx100-1.20.bin"));
  app::Package package(
      std::span<std::uint8_t, data::package::kStoredSize>(block.data(), data::package::kStoredSize));

  sim::SimMachine pc(scenario);
  sim::SimPassThrough passThrough(platform::RealClock());
  sim::InstallDrives(drives, passThrough);
  std::istringstream in("1\nu\nc\n");  // the drive at D:, Update, Close
  std::ostringstream out;
  std::ostringstream err;
  frontends::ConsoleUi ui(in, out, err, false);
  app::Machine machine{platform::RealClock(), pc.system,     pc.files, pc.registry,   pc.Instances(),
                       passThrough,           pc.deviceTree, ui,       scenario.name, &pc.lowLevel};

  using Steady = std::chrono::steady_clock;
  const Steady::time_point start = Steady::now();
  const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double mainStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  int exitCode = -1;
  {
    app::TZerdixMain window(machine, package, {});
    window.Start();
    ui.Run(window);
    window.Destroy();
    exitCode = window.exitCode();
  }
  const double main = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart;
  const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  const double wall = std::chrono::duration<double>(Steady::now() - start).count();

  std::size_t commands = 0;
  for (std::size_t i = 0; i < passThrough.DriveCount(); ++i) {
    commands += passThrough.Drive(i).history().size();
  }
  std::printf("demo update (%ld KiB W1, verify) on the console front-end, real clock: exit %d\n",
              kib, exitCode);
  std::printf("wall %.2f s, commands %zu, progress lines %zu\n", wall, commands,
              CountProgressLines(out.str()));
  std::printf("main thread (window, progress timer, console output): CPU %.4f s, CPU/wall %.4f %%\n",
              main, 100.0 * main / wall);
  std::printf("whole process (also the worker and the emulated drive's real sleeps): CPU %.4f s, "
              "CPU/wall %.4f %%\n",
              cpu, 100.0 * cpu / wall);
  if (exitCode != 0 || std::getenv("ZERDIX_BENCH_SHOW") != nullptr) {
    std::fprintf(stderr, "%s%s", out.str().c_str(), err.str().c_str());
  }
  return exitCode == 0 ? 0 : 1;
}
