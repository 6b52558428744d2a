// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ServiceControl.h"
#include "sim/SimFileSystem.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// The simulated service control manager. A driver service starts only when its binary is a file
// of the simulated PC (binary paths are taken relative to the Windows folder, compared without
// regard to case, as the system does).
class SimServiceControl final : public ServiceControl {
 public:
  struct Service {
    DriverServiceSpec serviceSpec;
    bool running = false;
  };

  SimServiceControl(SimFileSystem& files, std::string windowsFolder)
      : files_(files), windowsFolder_(std::move(windowsFolder)) {}

  bool OpenManager() override { return managerWorks; }
  ServiceCreateResult Create(const DriverServiceSpec& serviceSpec) override;
  bool Stop(const std::string& name) override;
  bool Delete(const std::string& name) override;
  bool Start(const std::string& name) override;

  [[nodiscard]] bool IsRunning(const std::string& name) const;
  [[nodiscard]] const std::map<std::string, Service>& services() const { return services_; }
  // Every call in order ("create MTK", "stop MTK", ...).
  [[nodiscard]] const std::vector<std::string>& calls() const { return calls_; }

  bool managerWorks = true;

 private:
  SimFileSystem& files_;
  std::string windowsFolder_;
  std::map<std::string, Service> services_;
  std::vector<std::string> calls_;
};

}  // namespace zerdix::sim
