// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "platform/Clock.h"
#include "sim/FaultPlan.h"
#include "sim/ScsiTarget.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// A decorator that fails commands according to a fault plan and passes every other command to the
// target it wraps. A failed command never reaches the target.
class FaultyTarget final : public ScsiTarget {
 public:
  FaultyTarget(ScsiTarget& inner, FaultPlan& plan, Clock& clock)
      : inner_(inner), plan_(plan), clock_(clock) {}

  ScsiOutcome Execute(const ScsiRequest& request) override;

 private:
  ScsiTarget& inner_;
  FaultPlan& plan_;
  Clock& clock_;
  std::vector<std::uint8_t> lastDataOut_;
};

}  // namespace zerdix::sim
