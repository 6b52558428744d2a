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

// The drive access the options ask for. Null, with the run log's line for it in `problem`, when
// the machine offers no such path.
[[nodiscard]] std::unique_ptr<DriveAccess> CreateDriveAccess(const DriveAccessEnvironment& env,
                                                             std::string& problem);

}  // namespace zerdix::app
