// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>

namespace zerdix::platform {

// The time seam. Everything that measures or waits goes through a Clock, so that on the simulated
// PC a 60-second ready wait takes no real time at all.
class Clock {
 public:
  virtual ~Clock() = default;

  // Ticks per second of Counter(); false when the machine has no high-resolution counter (the
  // caller then falls back to FallbackNanoseconds()).
  [[nodiscard]] virtual bool Frequency(std::int64_t& ticksPerSecond) = 0;
  // The high-resolution counter; only meaningful when Frequency() succeeded.
  [[nodiscard]] virtual std::int64_t Counter() = 0;
  // A coarser steady clock that is always there, in nanoseconds.
  [[nodiscard]] virtual std::int64_t FallbackNanoseconds() = 0;
  // Blocks the calling thread for the given time (virtual clocks advance instead).
  virtual void Sleep(std::chrono::nanoseconds duration) = 0;
};

// The system's steady clock; the counter is std::chrono::steady_clock in nanoseconds.
class SystemClock final : public Clock {
 public:
  bool Frequency(std::int64_t& ticksPerSecond) override;
  std::int64_t Counter() override;
  std::int64_t FallbackNanoseconds() override;
  void Sleep(std::chrono::nanoseconds duration) override;
};

// The process-wide real clock.
Clock& RealClock();

}  // namespace zerdix::platform
