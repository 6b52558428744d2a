// SPDX-License-Identifier: MIT
#include "frontends/win32/WindowsProgram.h"

#include <cstdlib>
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

// The run's recording: the "/RECORD=" switch or ZERDIX_RECORD.
SessionRecording Recording(std::span<const std::string> arguments) {
  const char* setting = std::getenv("ZERDIX_RECORD");
  const char* everything = std::getenv("ZERDIX_RECORD_ALL");
  return SessionRecording(RecordFile(arguments, setting != nullptr ? setting : ""),
                          everything != nullptr && std::string(everything) == "1");
}

void SaveRecording(const SessionRecording& recording, const std::string& name) {
  std::string problem;
  if (!recording.Save(name, problem)) ShowStartError(problem);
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
    SessionRecording recording = Recording(arguments);
    app::Machine machine = pc->MachineWith(ui, recording);
    int exitCode = RunWindow(machine, package, arguments).exitCode;
    SaveRecording(recording, "recorded on " + pc->Name());
    // A replayed drive sent something its recording does not hold fails the run.
    for (const std::string& failure : pc->ReplayFailures()) {
      ShowStartError(failure);
      exitCode = app::kExitFailed;
    }
    if (!simulationState.empty() && !pc->WriteState(simulationState, exitCode)) {
      ShowStartError("Cannot write the simulation state to \"" + simulationState + "\".");
    }
    return exitCode;
  }
  // The system's own seams report through the run log; this program has no console for notices.
  std::ostringstream notices;
  const std::unique_ptr<RealMachine> real = RealMachine::Open(notices);
  Win32Ui ui(false);
  SessionRecording recording = Recording(arguments);
  app::Machine machine = real->MachineWith(ui, recording);
  const int exitCode = RunWindow(machine, package, arguments).exitCode;
  SaveRecording(recording, "recorded on this machine");
  return exitCode;
}

}  // namespace zerdix::frontends::win32
