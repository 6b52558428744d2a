// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "platform/DeviceTree.h"

namespace zerdix::platform {

// One I/O port range a controller owns.
struct PortRange {
  std::uint16_t start = 0;
  std::uint32_t length = 0;
  friend bool operator==(const PortRange&, const PortRange&) = default;
};

// What a low-level flash path needs of the system's CD-ROM devices while it drives a drive's IDE
// registers itself: taking them away from the system's CD-ROM driver and giving them back, and the
// port ranges of the disk controllers. The kernel-driver path stops and starts the CD-ROM devices;
// the port-I/O path removes them and has the IDE and SCSI controllers enumerated again. The device
// manager implements it on the NT family; the simulated PC has its own. Each operation returns
// true when every device it touched did what was asked.
class CdromDevices {
 public:
  virtual ~CdromDevices() = default;
  // True when the device-tree functions the operations need are there.
  [[nodiscard]] virtual bool Available() = 0;
  [[nodiscard]] virtual bool StopCdromDevices() = 0;
  [[nodiscard]] virtual bool StartCdromDevices() = 0;
  [[nodiscard]] virtual bool RemoveCdromDevices() = 0;
  // Enumerates the IDE and SCSI controllers again.
  [[nodiscard]] virtual bool ReenumerateControllers() = 0;
  // Enumerates the whole device tree again.
  [[nodiscard]] virtual bool RescanDevices() = 0;
  // The controllers of a setup class (kHdcSetupClass, kScsiAdapterSetupClass), each with its I/O
  // port ranges in the order the system lists them.
  [[nodiscard]] virtual std::vector<std::vector<PortRange>> ControllerPortRanges(
      const Guid& setupClass) = 0;
  // Whether the channel whose task-file registers start at `base` is free of every system driver,
  // so that its registers may be touched. A system that cannot tell answers true.
  [[nodiscard]] virtual bool MayTouchChannel(std::uint16_t base) {
    static_cast<void>(base);
    return true;
  }
};

// How the CD-ROMs are taken away and given back.
enum class CdromHandOver : std::uint8_t {
  kStopStart,  // stop the CD-ROM devices; start them again
  // Remove the CD-ROM devices; enumerate the controllers again, then the whole tree (a CD-ROM on
  // another bus, USB for one, does not come back with the IDE and SCSI controllers).
  kRemoveReenumerate,
};

// Takes the CD-ROMs away from the system for as long as it lives and gives them back on every way
// out of the scope that holds it: normal end, early return, or an exception. Giving back is tried
// even when taking away failed halfway, since some devices may already be gone.
class CdromsTakenAway {
 public:
  CdromsTakenAway(CdromDevices& devices, CdromHandOver how);
  ~CdromsTakenAway();
  CdromsTakenAway(const CdromsTakenAway&) = delete;
  CdromsTakenAway& operator=(const CdromsTakenAway&) = delete;

  // Whether taking away succeeded: false when the stop or any one removal failed, and then no
  // drive may be touched.
  [[nodiscard]] bool TakenAway() const { return takenAway_; }
  // Gives the CD-ROMs back now (once; later calls and the destructor do nothing) and returns
  // whether that succeeded.
  bool GiveBack();

 private:
  CdromDevices& devices_;
  CdromHandOver how_;
  bool takenAway_ = false;
  bool givenBack_ = false;
  bool giveBackResult_ = false;
};

}  // namespace zerdix::platform
