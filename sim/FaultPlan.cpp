// SPDX-License-Identifier: MIT
#include "sim/FaultPlan.h"

#include <numeric>

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

FaultRule* FaultPlan::Match(const Cdb& cdb) {
  // Every matching rule counts the command, even after an earlier rule fired, so each rule's
  // occurrence counts all its matches. Only the first rule that fires is returned and marked
  // injected. subcode is compared with CDB byte 1 only when it is set.
  FaultRule* firing = nullptr;
  for (FaultRule& rule : rules_) {
    if (rule.opcode != cdb[0] || (rule.subcode && *rule.subcode != cdb[1])) continue;
    ++rule.seen;
    // Example: occurrence 2 fires on the 2nd match only, or, with always, on the 2nd and every
    // later match.
    const bool fires = rule.always ? rule.seen >= rule.occurrence : rule.seen == rule.occurrence;
    if (fires && firing == nullptr) {
      ++rule.injected;
      firing = &rule;
    }
  }
  return firing;
}

int FaultPlan::Injected() const {
  return std::accumulate(rules_.begin(), rules_.end(), 0,
                         [](int sum, const FaultRule& rule) { return sum + rule.injected; });
}

int FaultPlan::Applied() const {
  return std::accumulate(rules_.begin(), rules_.end(), 0,
                         [](int sum, const FaultRule& rule) { return sum + rule.applied; });
}

}  // namespace zerdix::sim
