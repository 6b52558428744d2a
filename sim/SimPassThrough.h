// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ScsiPassThrough.h"
#include "sim/EmulatedDrive.h"
#include "sim/FaultPlan.h"
#include "sim/FaultyTarget.h"
#include "sim/ReplayTarget.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// What a command to a drive that has left the system gets (ERROR_DEVICE_NOT_CONNECTED).
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;

// How the simulated system lists one drive.
struct SimDriveSetup {
  enum class AddressMode : std::uint8_t {
    kFound,       // the address query answers `address`
    kQueryFails,  // the drive opens but the address query fails
    kNoDrive,     // the drive letter cannot be opened
  };

  std::string root = "D:\\";
  std::string devicePath;  // a further path that opens the drive (empty: none)
  AddressMode addressMode = AddressMode::kFound;
  ScsiAddress address{1, 0, 0, 0};
  std::uint32_t busType = 3;  // ATAPI; 7 is USB
  bool storageQueryFails = false;
  int openFailures = 0;               // the next this many opens fail
  std::int64_t commandLatencyUs = 0;  // virtual time each command takes
};

// The simulated system's SCSI pass-through: a list of emulated drives, each behind its own fault
// plan, reachable by root or device path. The system-level checks (buffer and length, direction
// code) are made here; everything else is the drive's business. A drive opens exclusively, as a
// CD/DVD device node does on Linux: while one handle to it is open, a further open is refused with
// kErrorBusy, by root or by device path alike, whoever asks.
class SimPassThrough final : public ScsiPassThrough {
 public:
  explicit SimPassThrough(Clock& clock) : clock_(clock) {}

  // Adds a drive; the reference stays valid for the pass-through's lifetime.
  EmulatedDrive& AddDrive(const SimDriveSetup& setup, EmulatedDriveConfig config,
                          std::vector<FaultRule> faults = {});

  [[nodiscard]] std::size_t DriveCount() const { return slots_.size(); }
  [[nodiscard]] EmulatedDrive& Drive(std::size_t index) { return slots_.at(index)->drive; }
  [[nodiscard]] FaultPlan& Faults(std::size_t index) { return slots_.at(index)->faults; }
  [[nodiscard]] SimDriveSetup& Setup(std::size_t index) { return slots_.at(index)->setup; }
  // Opens that reached a drive (successful or not), per drive.
  [[nodiscard]] int OpenCount(std::size_t index) const { return slots_.at(index)->opens; }
  // Handles to the drive open now (0 or 1), and the opens refused because one was.
  [[nodiscard]] int OpenHandles(std::size_t index) const { return slots_.at(index)->handles; }
  [[nodiscard]] int BusyRefusals(std::size_t index) const { return slots_.at(index)->busyRefusals; }
  // Another program holds the drive open exclusively (or not any more): every open is refused.
  void SetHeldElsewhere(std::size_t index, bool held) { slots_.at(index)->heldElsewhere = held; }
  // A drive the system has let go of (its device removed or stopped) is not listed, does not
  // open, and commands on handles opened before fail with kErrorDeviceNotConnected.
  // A handle of a drive that left the system no longer holds it: the device node that comes back
  // is a new one, which opens even while the old handle lives on.
  void SetAttached(std::size_t index, bool attached);
  [[nodiscard]] bool Attached(std::size_t index) const { return slots_.at(index)->attached; }

  // The drive at `index` answers from a recording instead of its emulation (ReplayTarget).
  void Replay(std::size_t index, std::vector<RecordedCommand> commands);
  // Why the replays of the drives failed, one line per drive that did: the first command that
  // differs from the recording, or (once the program is done: `finished`) recorded commands that
  // never came. Empty while every replay agrees.
  [[nodiscard]] std::vector<std::string> ReplayFailures(bool finished) const;

  // The system cannot list its drives at all.
  bool listingFails = false;
  // The fault of some 32-bit systems on 64-bit Windows: a command without data is reported done
  // but never reaches the drive.
  bool dropsNoDataCommands = false;

  std::optional<std::vector<std::string>> ListCdromRoots() override;
  AddressResult QueryScsiAddress(const std::string& root) override;
  OpenResult OpenRoot(const std::string& root) override;
  OpenResult OpenPath(const std::string& path) override;
  bool QueryStorageDescriptor(const std::string& root,
                              std::span<std::uint8_t, kStorageDescriptorBytes> buffer) override;

 private:
  struct Slot {
    Slot(const SimDriveSetup& driveSetup, EmulatedDriveConfig config, std::vector<FaultRule> rules,
         Clock& clock)
        : setup(driveSetup),
          drive(std::move(config), clock),
          faults(std::move(rules)),
          target(drive, faults, clock) {}
    SimDriveSetup setup;
    EmulatedDrive drive;
    FaultPlan faults;
    FaultyTarget target;
    std::unique_ptr<ReplayTarget> replay;  // set: the drive answers from its recording
    std::mutex mutex;
    // Opens and handles are counted under the pass-through's open lock: workers reopen their
    // drive on their own threads.
    int opens = 0;
    int handles = 0;
    int busyRefusals = 0;
    int generation = 0;  // moves on each time the drive leaves the system
    std::atomic<bool> heldElsewhere{false};
    std::atomic<bool> attached{true};
  };
  class Handle;

  [[nodiscard]] Slot* FindRoot(const std::string& root);
  OpenResult Open(Slot* slot);
  ScsiOutcome Execute(Slot& slot, const ScsiRequest& request);

  Clock& clock_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::mutex openMutex_;
};

}  // namespace zerdix::sim
