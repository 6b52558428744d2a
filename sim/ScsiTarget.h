// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ScsiDevice.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// Whatever answers commands behind the simulated pass-through: an emulated drive, or a decorator
// around one (faults). It sees exactly what the host sent: CDB, direction, buffer and length.
class ScsiTarget {
 public:
  virtual ~ScsiTarget() = default;
  [[nodiscard]] virtual ScsiOutcome Execute(const ScsiRequest& request) = 0;
};

}  // namespace zerdix::sim
