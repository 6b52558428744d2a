// SPDX-License-Identifier: MIT
#include "frontends/win32/WindowsProgram.h"

#include <memory>
#include <sstream>
#include <vector>

#include "app/ExitCodes.h"
#include "app/Machine.h"
#include "frontends/common/MachineAssembly.h"
#include "frontends/win32/Win32Ui.h"

namespace zerdix::frontends::win32 {

namespace {

// Exit code of a run whose scenario cannot be read, as on the console.
constexpr int kScenarioUnreadableExitCode = app::kExitRefused;

void ShowStartError(const std::string& text) {
  ::MessageBoxW(nullptr, Wide(text).c_str(), L"zerdix", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

}  // namespace

int RunWindowsProgram(std::span<const std::string> arguments, app::Package& package,
                      const std::string& simulation, const std::string& simulationState) {
  if (!simulation.empty()) {
    std::string error;
    const std::unique_ptr<SimulatedMachine> pc = SimulatedMachine::Load(simulation, error);
    if (!pc) {
      ShowStartError("ZERDIX_SIMULATION: " + error);
      return kScenarioUnreadableExitCode;
    }
    Win32Ui ui(true);
    app::Machine machine = pc->MachineWith(ui);
    const int exitCode = RunWindow(machine, package, arguments).exitCode;
    if (!simulationState.empty() && !pc->WriteState(simulationState, exitCode)) {
      ShowStartError("Cannot write the simulation state to \"" + simulationState + "\".");
    }
    return exitCode;
  }
  // The system's own seams report through the run log; this program has no console for notices.
  std::ostringstream notices;
  const std::unique_ptr<RealMachine> real = RealMachine::Open(notices);
  Win32Ui ui(false);
  app::Machine machine = real->MachineWith(ui);
  return RunWindow(machine, package, arguments).exitCode;
}

}  // namespace zerdix::frontends::win32
