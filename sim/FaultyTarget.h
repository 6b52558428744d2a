// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "platform/Clock.h"
#include "sim/FaultPlan.h"
#include "sim/ScsiTarget.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

class EmulatedDrive;

// A decorator that fails commands according to a fault plan and passes every other command to the
// target it wraps. A failed command never reaches the target. Wrapped around an emulated drive it
// can also make the drive store wrong bytes, lose power in the middle of a command or restart.
class FaultyTarget final : public ScsiTarget {
 public:
  FaultyTarget(ScsiTarget& inner, FaultPlan& plan, Clock& clock)
      : inner_(inner), plan_(plan), clock_(clock) {}
  FaultyTarget(EmulatedDrive& drive, FaultPlan& plan, Clock& clock);

  ScsiOutcome Execute(const ScsiRequest& request) override;

 private:
  ScsiOutcome WrongBytes(const ScsiRequest& request, FaultRule& rule);
  ScsiOutcome PowerLoss(const ScsiRequest& request, FaultRule& rule);

  ScsiTarget& inner_;
  FaultPlan& plan_;
  Clock& clock_;
  EmulatedDrive* drive_ = nullptr;
  std::vector<std::uint8_t> lastDataOut_;
};

}  // namespace zerdix::sim
