// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/DriveAccess.h"
#include "app/Machine.h"
#include "app/Package.h"
#include "app/RunOptions.h"
#include "device/TDevMgr.h"

namespace zerdix::app {

struct DriveAccessEnvironment {
  Machine& machine;
  const Package& package;
  const RunOptions& options;
  device::TDevMgr* devMgr;  // null when start-up could not create it
  bool ntFamily;
  // Lines for the run log (the port-I/O backup and its digest).
  std::function<void(std::string_view)> log;
};

// The drive access the options ask for. Null, with the run log's line for it in `problem`, when
// the machine offers no such path.
[[nodiscard]] std::unique_ptr<DriveAccess> CreateDriveAccess(const DriveAccessEnvironment& env,
                                                             std::string& problem);

}  // namespace zerdix::app
