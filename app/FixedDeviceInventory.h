// SPDX-License-Identifier: MIT
#pragma once

#include "app/DeviceInventory.h"

namespace zerdix::app {

// A device inventory whose listing has a fixed outcome: the simulated PC's device tree (it lists
// the emulated drives, so the listing succeeds unless a scenario says it fails).
class FixedDeviceInventory final : public DeviceInventory {
 public:
  explicit FixedDeviceInventory(bool succeeds) : succeeds_(succeeds) {}
  bool EnumerateOpticalDrives() override {
    ++enumerations_;
    return succeeds_;
  }
  [[nodiscard]] int Enumerations() const { return enumerations_; }

 private:
  bool succeeds_;
  int enumerations_ = 0;
};

}  // namespace zerdix::app
