// SPDX-License-Identifier: MIT
#pragma once

namespace zerdix::platform {

// Stopping and restarting the system's CD-ROM devices, so that no other driver touches an IDE
// channel while its drive's flash chip is programmed. The device manager provides it on the NT
// family.
class CdromControl {
 public:
  virtual ~CdromControl() = default;
  // True when the device-tree functions stop and start need are there.
  [[nodiscard]] virtual bool Available() = 0;
  // True when every CD-ROM device changed state without asking for a restart.
  virtual bool StopCdroms() = 0;
  virtual bool StartCdroms() = 0;
};

// Keeps the CD-ROM devices stopped for its lifetime: whatever way the scope is left (a result, an
// early return, an exception), the devices are started again, once.
class CdromsStopped {
 public:
  explicit CdromsStopped(CdromControl& control)
      : control_(&control), stopped_(control.StopCdroms()) {}
  CdromsStopped(const CdromsStopped&) = delete;
  CdromsStopped& operator=(const CdromsStopped&) = delete;
  ~CdromsStopped() { Restart(); }

  // Whether every CD-ROM device stopped; when not, the drives must not be touched.
  [[nodiscard]] bool Stopped() const { return stopped_; }

  // Starts the devices now (the normal end); the destructor then does nothing.
  void Restart() {
    if (control_ == nullptr) return;
    CdromControl* control = control_;
    control_ = nullptr;
    control->StartCdroms();
  }

 private:
  CdromControl* control_;
  bool stopped_;
};

}  // namespace zerdix::platform
