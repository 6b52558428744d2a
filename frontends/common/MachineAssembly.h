// SPDX-License-Identifier: MIT
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/Machine.h"
#include "app/Package.h"
#include "frontends/common/SessionRecording.h"
#include "platform/Ui.h"

// The machine a front-end's run works on, assembled once for every front-end: the simulated PC a
// scenario describes, or this system with its real drives (the system's own file, chosen by the
// build). A front-end brings its user interface and runs the main window on the machine.
namespace zerdix::frontends {

// How one run of the main window ended.
struct WindowRun {
  int exitCode = 0;
  // The result file the run was asked for and could not write; empty when there was none or it
  // was written.
  std::string resultFileFailure;
  // An inventory run's account: what an update would do to each drive, and how long it would take.
  std::vector<std::string> planLines;
};

// One run of the main window on `machine`: start-up, the user interface's message loop,
// destruction.
[[nodiscard]] WindowRun RunWindow(app::Machine& machine, app::Package& package,
                                  std::span<const std::string> arguments);

// The simulated PC of a scenario file, with the machine the application works on.
class SimulatedMachine {
 public:
  // Null, with the reason in `error`, when the scenario cannot be read.
  [[nodiscard]] static std::unique_ptr<SimulatedMachine> Load(const std::string& scenarioPath,
                                                              std::string& error);
  ~SimulatedMachine();
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // The machine the application works on, with `ui` as its user interface; its drives are
  // reached through `recording`.
  [[nodiscard]] app::Machine MachineWith(platform::Ui& ui, SessionRecording& recording);
  // The scenario's name.
  [[nodiscard]] const std::string& Name() const;
  // What the replayed drives were sent that their recordings do not hold, and recorded commands
  // that never came; empty when every replay went as recorded (or nothing was replayed).
  [[nodiscard]] std::vector<std::string> ReplayFailures() const;
  // Writes the simulated PC's final state to `path`; false when the file cannot be written.
  [[nodiscard]] bool WriteState(const std::string& path, int exitCode);

 private:
  struct Parts;
  explicit SimulatedMachine(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// The words a front-end uses to tell how this system lists its CD/DVD drives.
struct DriveListingTexts {
  std::string cannotList;   // why the listing failed, as "(... cannot be read)" says it
  std::string noDrive;      // where no drive was found, as "(no ...)" says it
  std::string listingName;  // the listing's short name ("sysfs")
  std::string needRights;   // what a user without the rights to command the drives should do
};

// This system with its real drives: the real implementation of every seam, the SCSI pass-through
// on its drives and the low-level paths' seams as far as the system offers them.
class RealMachine {
 public:
  // `notices`: where the system's own remarks go (the registry writer, the CD-ROM hand-over).
  [[nodiscard]] static std::unique_ptr<RealMachine> Open(std::ostream& notices);
  ~RealMachine();
  RealMachine(const RealMachine&) = delete;
  RealMachine& operator=(const RealMachine&) = delete;

  // The machine the application works on, with `ui` as its user interface; its drives are
  // reached through `recording`.
  [[nodiscard]] app::Machine MachineWith(platform::Ui& ui, SessionRecording& recording);
  // The system's listing of CD/DVD drives (nullopt when it cannot list them).
  [[nodiscard]] std::optional<std::vector<std::string>> ListDrives();
  // Whether the program may command the drives. Where the system leaves that to the start-up's
  // own administrator check, true.
  [[nodiscard]] bool MayCommandDrives();

  [[nodiscard]] static const DriveListingTexts& ListingTexts();

 private:
  struct Parts;
  explicit RealMachine(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace zerdix::frontends
