// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lowlevel/MtkDriver.h"
#include "lowlevel/NtPort.h"
#include "lowlevel/PortLibraryInstall.h"
#include "platform/CdromDevices.h"
#include "platform/DriverHost.h"
#include "platform/KernelDriver.h"
#include "platform/ServiceControl.h"

namespace zerdix::lowlevel {

// What a machine offers the two low-level flash paths beyond the seams every run has. A machine
// without one of them leaves it empty or null, and a package that asks for that path then ends in
// the device failure of start-up.
struct LowLevelSeams {
  // The port library (port-I/O path): installed from the files the package carries where the
  // system needs it installed (Windows), else opened as the system offers it. The installer is
  // taken when both are set.
  std::function<std::unique_ptr<platform::PortIo>(const PortLibraryFiles& carried,
                                                  std::string& error)>
      installPortLibrary;
  PortLibraryOpener openPortLibrary;
  // The system's own CD-ROM devices for that path, where the program's device manager cannot
  // serve it (Linux): null, with the reason in `problem`, when the drives cannot be released.
  std::function<std::unique_ptr<platform::CdromDevices>(std::string& problem)> openCdromDevices;
  // The flash chip driver, the service manager that starts it and the folders its files go to
  // (kernel-driver path). The driver files themselves come from the package.
  platform::KernelDriverChannel* driverChannel = nullptr;
  platform::ServiceControl* services = nullptr;
  platform::DriverHost* driverHost = nullptr;
  // Set when this build cannot use the kernel-driver path at all, with the reason (the 64-bit
  // Windows program: the flash chip driver is a 32-bit driver). The path then does not open.
  std::string kernelDriverRefusal;
};

}  // namespace zerdix::lowlevel
