// SPDX-License-Identifier: MIT
#include "platform/Clock.h"

#include <thread>

namespace zerdix::platform {

namespace {
// Both Counter and FallbackNanoseconds read this one steady-clock value in nanoseconds, so their
// readings share the same units and origin.
std::int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Always succeeds with one billion ticks per second, matching Counter's nanosecond units, so
// callers never need the fallback path.
bool SystemClock::Frequency(std::int64_t& ticksPerSecond) {
  ticksPerSecond = 1'000'000'000;
  return true;
}

std::int64_t SystemClock::Counter() { return SteadyNanoseconds(); }

std::int64_t SystemClock::FallbackNanoseconds() { return SteadyNanoseconds(); }

// A zero or negative duration returns at once without sleeping.
void SystemClock::Sleep(std::chrono::nanoseconds duration) {
  if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

// The function-local static is built on the first call, and every caller shares that one instance.
Clock& RealClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace zerdix::platform
