// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "lowlevel/MtkDriver.h"
#include "sim/EmulatedKernelDriver.h"
#include "sim/KernelDriverScenario.h"
#include "sim/SimCdromDevices.h"
#include "sim/SimDriverHost.h"
#include "sim/SimFileSystem.h"
#include "sim/SimPciBus.h"
#include "sim/SimServiceControl.h"
#include "sim/VirtualClock.h"

namespace zerdix::sim {

// Stand-ins for the two driver files a build carries (the real ones are outside components).
[[nodiscard]] const std::vector<std::uint8_t>& PlaceholderNtDriver();
[[nodiscard]] const std::vector<std::uint8_t>& PlaceholderVxdDriver();

// Everything the kernel-driver path touches on the simulated PC, wired together: files and
// folders, the service manager, the CD-ROM switch, the PCI bus and the emulated driver, which
// loads once its service runs (NT) or its VxD file is in the system folder (9x).
class KernelDriverMachine {
 public:
  // `sharedFiles`: the files of a larger simulated PC this one is part of; null for its own.
  KernelDriverMachine(const KernelDriverScenario& scenario, VirtualClock& virtualClock,
                      SimFileSystem* sharedFiles = nullptr);
  KernelDriverMachine(const KernelDriverMachine&) = delete;
  KernelDriverMachine& operator=(const KernelDriverMachine&) = delete;

  // The seams for an MtkDriver on this machine, with the placeholder driver files.
  [[nodiscard]] lowlevel::MtkEnvironment Environment();

  VirtualClock& clock;

 private:
  SimFileSystem ownFiles_;

 public:
  SimFileSystem& files;
  SimDriverHost host{files};
  SimServiceControl services;
  SimCdromDevices cdroms;
  SimPciBus pci;
  EmulatedKernelDriver driver;
  bool ntFamily;
};

}  // namespace zerdix::sim
