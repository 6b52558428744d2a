// SPDX-License-Identifier: MIT
#include "frontends/console/ConsoleProgram.h"

#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include "app/CommandLine.h"
#include "app/Machine.h"
#include "app/Package.h"
#include "app/RunOptions.h"
#include "app/RunEnd.h"
#include "app/RunResult.h"
#include "app/ZerdixMain.h"
#include "frontends/console/ConsoleUi.h"
#include "frontends/console/SessionRecording.h"
#include "frontends/console/SimulationState.h"
#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/FileSystem.h"
#include "platform/PortIo.h"
#include "platform/SingleInstance.h"
#include "sim/SimMachine.h"

#if !defined(_WIN32)
#include "frontends/console/LinuxPortDevices.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/LinuxScsi.h"
#include "platform/linux/LinuxSystem.h"
#endif

namespace zerdix::frontends {

namespace {

void SayResultFileFailure(const std::string& path, std::ostream& err) {
  err << "zerdix: the result file \"" << path << "\" could not be written\n";
}

// One run of the main window on `machine`; returns its exit code.
int RunWindow(app::Machine& machine, ConsoleUi& ui, app::Package& package,
              std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
  app::TZerdixMain window(machine, package,
                          std::vector<std::string>(arguments.begin(), arguments.end()));
  window.Start();
  ui.Run(window);
  window.Destroy();
  // An inventory run's account: what an update would do to each drive, and how long it would take.
  for (const std::string& line : window.PlanLines()) out << line << "\n";
  if (!window.ResultFileFailure().empty()) SayResultFileFailure(window.ResultFileFailure(), err);
  return window.exitCode();
}

// Writes the run's recording, if one was asked for.
void SaveRecording(const SessionRecording& recording, const std::string& name, std::ostream& err) {
  std::string problem;
  if (!recording.Save(name, problem)) err << "zerdix: " << problem << "\n";
}

// A run that ends before its window (no drive, no rights, no simulated PC) still leaves its result
// file, so an older file is never read as this run's.
int EndBeforeWindow(int exitCode, std::span<const std::string> arguments,
                    const app::Package& package, const std::string& simulation, std::ostream& err) {
  const std::string path = app::ResultFileSwitch(arguments);
  if (path.empty()) return exitCode;
  platform::RealFileSystem files;
  if (!app::WriteRunResult(files, path, app::RunResultBeforeWindow(package, simulation, exitCode))) {
    SayResultFileFailure(path, err);
  }
  return exitCode;
}

int RunOnThisSystem(std::span<const std::string> arguments, app::Package& package,
                    const ProgramEnvironment& environment) {
#if defined(_WIN32)
  environment.err << "zerdix: no real drive access is available on this system (no SCSI "
                     "pass-through for this platform yet).\n"
                     "zerdix: to run on a simulated PC, set ZERDIX_SIMULATION=<scenario.json>.\n";
  return EndBeforeWindow(app::CheckSwitchGiven(arguments) ? app::kCheckCannotRun
                                                          : kNoDriveAccessExitCode,
                         arguments, package, "", environment.err);
#else
  platform::LinuxPassThrough passThrough("/sys", "/dev", platform::SystemLinuxIo(),
                                         platform::SystemLinuxDeviceIo("/proc"));
  platform::LinuxSystem system(platform::SystemLinuxEnvironment(), environment.err);
  const bool root = !system.ProcessTokenGroups().value_or(std::vector<platform::TokenGroup>{})
                         .empty();
  // A package for the port-I/O path reaches its drives through their registers, also where the
  // kernel lists none.
  app::RunOptions packageOptions;
  app::PackageStatus packageStatus;
  const bool portIoPackage = package.ReadHeader(packageOptions, packageStatus) &&
                             packageOptions.usePortIoPath && !packageOptions.useKernelDriverPath;
  const auto roots = passThrough.ListCdromRoots();
  if (const int stop = CheckRealMachine(roots, root, environment.err, portIoPackage)) {
    // An inventory run answers with its own codes: no drive here, or the update cannot run here.
    if (app::CheckSwitchGiven(arguments)) {
      return EndBeforeWindow(roots && roots->empty() ? app::kCheckNoDrive : app::kCheckCannotRun,
                             arguments, package, "", environment.err);
    }
    return EndBeforeWindow(stop, arguments, package, "", environment.err);
  }
  platform::RealFileSystem realFiles;
  // The device manager's debug trace is written only when ZERDIX_DEVMGR_TRACE names a file.
  const char* trace = std::getenv("ZERDIX_DEVMGR_TRACE");
  platform::LinuxFileSystem files(realFiles, trace != nullptr ? trace : "");
  platform::LinuxRegistryWriter registry(environment.err);
  // The drives are listed from sysfs, which always works where the pass-through does; this
  // system's device tree offers no setup API, so start-up notes "DEVMGR=0" and goes on.
  const std::unique_ptr<platform::DeviceTree> deviceTree = platform::CreateSystemDeviceTree();
  ConsoleUi ui(environment.in, environment.out, environment.err, environment.terminal);
  // The port-I/O path reaches the drives' registers with iopl (root only); this system has no
  // flash chip driver for the kernel-driver path.
  lowlevel::LowLevelSeams lowLevel;
  lowLevel.openPortLibrary = [](std::string& error) { return platform::OpenSystemPortIo(error); };
  // Its drives are taken from the kernel controller by controller, only where that is safe.
  std::ostream& notices = environment.err;
  lowLevel.openCdromDevices =
      [&notices](std::string& problem) -> std::unique_ptr<platform::CdromDevices> {
    return LinuxPortDevices::Open("/sys", "/proc", platform::SystemLinuxDeviceIo("/proc"), notices,
                                  problem);
  };
  SessionRecording recording(RecordFile(arguments, environment.record), environment.recordEverything,
                             passThrough, platform::RealClock());
  app::Machine machine{platform::RealClock(), system,    files, registry,
                       platform::SystemSingleInstance(), recording.PassThrough(),
                       *deviceTree, ui, "", &lowLevel};
  const int exitCode = RunWindow(machine, ui, package, arguments, environment.out, environment.err);
  SaveRecording(recording, "recorded on this machine", environment.err);
  return exitCode;
#endif
}

}  // namespace

int CheckRealMachine(const std::optional<std::vector<std::string>>& roots, bool administrator,
                     std::ostream& err, bool portIoPackage) {
  if (!roots) {
    err << "zerdix: cannot list the CD/DVD drives of this system (/sys/class/block cannot be "
           "read).\n";
    return kNoDriveAccessExitCode;
  }
  if (roots->empty() && !(administrator && portIoPackage)) {
    err << "zerdix: no CD/DVD drive found on this system (no /sys/class/block/sr* and no CD/DVD "
           "device in /sys/class/scsi_generic).\n";
    return kNoDriveAccessExitCode;
  }
  if (roots->empty()) {
    // With no ATA driver loaded the kernel lists no drive, yet the port-I/O path can reach one
    // through its registers: start-up looks on.
    err << "zerdix: no CD/DVD drive found in sysfs (no /sys/class/block/sr* and no CD/DVD "
           "device in /sys/class/scsi_generic); only the port-I/O path can look further.\n";
    return 0;
  }
  if (!administrator) {
    err << "zerdix: root rights are needed to send commands to the drives; run zerdix as root "
           "(for example with sudo).\n";
    return kNoRightsExitCode;
  }
  return 0;
}

int RunConsoleProgram(std::span<const std::string> arguments, app::Package& package,
                      const ProgramEnvironment& environment) {
  if (environment.simulation.empty()) return RunOnThisSystem(arguments, package, environment);
  sim::MachineScenario scenario;
  std::string error;
  if (!sim::LoadMachineScenarioFile(environment.simulation, scenario, error)) {
    environment.err << "zerdix: " << error << "\n";
    return EndBeforeWindow(kNoDriveAccessExitCode, arguments, package, environment.simulation,
                           environment.err);
  }

  sim::SimMachine pc(scenario);
  ConsoleUi ui(environment.in, environment.out, environment.err, environment.terminal);
  SessionRecording recording(RecordFile(arguments, environment.record), environment.recordEverything,
                             pc.passThrough, pc.clock);
  app::Machine machine{pc.clock,       pc.system,     pc.files,
                       pc.registry,    pc.Instances(), recording.PassThrough(),
                       pc.deviceTree,  ui,            scenario.name,
                       &pc.lowLevel};
  int exitCode = RunWindow(machine, ui, package, arguments, environment.out, environment.err);
  SaveRecording(recording, "recorded on " + scenario.name, environment.err);
  // A replayed drive that was sent something its recording does not hold fails the run, whatever
  // the program made of the answers.
  const std::vector<std::string> replayFailures = pc.passThrough.ReplayFailures(true);
  for (const std::string& failure : replayFailures) environment.err << "zerdix: " << failure << "\n";
  if (!replayFailures.empty()) exitCode = app::kExitFailed;
  if (!environment.simulationState.empty() &&
      !WriteSimulationState(environment.simulationState, pc, exitCode)) {
    environment.err << "zerdix: cannot write the simulation state to \""
                    << environment.simulationState << "\"\n";
  }
  return exitCode;
}

int ProcessStatus(int exitCode, bool eightBitStatus, std::ostream& out) {
  if (!eightBitStatus) return exitCode;
  const int status = app::EightBitStatus(exitCode);
  if (status != exitCode) out << "zerdix: exit code " << exitCode << " (process status " << status << ")\n";
  return status;
}

}  // namespace zerdix::frontends
