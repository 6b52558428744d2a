// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/Clock.h"
#include "platform/MessagePump.h"

namespace zerdix::services {

// Interval timer over the clock seam's high-resolution counter, with the program's two waits that
// keep the caller's message queue moving. One timer is used by one thread.
//
// Without a high-resolution counter the timer runs on the clock's steady fallback (nanoseconds), so
// laps still advance and the waits still end; HasCounter() then answers false.
class HiTimer {
 public:
  explicit HiTimer(platform::Clock& clock = platform::RealClock(),
                   platform::MessagePump& pump = platform::NoMessages());
  ~HiTimer();
  HiTimer(const HiTimer&) = delete;
  HiTimer& operator=(const HiTimer&) = delete;

  void Start(bool reset);
  void Stop();
  void Reset();
  // Seconds since Start() without stopping; 0 when not running.
  [[nodiscard]] double Lap();
  // Seconds accumulated since the last reset, including the running interval up to the last Lap().
  [[nodiscard]] double Total() const;
  // Waits until `seconds` have passed, processing pending messages meanwhile; 0 returns at once.
  void WaitSeconds(double seconds);
  void WaitMilliseconds(double milliseconds);

  [[nodiscard]] bool HasCounter() const { return !noCounter_; }
  [[nodiscard]] bool Running() const { return running_; }
  [[nodiscard]] std::int64_t Overhead() const { return overhead_; }

 private:
  std::int64_t Read() const;
  // One interval in ticks with the start/stop overhead taken off, never below zero.
  std::int64_t Interval(std::int64_t from, std::int64_t to) const;

  platform::Clock& clock_;
  platform::MessagePump& pump_;
  std::int64_t frequency_ = 0;
  std::int64_t startCount_ = 0;
  std::int64_t stopCount_ = 0;
  std::int64_t accumulated_ = 0;
  std::int64_t overhead_ = 0;
  bool noCounter_ = false;
  bool running_ = false;
};

}  // namespace zerdix::services
