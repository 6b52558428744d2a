// SPDX-License-Identifier: MIT
#pragma once

// The kernel-driver path's seams bound to the system: the driver device through CreateFileA and
// DeviceIoControl, the service control manager, and the folders and attributes of driver files.

#include <string>

#include "platform/DriverHost.h"
#include "platform/KernelDriver.h"
#include "platform/ServiceControl.h"

namespace zerdix::platform {

// Why this build cannot use the flash chip driver, or empty when it can. The driver is a 32-bit
// kernel driver: 64-bit Windows loads no 32-bit driver, so the 64-bit program refuses the path
// and names the program that can run it.
[[nodiscard]] std::string KernelDriverRefusal();

class Win32KernelDriverChannel final : public KernelDriverChannel {
 public:
  KernelDriverOpenResult Open(const std::string& deviceName, DriverAccess access) override;
};

class Win32ServiceControl final : public ServiceControl {
 public:
  bool OpenManager() override;
  ServiceCreateResult Create(const DriverServiceSpec& serviceSpec) override;
  bool Stop(const std::string& name) override;
  bool Delete(const std::string& name) override;
  bool Start(const std::string& name) override;
};

class Win32DriverHost final : public DriverHost {
 public:
  std::optional<std::string> TempFolder() override;
  std::optional<std::string> WindowsFolder() override;
  std::string SystemFolder() override;
  bool ClearReadOnly(const std::string& path) override;
  void WriteStandardOutput(std::string_view text) override;
};

}  // namespace zerdix::platform
