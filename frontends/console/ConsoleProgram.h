// SPDX-License-Identifier: MIT
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "app/Package.h"

namespace zerdix::frontends {

// Where the program runs: its streams and the environment settings it reads.
struct ProgramEnvironment {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;        // standard output is an interactive terminal
  std::string simulation;       // ZERDIX_SIMULATION: the scenario of the simulated PC, or empty
  std::string simulationState;  // ZERDIX_SIMULATION_STATE: where to write the final state, or empty
  std::string record = "";      // ZERDIX_RECORD: where to record the drives' commands, or empty
  bool recordEverything = false;  // ZERDIX_RECORD_ALL=1: disc content and serial numbers too
};

// Exit code of a run that cannot reach any drive: the system's drives cannot be listed, there is no
// CD/DVD drive on it, or a scenario that cannot be read.
inline constexpr int kNoDriveAccessExitCode = app::kExitRefused;
// Exit code of a run on a real machine without the rights to command its drives (not root).
inline constexpr int kNoRightsExitCode = app::kExitNotRoot;

// Before a run on a real machine: whether there is a drive to work on and the right to command it,
// told in this system's words. `roots` is the system's listing of CD/DVD drives (nullopt when it
// could not list them). Returns
// 0 to go on, else the exit code, with the reason written to `err`. With `portIoPackage` (the
// package uses the port-I/O path) root goes on without a drive in the listing, with a notice.
[[nodiscard]] int CheckRealMachine(const std::optional<std::vector<std::string>>& roots,
                                   bool administrator, std::ostream& err,
                                   bool portIoPackage = false);

// The zerdix program on the console: the main window's start-up, its message loop and its
// destruction, on the simulated PC the scenario describes, or without a scenario on this machine
// with its real drives (Linux: SG_IO; Windows: the SCSI pass-through on the drive letters). Where
// it finds no drive to work on it says so and ends; it never falls back to a simulation by itself.
// Returns the process exit code.
[[nodiscard]] int RunConsoleProgram(std::span<const std::string> arguments, app::Package& package,
                                    const ProgramEnvironment& environment);

// The status the process returns for `exitCode`. Where statuses are cut to 8 bits, a code above 255
// is returned as its own status from the exit-code table (no other code shares it) and the full
// code is stated in the last line written to `out`; elsewhere the code is returned as it is.
[[nodiscard]] int ProcessStatus(int exitCode, bool eightBitStatus, std::ostream& out);

}  // namespace zerdix::frontends
