// SPDX-License-Identifier: MIT
#include "sim/VirtualClock.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

bool VirtualClock::Frequency(std::int64_t& ticksPerSecond) {
  ticksPerSecond = hasCounter_ ? 1'000'000'000 : 0;
  return hasCounter_;
}

void VirtualClock::Advance(std::chrono::nanoseconds duration) {
  if (duration.count() > 0) nowNs_.fetch_add(duration.count());
  advances_.fetch_add(1);
}

}  // namespace zerdix::sim
