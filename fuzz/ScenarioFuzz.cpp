// SPDX-License-Identifier: MIT
// Scenario files as the simulated PC reads them: the drive scenario from text and the machine
// scenario around it. Any text ends in a scenario or an error message, never in a crash, an uncaught
// exception or a time no clock can hold; a scenario that is read must also build its PC.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "sim/DriveScenario.h"
#include "sim/SimMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zerdix::sim::DriveScenario drives;
  std::string error;
  (void)zerdix::sim::ParseDriveScenario(text, drives, error);

  const nlohmann::json scenario = nlohmann::json::parse(text, nullptr, false);
  if (scenario.is_discarded()) return 0;
  zerdix::sim::MachineScenario machine;
  // Files named by the scenario are taken from a folder that does not exist.
  if (zerdix::sim::ReadMachineScenario(scenario, "/nonexistent/zerdix-fuzz", machine, error)) {
    zerdix::sim::SimMachine pc(machine);
    (void)pc.passThrough.DriveCount();
  }
  return 0;
}
