// SPDX-License-Identifier: MIT
#include "services/HiTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zerdix::services {

namespace {
constexpr std::int64_t kFallbackTicksPerSecond = 1'000'000'000;
}

HiTimer::HiTimer(platform::Clock& clock, platform::MessagePump& pump) : clock_(clock), pump_(pump) {
  // When the clock reports no counter or a non-positive frequency, ticks are fallback nanoseconds,
  // so the frequency becomes 1e9 to keep second conversions right.
  if (!clock_.Frequency(frequency_) || frequency_ <= 0) {
    noCounter_ = true;
    frequency_ = kFallbackTicksPerSecond;
  }
  // Measure what one start/stop pair costs, so back-to-back Start/Stop measures close to zero.
  Start(false);
  Stop();
  // This calibration Stop accumulates one interval while overhead_ is still 0, so Interval
  // subtracts nothing and the raw cost is stored.
  overhead_ = accumulated_;
  // Clears the calibration run so the timer starts idle with nothing accumulated.
  startCount_ = stopCount_ = accumulated_ = 0;
}

HiTimer::~HiTimer() {
  if (Running()) Stop();
}

std::int64_t HiTimer::Read() const {
  return noCounter_ ? clock_.FallbackNanoseconds() : clock_.Counter();
}

std::int64_t HiTimer::Interval(std::int64_t from, std::int64_t to) const {
  return std::max<std::int64_t>(to - from - overhead_, 0);
}

void HiTimer::Start(bool reset) {
  if (reset) Reset();
  startCount_ = Read();
  running_ = true;
}

void HiTimer::Stop() {
  stopCount_ = Read();
  // Stop on a stopped timer only records the read time.
  if (Running()) accumulated_ += Interval(startCount_, stopCount_);
  startCount_ = 0;
  running_ = false;
}

void HiTimer::Reset() {
  if (Running()) Stop();
  accumulated_ = 0;
}

double HiTimer::Lap() {
  if (!Running()) return 0.0;
  // The read stays in stopCount_, and Total later uses it for the running interval.
  stopCount_ = Read();
  return static_cast<double>(Interval(startCount_, stopCount_)) / static_cast<double>(frequency_);
}

double HiTimer::Total() const {
  std::int64_t ticks = accumulated_;
  // Until a Lap follows Start, stopCount_ predates startCount_, so the running interval is left
  // out.
  if (Running() && stopCount_ >= startCount_) ticks += Interval(startCount_, stopCount_);
  return static_cast<double>(ticks) / static_cast<double>(frequency_);
}

void HiTimer::WaitSeconds(double seconds) {
  Start(true);
  // A non-positive `seconds` fails the first test, so the loop body never runs.
  for (double lap = Lap(); lap < seconds; lap = Lap()) {
    pump_.ProcessPending();
    const double leftSeconds = seconds - Lap();
    if (leftSeconds <= 0) break;
    // Wait for a message or the deadline instead of spinning.
    const auto left = std::chrono::nanoseconds(std::max<std::int64_t>(std::llround(leftSeconds * 1e9), 1));
    pump_.WaitForMessage(clock_, left);
  }
  Stop();
}

void HiTimer::WaitMilliseconds(double milliseconds) { WaitSeconds(milliseconds / 1000.0); }

}  // namespace zerdix::services
