// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DeviceTree.h"
#include "platform/ScsiPassThrough.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

class SimPassThrough;
struct DriveScenario;

// One allocated resource of a device node: an I/O port or memory range with its descriptor flags.
struct SimResource {
  bool memory = false;
  std::uint64_t base = 0;
  std::uint64_t end = 0;
  std::uint32_t flags = kIoDescriptorIo;
};

// What a CD-ROM node's device path answers. With a linked drive (an index on the pass-through)
// the address and bus type are the drive's own, as the pass-through reports them, and the path
// opens only while that drive is attached.
struct SimCdromStorage {
  std::string devicePath;
  int drive = -1;
  bool opens = true;
  std::optional<ScsiAddress> address;  // unlinked nodes: the SCSI address (none: the query fails)
  std::uint32_t busType = 3;           // unlinked nodes: STORAGE_BUS_TYPE (3 ATAPI, 7 USB)
  std::uint32_t deviceNumber = 0;
  std::uint32_t maxTransferLength = 0x10000;
};

// One node of the simulated device tree. The root ("HTREE\\ROOT\\0") is implicit; a node
// without a parent hangs below it.
struct SimDeviceNode {
  std::string instanceId;
  std::string parentId;
  Guid classGuid = kSystemSetupClass;
  std::string driverKey;  // "{class GUID}\\0001"; empty: no driver
  std::string description;
  std::string enumerator;
  std::string pdoName;
  std::string service;
  std::string location;
  std::string friendlyName;
  std::vector<std::string> hardwareIds;
  std::vector<std::string> compatibleIds;
  std::optional<std::uint32_t> address;
  std::optional<std::uint32_t> busNumber;
  std::optional<std::uint32_t> uiNumber;
  std::vector<SimResource> resources;
  std::optional<SimCdromStorage> cdrom;  // set: the node exposes the CD-ROM interface
  std::set<std::uint32_t> missingProperties;  // SPDRP codes the node does not have
  bool removalRefused = false;     // DIF_REMOVE fails
  bool stopNeedsRestart = false;   // a property change leaves the needs-reboot install flag
};

// A whole device tree as a scenario describes it.
struct SimDeviceTreeSetup {
  std::vector<SimDeviceNode> nodes;
  // DWORD values under HKEY_LOCAL_MACHINE, by key ("SYSTEM\\..." without a leading backslash).
  std::map<std::string, std::map<std::string, std::uint32_t>> registry;
  std::set<DeviceTreeEntry> missingEntries;
  bool reenumerationFails = false;
  std::string computerName = "ZERDIX-PC";
  std::optional<std::string> tempFolder = "C:\\WINDOWS\\TEMP";
};

// Every entry point missing (no setup API, no configuration manager).
[[nodiscard]] std::set<DeviceTreeEntry> AllDeviceTreeEntries();

// The tree of a plain IDE PC for the drives of a scenario: a PCI IDE controller with its two
// channels (legacy ports), each drive on the channel of its adapter number (0 primary, others
// secondary) as master or slave by its target, with XP-style transfer-mode values.
[[nodiscard]] SimDeviceTreeSetup DefaultDeviceTree(const DriveScenario& drives);

// Reads the "deviceTree" object of a scenario:
//
//   "computerName": text, "tempFolder": text | null, "missingEntryPoints": ["CM_Connect_MachineA"],
//   "reenumerationFails": false,
//   "nodes": [{"id", "parent", "class": "hdc" | "scsiadapter" | "cdrom" | "usb" | "system" |
//       "{GUID}", "driver", "description", "enumerator", "pdo", "service", "location",
//       "friendlyName": texts, "hardwareIds", "compatibleIds": [texts], "address", "busNumber",
//       "uiNumber": numbers, "resources": [{"io": [base, end]} | {"memory": [base, end]}, with
//       "flags"], "cdrom": {"path", "drive", "opens", "address": {...} | "none", "busType",
//       "deviceNumber", "maxTransferLength"}, "missingProperties": ["FRIENDLYNAME"],
//       "removalRefused", "stopNeedsRestart"}],
//   "registry": [{"key": text, "values": {"name": number}}]
//
// Throws scenario_json::ScenarioError on a mistake (unknown keys included).
void ReadDeviceTreeSetup(const nlohmann::json& tree, SimDeviceTreeSetup& out);

// The simulated Setup API and configuration manager over a device tree. Removing a node removes
// its subtree; re-enumerating a node brings back what was removed below it. The drives of CD-ROM
// nodes follow: a removed or stopped CD-ROM's drive is detached from the pass-through (no root,
// no opens, commands fail) and attached again when it comes back, re-enumerated drives with a
// power-on reset (so a flashed drive reports its new firmware). Handles are checked like the real
// ones, and the open ones are counted so a test can see leaks.
class SimDeviceTree final : public DeviceTree {
 public:
  SimDeviceTree(SimDeviceTreeSetup setup, SimPassThrough* passThrough);

  bool Has(DeviceTreeEntry entry) const override;
  DeviceSet GetClassDevs(const Guid* classGuid, std::uint32_t flags) override;
  bool EnumDeviceInfo(DeviceSet set, std::uint32_t index, DeviceInfoData& info) override;
  bool EnumDeviceInterfaces(DeviceSet set, const Guid& interfaceClass,
                            std::uint32_t index) override;
  bool GetDeviceInterfaceDetail(DeviceSet set, const Guid& interfaceClass, std::uint32_t index,
                                std::size_t bufferBytes, std::string& devicePath) override;
  bool DestroyDeviceInfoList(DeviceSet set) override;
  PropertyRead GetDeviceRegistryProperty(DeviceSet set, const DeviceInfoData& info,
                                         std::uint32_t property, std::size_t bufferBytes) override;
  bool GetDeviceInstanceId(DeviceSet set, const DeviceInfoData& info, std::size_t bufferChars,
                           std::string& id) override;
  bool SetClassInstallParams(DeviceSet set, const DeviceInfoData& info,
                             std::span<const std::uint8_t> params) override;
  bool CallClassInstaller(std::uint32_t function, DeviceSet set,
                          const DeviceInfoData& info) override;
  std::optional<std::uint32_t> GetDeviceInstallFlags(DeviceSet set,
                                                     const DeviceInfoData& info) override;
  std::uint32_t LastError() const override { return lastError_; }

  std::uint32_t LocateDevNode(DevInst& node, const std::string* deviceId,
                              std::uint32_t flags) override;
  std::uint32_t GetParent(DevInst& parent, DevInst node) override;
  std::uint32_t GetDeviceId(DevInst node, std::size_t bufferChars, std::string& id) override;
  PropertyRead GetDevNodeRegistryProperty(DevInst node, std::uint32_t cmProperty,
                                          std::size_t bufferBytes) override;
  std::uint32_t GetFirstLogConf(LogConf& logConf, DevInst node, std::uint32_t type) override;
  std::uint32_t GetNextResDes(ResDes& next, std::uintptr_t current, std::uint32_t resourceType,
                              std::uint32_t& resourceId) override;
  std::uint32_t GetResDesData(ResDes resDes, std::span<std::uint8_t> buffer) override;
  std::uint32_t FreeResDesHandle(ResDes resDes) override;
  std::uint32_t FreeLogConfHandle(LogConf logConf) override;
  std::uint32_t ReenumerateDevNode(DevInst node, std::uint32_t flags) override;
  std::uint32_t ConnectMachine(const std::string& machineName, CmMachine& machine) override;
  std::uint32_t DisconnectMachine(CmMachine machine) override;
  std::uint32_t LocateDevNodeEx(DevInst& node, const std::string* deviceId, std::uint32_t flags,
                                CmMachine machine) override;
  std::uint32_t ReenumerateDevNodeEx(DevInst node, std::uint32_t flags,
                                     CmMachine machine) override;

  std::unique_ptr<DevicePathHandle> OpenDevicePath(const std::string& path,
                                                   std::uint32_t& systemError) override;
  std::optional<std::uint32_t> ReadMachineDword(const std::string& key,
                                                const std::string& value) override;
  std::optional<std::string> ComputerName() override;
  std::optional<std::string> TempFolder() override;

  // Inspection for tests.
  [[nodiscard]] bool Present(const std::string& instanceId) const;
  [[nodiscard]] bool Stopped(const std::string& instanceId) const;
  [[nodiscard]] int Removals() const { return removals_; }
  [[nodiscard]] int Reenumerations() const { return reenumerations_; }
  // Device sets, log configurations, descriptors and machine connections not yet released.
  [[nodiscard]] std::size_t OpenHandles() const;
  [[nodiscard]] const SimDeviceTreeSetup& Setup() const { return setup_; }
  void SetMissing(DeviceTreeEntry entry) { setup_.missingEntries.insert(entry); }
  // Attaches or detaches the pass-through's drives to match the tree (after drives were added).
  void SyncDrives() { SyncDrives(false); }

 private:
  class PathHandle;
  struct NodeState {
    bool present = true;
    bool stopped = false;
    std::uint32_t installFlags = 0;
  };
  struct SetState {
    std::vector<std::size_t> nodes;  // node indexes, root excluded
    bool interfaces = false;
    Guid interfaceClass;
    std::map<std::size_t, std::vector<std::uint8_t>> installParams;
  };
  struct ResDesState {
    std::size_t node;
    std::size_t index;
  };

  // Node index of a handle; nullopt for an unknown or removed node.
  [[nodiscard]] std::optional<std::size_t> Node(DevInst node) const;
  [[nodiscard]] std::optional<std::size_t> FindId(const std::string& id) const;
  [[nodiscard]] std::optional<std::size_t> ParentIndex(std::size_t node) const;
  [[nodiscard]] SetState* Set(DeviceSet set);
  [[nodiscard]] bool InSet(const SetState& set, const DeviceInfoData& info,
                           std::size_t& node) const;
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> PropertyBytes(std::size_t node,
                                                                       std::uint32_t property) const;
  [[nodiscard]] bool Below(std::size_t node, std::size_t ancestor) const;
  bool Fail(std::uint32_t error);
  // Attaches or detaches the drives of CD-ROM nodes to match the tree; `resetReturning` resets
  // drives that come back.
  void SyncDrives(bool resetReturning);
  [[nodiscard]] bool Visible(std::size_t node) const;
  std::uint32_t Reenumerate(std::size_t node);

  SimDeviceTreeSetup setup_;
  SimPassThrough* passThrough_;
  std::vector<NodeState> state_;  // index 0 is the root, node i is setup_.nodes[i - 1]
  std::map<DeviceSet, SetState> sets_;
  std::map<LogConf, std::size_t> logConfs_;
  std::map<ResDes, ResDesState> resDes_;
  std::set<CmMachine> machines_;
  std::uintptr_t nextHandle_ = 0x00A41C08;
  std::uint32_t lastError_ = 0;
  int removals_ = 0;
  int reenumerations_ = 0;
};

}  // namespace zerdix::sim
