// SPDX-License-Identifier: MIT
#include "sim/FaultyTarget.h"

#include <algorithm>
#include <vector>

#include <chrono>

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

ScsiOutcome FaultyTarget::Execute(const ScsiRequest& request) {
  if (request.direction == kDataOut) {
    const auto sent = request.buffer.first(std::min<std::size_t>(request.buffer.size(),
                                                                 request.transferLength));
    lastDataOut_.assign(sent.begin(), sent.end());
  }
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
    case FaultRule::Action::kShortReply: {
      if (request.direction != kDataIn || request.transferLength == 0) {
        return inner_.Execute(request);
      }
      std::vector<std::uint8_t> scratch(request.transferLength, 0);
      ScsiRequest inner = request;
      inner.buffer = scratch;
      outcome = inner_.Execute(inner);
      if (outcome.delivered && outcome.scsiStatus == kStatusGood) {
        const std::uint32_t moved = std::min(outcome.bytesTransferred, rule->replyBytes);
        std::copy_n(scratch.begin(), moved, request.buffer.begin());
        if (rule->padFromLastDataOut) {
          for (std::size_t i = moved; i < request.transferLength && i < lastDataOut_.size(); ++i) {
            request.buffer[i] = lastDataOut_[i];
          }
        }
        outcome.bytesTransferred = moved;
      }
      return outcome;
    }
  }
  return outcome;
}

}  // namespace zerdix::sim
