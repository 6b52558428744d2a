// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/Clock.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// Virtual time for the simulated PC and for tests: time moves only when somebody sleeps or when the
// test advances it, never by itself, and nothing ever really sleeps. One tick is one nanosecond.
// Safe to share between threads; each sleep moves the one shared time forward.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(bool hasCounter = true) : hasCounter_(hasCounter) {}

  bool Frequency(std::int64_t& ticksPerSecond) override;
  std::int64_t Counter() override { return nowNs_.load(); }
  std::int64_t FallbackNanoseconds() override { return nowNs_.load(); }
  void Sleep(std::chrono::nanoseconds duration) override { Advance(duration); }

  void Advance(std::chrono::nanoseconds duration);
  [[nodiscard]] std::chrono::nanoseconds Now() const {
    return std::chrono::nanoseconds(nowNs_.load());
  }
  // How many times Sleep() or Advance() was called: lets a test see that a wait did not spin.
  [[nodiscard]] std::int64_t AdvanceCount() const { return advances_.load(); }

 private:
  bool hasCounter_;
  std::atomic<std::int64_t> nowNs_{0};
  std::atomic<std::int64_t> advances_{0};
};

}  // namespace zerdix::sim
