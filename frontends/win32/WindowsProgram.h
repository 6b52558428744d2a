// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>

#include "app/Package.h"

namespace zerdix::frontends::win32 {

// The zerdix program with real windows: the main window's start-up, its message loop and its
// destruction. With a scenario (ZERDIX_SIMULATION) it runs on the simulated PC the scenario
// describes and writes its final state to `simulationState` when that is set; without one it runs
// on this machine's drives. Returns the process exit code.
[[nodiscard]] int RunWindowsProgram(std::span<const std::string> arguments, app::Package& package,
                                    const std::string& simulation,
                                    const std::string& simulationState);

}  // namespace zerdix::frontends::win32
