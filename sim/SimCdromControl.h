// SPDX-License-Identifier: MIT
#pragma once

#include "platform/CdromControl.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// The simulated PC's CD-ROM devices as one switch, with counts a test can check.
class SimCdromControl final : public CdromControl {
 public:
  bool Available() override { return available; }
  bool StopCdroms() override {
    ++stops;
    stopped = true;  // with `stopFails` some of them stopped, not all
    return !stopFails;
  }
  bool StartCdroms() override {
    ++starts;
    stopped = false;
    return true;
  }

  bool available = true;
  bool stopFails = false;  // a CD-ROM device does not stop
  bool stopped = false;
  int stops = 0;
  int starts = 0;
};

}  // namespace zerdix::sim
