// SPDX-License-Identifier: MIT
#include "frontends/common/MachineAssembly.h"

#include <utility>

#include "app/ZerdixMain.h"
#include "sim/SimMachine.h"
#include "sim/SimulationState.h"

namespace zerdix::frontends {

// Builds the window from a copy of `arguments`, then runs Start, the user interface's message loop
// and Destroy in that order; the exit code, result-file failure and plan lines are read from the
// window after Destroy.
WindowRun RunWindow(app::Machine& machine, app::Package& package,
                    std::span<const std::string> arguments) {
  app::TZerdixMain window(machine, package,
                          std::vector<std::string>(arguments.begin(), arguments.end()));
  window.Start();
  machine.ui.Run(window);
  window.Destroy();
  return {window.exitCode(), window.ResultFileFailure(), window.PlanLines()};
}

struct SimulatedMachine::Parts {
  // The simulated PC is built from the scenario, which Load reads from its file first.
  explicit Parts(const sim::MachineScenario& scenario) : pc(scenario) {}
  sim::SimMachine pc;
};

SimulatedMachine::SimulatedMachine(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defaulted here, where Parts is a complete type, so that the unique_ptr can delete it; the header
// only declares Parts.
SimulatedMachine::~SimulatedMachine() = default;

std::unique_ptr<SimulatedMachine> SimulatedMachine::Load(const std::string& scenarioPath,
                                                         std::string& error) {
  sim::MachineScenario scenario;
  if (!sim::LoadMachineScenarioFile(scenarioPath, scenario, error)) return nullptr;
  // Uses new because the constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<SimulatedMachine>(
      new SimulatedMachine(std::make_unique<Parts>(scenario)));
}

app::Machine SimulatedMachine::MachineWith(platform::Ui& ui, SessionRecording& recording) {
  sim::SimMachine& pc = parts_->pc;
  // The drive pass-through is handed out only wrapped by `recording`, together with the simulated
  // clock.
  return {pc.clock,
          pc.system,
          pc.files,
          pc.registry,
          pc.Instances(),
          recording.Around(pc.passThrough, pc.clock),
          pc.deviceTree,
          ui,
          pc.Scenario().name,
          &pc.lowLevel};
}

const std::string& SimulatedMachine::Name() const { return parts_->pc.Scenario().name; }

std::vector<std::string> SimulatedMachine::ReplayFailures() const {
  return parts_->pc.passThrough.ReplayFailures(true);
}

bool SimulatedMachine::WriteState(const std::string& path, int exitCode) {
  return sim::WriteSimulationState(path, parts_->pc, exitCode);
}

}  // namespace zerdix::frontends
