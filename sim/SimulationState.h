// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "sim/SimMachine.h"

namespace zerdix::sim {

// The simulated PC's state at the end of a run, as JSON: each drive's address, revision, tray and
// disc and the SHA-256 of its flash; the registry; the files present with whether the run wrote
// them; whether a restart or shutdown was requested; the exit code; the SHA-256 of every flash chip
// of the low-level paths and whether each CD-ROM device is present and running.
[[nodiscard]] nlohmann::json SimulationState(SimMachine& pc, int exitCode);
// Writes it to `path`; false when the file cannot be written.
[[nodiscard]] bool WriteSimulationState(const std::string& path, SimMachine& pc,
                                        int exitCode);

}  // namespace zerdix::sim
