// SPDX-License-Identifier: MIT
#include "frontends/console/ConsoleProgram.h"

#include <ostream>
#include <vector>

#include "app/Machine.h"
#include "app/ZerdixMain.h"
#include "frontends/console/ConsoleUi.h"
#include "frontends/console/SimulationState.h"
#include "sim/SimMachine.h"

namespace zerdix::frontends {

int RunConsoleProgram(std::span<const std::string> arguments, app::Package& package,
                      const ProgramEnvironment& environment) {
  if (environment.simulation.empty()) {
    environment.err << "zerdix: no real drive access is available on this system (no SCSI "
                       "pass-through for this platform yet).\n"
                       "zerdix: to run on a simulated PC, set ZERDIX_SIMULATION=<scenario.json>.\n";
    return kNoDriveAccessExitCode;
  }
  sim::MachineScenario scenario;
  std::string error;
  if (!sim::LoadMachineScenarioFile(environment.simulation, scenario, error)) {
    environment.err << "zerdix: " << error << "\n";
    return kNoDriveAccessExitCode;
  }

  sim::SimMachine pc(scenario);
  ConsoleUi ui(environment.in, environment.out, environment.err, environment.terminal);
  app::Machine machine{pc.clock,       pc.system,     pc.files, pc.registry,  pc.Instances(),
                       pc.passThrough, pc.deviceTree, ui,       scenario.name};
  int exitCode = 0;
  {
    app::TZerdixMain window(machine, package,
                            std::vector<std::string>(arguments.begin(), arguments.end()));
    window.Start();
    ui.Run(window);
    window.Destroy();
    exitCode = window.exitCode();
  }
  if (!environment.simulationState.empty() &&
      !WriteSimulationState(environment.simulationState, pc, exitCode)) {
    environment.err << "zerdix: cannot write the simulation state to \""
                    << environment.simulationState << "\"\n";
  }
  return exitCode;
}

}  // namespace zerdix::frontends
