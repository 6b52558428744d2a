// SPDX-License-Identifier: MIT
#include "frontends/console/ConsoleProgram.h"

#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/Package.h"
#include "app/RunOptions.h"
#include "app/RunResult.h"
#include "frontends/common/MachineAssembly.h"
#include "frontends/console/ConsoleUi.h"
#include "frontends/common/SessionRecording.h"
#include "platform/FileSystem.h"

namespace zerdix::frontends {

namespace {

void SayResultFileFailure(const std::string& path, std::ostream& err) {
  err << "zerdix: the result file \"" << path << "\" could not be written\n";
}

// One run of the main window on `machine`, with its drives' commands recorded as `recording`
// asks, saved under `recordingName`; returns its exit code.
int RunConsoleWindow(app::Machine& machine, app::Package& package,
                     std::span<const std::string> arguments, const SessionRecording& recording,
                     const std::string& recordingName, std::ostream& out, std::ostream& err) {
  const WindowRun run = RunWindow(machine, package, arguments);
  // An inventory run's account: what an update would do to each drive, and how long it would take.
  for (const std::string& line : run.planLines) out << line << "\n";
  if (!run.resultFileFailure.empty()) SayResultFileFailure(run.resultFileFailure, err);
  std::string problem;
  if (!recording.Save(recordingName, problem)) err << "zerdix: " << problem << "\n";
  return run.exitCode;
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
  const std::unique_ptr<RealMachine> real = RealMachine::Open(environment.err);
  // A package for the port-I/O path reaches its drives through their registers, also where the
  // system lists none.
  app::RunOptions packageOptions;
  app::PackageStatus packageStatus;
  const bool portIoPackage = package.ReadHeader(packageOptions, packageStatus) &&
                             packageOptions.usePortIoPath && !packageOptions.useKernelDriverPath;
  const bool mayCommand = real->MayCommandDrives();
  const auto roots = real->ListDrives();
  if (const int stop = CheckRealMachine(roots, mayCommand, environment.err, portIoPackage)) {
    // An inventory run answers with its own codes: no drive here, or the update cannot run here.
    if (app::CheckSwitchGiven(arguments)) {
      return EndBeforeWindow(roots && roots->empty() ? app::kCheckNoDrive : app::kCheckCannotRun,
                             arguments, package, "", environment.err);
    }
    return EndBeforeWindow(stop, arguments, package, "", environment.err);
  }
  ConsoleUi ui(environment.in, environment.out, environment.err, environment.terminal);
  SessionRecording recording(RecordFile(arguments, environment.record),
                             environment.recordEverything);
  app::Machine machine = real->MachineWith(ui, recording);
  return RunConsoleWindow(machine, package, arguments, recording, "recorded on this machine",
                          environment.out, environment.err);
}

}  // namespace

int CheckRealMachine(const std::optional<std::vector<std::string>>& roots, bool administrator,
                     std::ostream& err, bool portIoPackage) {
  const DriveListingTexts& texts = RealMachine::ListingTexts();
  if (!roots) {
    err << "zerdix: cannot list the CD/DVD drives of this system (" << texts.cannotList << ").\n";
    return kNoDriveAccessExitCode;
  }
  if (roots->empty() && !(administrator && portIoPackage)) {
    err << "zerdix: no CD/DVD drive found on this system (" << texts.noDrive << ").\n";
    return kNoDriveAccessExitCode;
  }
  if (roots->empty()) {
    // With no ATA driver loaded the system lists no drive, yet the port-I/O path can reach one
    // through its registers: start-up looks on.
    err << "zerdix: no CD/DVD drive found in " << texts.listingName << " (" << texts.noDrive
        << "); only the port-I/O path can look further.\n";
    return 0;
  }
  if (!administrator) {
    err << "zerdix: " << texts.needRights << ".\n";
    return kNoRightsExitCode;
  }
  return 0;
}

int RunConsoleProgram(std::span<const std::string> arguments, app::Package& package,
                      const ProgramEnvironment& environment) {
  if (environment.simulation.empty()) return RunOnThisSystem(arguments, package, environment);
  std::string error;
  const std::unique_ptr<SimulatedMachine> pc = SimulatedMachine::Load(environment.simulation, error);
  if (!pc) {
    environment.err << "zerdix: " << error << "\n";
    return EndBeforeWindow(kNoDriveAccessExitCode, arguments, package, environment.simulation,
                           environment.err);
  }
  ConsoleUi ui(environment.in, environment.out, environment.err, environment.terminal);
  SessionRecording recording(RecordFile(arguments, environment.record),
                             environment.recordEverything);
  app::Machine machine = pc->MachineWith(ui, recording);
  int exitCode = RunConsoleWindow(machine, package, arguments, recording,
                                  "recorded on " + pc->Name(), environment.out, environment.err);
  // A replayed drive that was sent something its recording does not hold fails the run, whatever
  // the program made of the answers.
  const std::vector<std::string> replayFailures = pc->ReplayFailures();
  for (const std::string& failure : replayFailures) environment.err << "zerdix: " << failure << "\n";
  if (!replayFailures.empty()) exitCode = app::kExitFailed;
  if (!environment.simulationState.empty() &&
      !pc->WriteState(environment.simulationState, exitCode)) {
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
