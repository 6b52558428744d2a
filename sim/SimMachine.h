// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/LowLevelSeams.h"
#include "platform/System.h"
#include "sim/DriveScenario.h"
#include "sim/KernelDriverMachine.h"
#include "sim/PortIoMachine.h"
#include "sim/SimDeviceTree.h"
#include "sim/SimFileSystem.h"
#include "sim/SimPassThrough.h"
#include "sim/SimRegistryWriter.h"
#include "sim/SimServiceControl.h"
#include "sim/SimSingleInstance.h"
#include "sim/SimSystem.h"
#include "sim/VirtualClock.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// A simulated PC as a scenario describes it: its drives and its operating system.
struct MachineScenario {
  struct RegistryValue {
    RegistryHive hive = RegistryHive::kLocalMachine;
    std::string key;
    std::string name;  // empty: the key only
    std::string text;
  };
  struct File {
    std::string path;  // as the program names it on the simulated PC
    std::vector<std::uint8_t> bytes;
  };

  std::string name;
  DriveScenario drives;
  OsVersion version{5, 1, 2600, OsVersion::kPlatformNt, "Service Pack 3", true, 3, 0x100, 1};
  Processor processor = Processor::kX86;
  bool wow64 = false;
  bool administrator = true;
  std::optional<PowerStatus> power = PowerStatus{};
  bool shutdownPrivilege = true;
  std::string programFolder = "C:\\Zerdix";
  std::string systemDirectory = "C:\\WINDOWS\\system32";
  std::string localDateTime = "2026-12-12 09:30:00";
  std::vector<RegistryValue> registry;
  std::vector<File> files;
  // The device manager finds no setup API or configuration manager.
  bool deviceManagerFails = false;
  // The device tree; none: DefaultDeviceTree of the drives.
  std::optional<SimDeviceTreeSetup> deviceTree;
  // The low-level paths' hardware: IDE channels reached by port I/O, or the flash chip driver.
  std::optional<PortIoScenario> portIo;
  std::optional<KernelDriverScenario> kernelDriver;
};

// Reads a whole scenario: the drives (DriveScenario's keys) and, at the top level,
//
//   "name": text, "comment": text,
//   "system": {"os": "xp" | "xp-home" | "server2003" | "vista" | "win7-x64" | "nt4" | "win98",
//              "administrator": true, "power": {"ac": true, "battery": "high" | "low" |
//              "critical" | "none"} | "unknown", "shutdownPrivilege": true,
//              "programFolder", "systemDirectory", "localTime": texts},
//   "registry": [{"hive": "HKLM" | "HKCU", "key": text, "values": {"name": "text"}}],
//   "files": {"C:\\path on the simulated PC": "file beside the scenario"},
//   "deviceManagerFails": false,
//   "deviceTree": {...} (see ReadDeviceTreeSetup; without it, or without its "nodes", a plain IDE
//       PC holds the drives, its transfer-mode values joined by the scenario's; the drives of
//       "portio" and "kernelDriver" on the legacy channels are CD-ROM devices of that PC too),
//   "portio": {...} (see ReadPortIoScenario), "kernelDriver": {...} (see ReadKernelDriverScenario)
//
// Files named under "files" are read relative to `folder`. False, with `error` telling where, on
// any mistake (unknown keys included).
[[nodiscard]] bool ReadMachineScenario(const nlohmann::json& scenario, const std::string& folder,
                                       MachineScenario& out, std::string& error);
[[nodiscard]] bool LoadMachineScenarioFile(const std::string& path, MachineScenario& out,
                                           std::string& error);

// The simulated PC assembled from a scenario: virtual time, the emulated drives on the
// pass-through, the operating system with its registry and files. Instance locks may be shared
// with other simulated programs of the same test.
class SimMachine {
 public:
  explicit SimMachine(const MachineScenario& scenario,
                      SimSingleInstance* sharedInstances = nullptr);
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  [[nodiscard]] const MachineScenario& Scenario() const { return scenario_; }
  [[nodiscard]] SimSingleInstance& Instances() { return *instances_; }

  VirtualClock clock;
  SimSystem system;
  SimFileSystem files;
  SimRegistryWriter registry{system};
  SimPassThrough passThrough{clock};
  SimDeviceTree deviceTree;
  // Built when the scenario describes them; `lowLevel` offers them to the program.
  std::unique_ptr<PortIoMachine> portIo;
  // The service manager the port library's driver is registered with.
  std::unique_ptr<SimServiceControl> portServices;
  std::unique_ptr<KernelDriverMachine> kernelDriver;
  lowlevel::LowLevelSeams lowLevel;

 private:
  MachineScenario scenario_;
  SimSingleInstance ownInstances_;
  SimSingleInstance* instances_;
};

// The token groups of a user with or without administrator rights.
[[nodiscard]] std::vector<TokenGroup> TokenGroupsFor(bool administrator);

}  // namespace zerdix::sim
