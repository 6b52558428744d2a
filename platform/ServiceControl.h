// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace zerdix::platform {

// What a kernel-driver service is registered with.
struct DriverServiceSpec {
  std::string name;
  std::string displayName;
  std::uint32_t serviceType = 1;   // 1 kernel driver, 2 file-system driver
  std::uint32_t startType = 3;     // 3 demand start
  std::uint32_t errorControl = 0;  // 0 ignore
  std::string binaryPath;          // relative to the system root, e.g. "System32\\Drivers\\x.sys"
};

enum class ServiceCreateResult : std::uint8_t { kCreated, kAlreadyExists, kFailed };

// The service control manager: the few operations that register, start, stop and remove a driver
// service. Each operation opens and closes its own handles; false means the system refused.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // Opens the manager with all access (a probe: false when the caller may not manage services).
  [[nodiscard]] virtual bool OpenManager() = 0;
  [[nodiscard]] virtual ServiceCreateResult Create(const DriverServiceSpec& serviceSpec) = 0;
  virtual bool Stop(const std::string& name) = 0;
  virtual bool Delete(const std::string& name) = 0;
  // Starts the service without arguments.
  virtual bool Start(const std::string& name) = 0;
};

}  // namespace zerdix::platform
