// SPDX-License-Identifier: MIT
#pragma once

namespace zerdix::app {

// What start-up asks of the device manager (TDevMgr): to list the machine's optical drives in the
// device tree. The device manager itself comes with its own work; until then the machine provides
// this much.
class DeviceInventory {
 public:
  virtual ~DeviceInventory() = default;
  // 1 when the optical drives of the device tree were listed; 0 when the device manager could not
  // be created or the listing failed.
  [[nodiscard]] virtual bool EnumerateOpticalDrives() = 0;
};

}  // namespace zerdix::app
