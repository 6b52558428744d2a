// SPDX-License-Identifier: MIT
#include "sim/FaultyTarget.h"

#include <chrono>

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

ScsiOutcome FaultyTarget::Execute(const ScsiRequest& request) {
  const FaultRule* rule = plan_.Match(request.cdb);
  if (rule == nullptr) return inner_.Execute(request);

  ScsiOutcome outcome;
  switch (rule->action) {
    case FaultRule::Action::kSense:
      outcome.delivered = true;
      outcome.scsiStatus = kStatusCheckCondition;
      outcome.sense[0] = 0x70;
      outcome.sense[2] = rule->sense.key;
      outcome.sense[7] = 10;
      outcome.sense[12] = rule->sense.asc;
      outcome.sense[13] = rule->sense.ascq;
      return outcome;
    case FaultRule::Action::kTimeout: {
      // A time-out costs its time: the host waited for it.
      const std::int64_t delayMs =
          rule->delayMs.value_or(std::int64_t{request.timeoutSeconds} * 1000);
      clock_.Sleep(std::chrono::milliseconds(delayMs));
      outcome.delivered = false;
      outcome.timedOut = true;
      outcome.systemError = kErrorSemTimeout;
      return outcome;
    }
    case FaultRule::Action::kTransportError:
      outcome.delivered = false;
      outcome.systemError = rule->systemError;
      return outcome;
  }
  return outcome;
}

}  // namespace zerdix::sim
