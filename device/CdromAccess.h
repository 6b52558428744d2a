// SPDX-License-Identifier: MIT
#pragma once

namespace zerdix::device {

// What a low-level flash path needs of the device manager while it drives a drive's IDE
// registers itself: taking the CD-ROMs away from the system's CD-ROM driver, and giving them back.
// The kernel-driver path stops and starts the CD-ROM devices; the port-I/O path removes them and
// has the IDE and SCSI controllers enumerated again. Each operation returns true when every
// device it touched did what was asked.
class CdromAccess {
 public:
  virtual ~CdromAccess() = default;
  [[nodiscard]] virtual bool StopCdromDevices() = 0;
  [[nodiscard]] virtual bool StartCdromDevices() = 0;
  [[nodiscard]] virtual bool RemoveCdromDevices() = 0;
  [[nodiscard]] virtual bool ReenumerateControllers() = 0;
  // Enumerates the whole device tree again.
  [[nodiscard]] virtual bool RescanDevices() = 0;
};

// How the CD-ROMs are taken away and given back.
enum class CdromHandOver {
  kStopStart,          // stop the CD-ROM devices; start them again
  // Remove the CD-ROM devices; enumerate the controllers again, then the whole tree (a CD-ROM on
  // another bus, USB for one, does not come back with the IDE and SCSI controllers).
  kRemoveReenumerate,
};

// Takes the CD-ROMs away from the system for as long as it lives and gives them back on every way
// out of the scope that holds it: normal end, early return, or an exception. Giving back is tried
// even when taking away failed halfway, since some devices may already be gone.
class CdromsTakenAway {
 public:
  CdromsTakenAway(CdromAccess& access, CdromHandOver how);
  ~CdromsTakenAway();
  CdromsTakenAway(const CdromsTakenAway&) = delete;
  CdromsTakenAway& operator=(const CdromsTakenAway&) = delete;

  // Whether taking away succeeded.
  [[nodiscard]] bool TakenAway() const { return takenAway_; }
  // Gives the CD-ROMs back now (once; later calls and the destructor do nothing) and returns
  // whether that succeeded.
  bool GiveBack();

 private:
  CdromAccess& access_;
  CdromHandOver how_;
  bool takenAway_ = false;
  bool givenBack_ = false;
  bool giveBackResult_ = false;
};

}  // namespace zerdix::device
