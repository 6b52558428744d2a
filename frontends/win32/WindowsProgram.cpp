// SPDX-License-Identifier: MIT
#include "frontends/win32/WindowsProgram.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/ExitCodes.h"
#include "app/Machine.h"
#include "app/ZerdixMain.h"
#include "frontends/console/SessionRecording.h"
#include "frontends/console/SimulationState.h"
#include "frontends/win32/Win32Ui.h"
#include "lowlevel/PortLibraryInstall.h"
#include "platform/DeviceTree.h"
#include "platform/FileSystem.h"
#include "platform/PortIo.h"
#include "platform/SingleInstance.h"
#include "platform/win32/Win32KernelDriverSeams.h"
#include "platform/win32/Win32Platform.h"
#include "sim/SimMachine.h"

namespace zerdix::frontends::win32 {

namespace {

// Exit code of a run whose scenario cannot be read, as on the console.
constexpr int kScenarioUnreadableExitCode = app::kExitRefused;

void ShowStartError(const std::string& text) {
  ::MessageBoxW(nullptr, Wide(text).c_str(), L"zerdix", MB_OK | MB_ICONERROR | MB_TOPMOST);
}

int RunWindow(app::Machine& machine, app::Package& package,
              std::span<const std::string> arguments) {
  app::TZerdixMain window(machine, package,
                          std::vector<std::string>(arguments.begin(), arguments.end()));
  window.Start();
  machine.ui.Run(window);
  window.Destroy();
  return window.exitCode();
}

// The run's recording (the "/RECORD=" switch or ZERDIX_RECORD) around `passThrough`.
SessionRecording Recording(std::span<const std::string> arguments,
                           platform::ScsiPassThrough& passThrough, platform::Clock& clock) {
  const char* setting = std::getenv("ZERDIX_RECORD");
  const char* everything = std::getenv("ZERDIX_RECORD_ALL");
  return SessionRecording(RecordFile(arguments, setting != nullptr ? setting : ""),
                          everything != nullptr && std::string(everything) == "1", passThrough,
                          clock);
}

void SaveRecording(const SessionRecording& recording, const std::string& name) {
  std::string problem;
  if (!recording.Save(name, problem)) ShowStartError(problem);
}

}  // namespace

int RunWindowsProgram(std::span<const std::string> arguments, app::Package& package,
                      const std::string& simulation, const std::string& simulationState) {
  if (!simulation.empty()) {
    sim::MachineScenario scenario;
    std::string error;
    if (!sim::LoadMachineScenarioFile(simulation, scenario, error)) {
      ShowStartError("ZERDIX_SIMULATION: " + error);
      return kScenarioUnreadableExitCode;
    }
    sim::SimMachine pc(scenario);
    Win32Ui ui(true);
    SessionRecording recording = Recording(arguments, pc.passThrough, pc.clock);
    app::Machine machine{pc.clock,     pc.system,     pc.files,
                         pc.registry,  pc.Instances(), recording.PassThrough(),
                         pc.deviceTree, ui,           scenario.name,
                         &pc.lowLevel};
    int exitCode = RunWindow(machine, package, arguments);
    SaveRecording(recording, "recorded on " + scenario.name);
    // A replayed drive sent something its recording does not hold fails the run.
    for (const std::string& failure : pc.passThrough.ReplayFailures(true)) {
      ShowStartError(failure);
      exitCode = app::kExitFailed;
    }
    if (!simulationState.empty() && !WriteSimulationState(simulationState, pc, exitCode)) {
      ShowStartError("Cannot write the simulation state to \"" + simulationState + "\".");
    }
    return exitCode;
  }

  platform::win32::PerformanceClock clock;
  const auto system = platform::win32::MakeSystem();
  const auto registry = platform::win32::MakeRegistryWriter();
  const auto passThrough = platform::win32::MakePassThrough();
  platform::RealFileSystem files;
  // The device manager binds the setup API and configuration manager by name at start-up.
  const std::unique_ptr<platform::DeviceTree> deviceTree = platform::CreateSystemDeviceTree();
  Win32Ui ui(false);
  // The low-level paths: the port library installed into the system folder from the files the
  // package carries (files, registry entry, driver service) and loaded from there by its full
  // path; the flash chip driver, also from the package, through the service manager. A package
  // that carries no such files ends in the device failure with the reason in the run log, unless
  // they are already in place at their sizes.
  platform::Win32KernelDriverChannel driverChannel;
  platform::Win32ServiceControl services;
  platform::Win32DriverHost driverHost;
  lowlevel::LowLevelSeams lowLevel;
  const auto version = system->Version(false);
  const bool ntFamily = !version || version->platformId == platform::OsVersion::kPlatformNt;
  const lowlevel::PortInstallEnvironment portInstall{files, *system, *registry, services, ntFamily};
  lowLevel.installPortLibrary = [portInstall](const lowlevel::PortLibraryFiles& carried,
                                              std::string& error) {
    return lowlevel::InstallingPortLibraryOpener(portInstall, carried)(error);
  };
  lowLevel.kernelDriverRefusal = platform::KernelDriverRefusal();
  lowLevel.driverChannel = &driverChannel;
  lowLevel.services = &services;
  lowLevel.driverHost = &driverHost;
  SessionRecording recording = Recording(arguments, *passThrough, clock);
  app::Machine machine{clock,        *system,     files, *registry, platform::SystemSingleInstance(),
                       recording.PassThrough(), *deviceTree, ui, "", &lowLevel};
  const int exitCode = RunWindow(machine, package, arguments);
  SaveRecording(recording, "recorded on this machine");
  return exitCode;
}

}  // namespace zerdix::frontends::win32
