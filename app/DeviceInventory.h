// SPDX-License-Identifier: MIT
#pragma once

#include <string>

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

  // After an update: the records the listing made, the instance id of a record's first device node
  // (the drive's parent), removing that device, and re-detecting the whole device tree. Results
  // are not used by the program. Without a device manager there are no records and nothing to do.
  [[nodiscard]] virtual int RecordCount() const { return 0; }
  [[nodiscard]] virtual std::string FirstNodeInstanceId(int /*record*/) const { return {}; }
  virtual void RemoveDeviceById(const std::string& /*instanceId*/) {}
  virtual void RescanDevices() {}
};

}  // namespace zerdix::app
