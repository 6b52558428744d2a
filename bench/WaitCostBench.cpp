// SPDX-License-Identifier: MIT
// What waiting costs: a drive that stays "becoming ready" for N seconds of real time, and the
// program's ready wait on the real clock in front of it. Prints the wall time, the process's CPU
// time and their ratio, which should stay well under 1 %: the wait must sleep, not spin.
// Usage: wait_cost_bench [seconds, default 60]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "device/AtapiDevice.h"
#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "platform/ScsiDevice.h"
#include "sim/SimSystem.h"
#include "sim/SingleDrivePassThrough.h"

int main(int argc, char** argv) {
  using namespace zerdix;
  using Steady = std::chrono::steady_clock;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds <= 0 || seconds > 3600) {
    std::fprintf(stderr, "usage: wait_cost_bench [seconds 1..3600]\n");
    return 2;
  }

  const Steady::time_point readyAt = Steady::now() + std::chrono::seconds(seconds);
  long commands = 0;
  sim::SingleDrivePassThrough passThrough([&](const platform::ScsiRequest& request) {
    ++commands;
    platform::ScsiOutcome outcome;
    outcome.delivered = true;
    if (request.cdb[0] == 0x00 && Steady::now() < readyAt) {
      // NOT READY, LOGICAL UNIT IS IN PROCESS OF BECOMING READY (fixed-format sense).
      outcome.scsiStatus = platform::kStatusCheckCondition;
      outcome.sense[0] = 0x70;
      outcome.sense[2] = platform::sense::kBecomingReady.key;
      outcome.sense[7] = 10;
      outcome.sense[12] = platform::sense::kBecomingReady.asc;
      outcome.sense[13] = platform::sense::kBecomingReady.ascq;
      return outcome;
    }
    outcome.bytesTransferred = request.transferLength;
    return outcome;
  });
  sim::SimSystem system;
  device::AtapiDevice drive({passThrough, system, platform::RealClock(), platform::NoMessages()},
                            nullptr);
  if (!drive.OpenDrive(0)) {
    std::fprintf(stderr, "the drive did not open\n");
    return 1;
  }

  commands = 0;
  const Steady::time_point start = Steady::now();
  const std::clock_t cpuStart = std::clock();
  const bool ready = drive.WaitReady(seconds + 30);
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(Steady::now() - start).count();

  std::printf("ready wait of %d s on the real clock: %s\n", seconds, ready ? "ready" : "timed out");
  std::printf("wall %.3f s, CPU %.4f s, CPU/wall %.4f %%, TEST UNIT READY commands %ld\n", wall,
              cpu, 100.0 * cpu / wall, commands);
  return ready ? 0 : 1;
}
