// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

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

  // One record per drive of the simulated device tree, named "IDE\\CDROM\\<n>".
  void SetRecords(int records) { records_ = records; }
  int RecordCount() const override { return records_; }
  std::string FirstNodeInstanceId(int record) const override {
    return "IDE\\CDROM\\" + std::to_string(record);
  }
  void RemoveDeviceById(const std::string& instanceId) override { removed_.push_back(instanceId); }
  void RescanDevices() override { ++rescans_; }
  [[nodiscard]] const std::vector<std::string>& Removed() const { return removed_; }
  [[nodiscard]] int Rescans() const { return rescans_; }

 private:
  bool succeeds_;
  int enumerations_ = 0;
  int records_ = 0;
  std::vector<std::string> removed_;
  int rescans_ = 0;
};

}  // namespace zerdix::app
