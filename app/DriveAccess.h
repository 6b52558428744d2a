// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DriveMatcher.h"
#include "app/Machine.h"
#include "app/Package.h"
#include "app/RunOptions.h"
#include "data/DriveEntry.h"
#include "device/TDevMgr.h"

namespace zerdix::app {

class CommandPathAccess;
class LowLevelPath;

// What a drive access is made from: the machine, the package and its options, the device manager
// and the run log.
struct DriveAccessEnvironment {
  Machine& machine;
  const Package& package;
  const RunOptions& options;
  device::TDevMgr* devMgr;  // null when start-up could not create it
  bool ntFamily;
  // Lines for the run log (the port-I/O backup and its digest).
  std::function<void(std::string_view)> log;
};

// The drive a session worked on, as the post-update removal finds it again: by its identity in
// the device manager's inventory, or by its pass-through root where there is no device tree.
// Both are empty when the drive's entry is gone.
struct ReleasedDrive {
  std::optional<device::DriveIdentity> identity;
  std::string root;
};
struct DriveUpdate;

// The steps of the update session that differ between the paths. The drive-access object of the
// run calls the one for its own path, so the session never asks which path is in use.
class PathSteps {
 public:
  // The automatic choice (silent runs); false when the session ends there.
  [[nodiscard]] virtual bool ChooseAutomatically(CommandPathAccess& access) = 0;
  [[nodiscard]] virtual bool ChooseAutomatically(LowLevelPath& access) = 0;
  // Drive `id`, chosen in the window, becomes the session's drive.
  virtual void TakeChosenDrive(CommandPathAccess& access, int id) = 0;
  virtual void TakeChosenDrive(LowLevelPath& access, int id) = 0;
  // D and E for one chosen drive: false when the session stops.
  [[nodiscard]] virtual bool PrepareDrive(CommandPathAccess& access, DriveUpdate& update) = 0;
  [[nodiscard]] virtual bool PrepareDrive(LowLevelPath& access, DriveUpdate& update) = 0;

 protected:
  ~PathSteps() = default;
};

// The drives of the run as the main window and the update session reach them, on whichever path
// the package asks for: the command path (drive commands through the pass-through, matched by
// DriveMatcher) or a low-level path (the kernel driver or the port-I/O engine). Drives are named by
// an id: the drive table's index on the command path, the slot or device-table index on the
// low-level paths. CreateDriveAccess (DriveAccessFactory.h) is the only place that looks at which
// path the options ask for.
class DriveAccess {
 public:
  virtual ~DriveAccess() = default;

  // The error code start-up's administrator check starts from.
  [[nodiscard]] virtual std::uint32_t LastError() const = 0;
  // The drives found, by id, in the path's order (entries of absent drives may be null).
  [[nodiscard]] virtual std::vector<int> DriveIds() const = 0;
  [[nodiscard]] virtual int FoundCount() const = 0;
  // The entry of drive `id`; null when the path has no drive there.
  [[nodiscard]] virtual data::DriveEntry* Entry(int id) = 0;
  // Matches every drive against the package and lists them (the drive list of start-up).
  [[nodiscard]] virtual DriveList FillDriveList(DriveListFormat format) = 0;
  // The window's choice of drive `id`: the command path opens it again and re-checks its model
  // rules, a low-level path makes it the engine's current drive. Its entry, or null.
  virtual data::DriveEntry* Choose(int id) = 0;
  // The path's name as the result file gives it: "command", "port-io" or "kernel-driver".
  [[nodiscard]] virtual std::string_view PathName() const = 0;
  // Whether the drive's revision is read in its extended form when the options ask for long
  // revisions (the window then does not set it beside the package's short one).
  [[nodiscard]] virtual bool ReadsExtendedRevisions() const = 0;
  // After a session: the drives identified again, every one with `all`, else drive `selectedId`
  // (none: no row is selected).
  virtual void Redetect(bool all, std::optional<int> selectedId) = 0;
  // Closes the drive the session worked on so the system can see it again, and says which drive
  // that was; nothing when the path keeps no such drive.
  [[nodiscard]] virtual std::optional<ReleasedDrive> ReleaseCurrentDrive() = 0;

  // The session's progress bar's full scale, and whether the session moves it by its own 100 ms
  // timer (else the engine reports percentages).
  [[nodiscard]] virtual int ProgressMaximum() const = 0;
  [[nodiscard]] virtual bool ProgressByTimer() const = 0;
  // The line of failed drive `id` in the failure message's list (empty when its entry is gone);
  // nothing when the path reports a failed drive by its engine's result code instead.
  [[nodiscard]] virtual std::optional<std::string> FailureListLine(int id) = 0;

  // The session's steps for this path (see PathSteps).
  [[nodiscard]] virtual bool ChooseAutomatically(PathSteps& steps) = 0;
  virtual void TakeChosenDrive(PathSteps& steps, int id) = 0;
  [[nodiscard]] virtual bool PrepareDrive(PathSteps& steps, DriveUpdate& update) = 0;
};

}  // namespace zerdix::app
