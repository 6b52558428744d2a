// SPDX-License-Identifier: MIT
// Linux has no setup API or configuration manager: its device tree reports every entry point
// missing, so the device manager's support check fails and every operation returns at once.
#include "platform/DeviceTree.h"

namespace zerdix::platform {

namespace {

// Every override fails at once without touching the system and keeps no state, so any caller that
// checks Has first, or checks each return, stops at the first call; one instance can serve any
// number of calls.
class NoDeviceTree final : public DeviceTree {
 public:
  // No entry point is reported as present for any DeviceTreeEntry value, which is the check that
  // makes callers give up before calling the other methods.
  bool Has(DeviceTreeEntry) const override { return false; }
  // kInvalidDeviceSet is the failure value, so passing it on to the enumerate or destroy methods
  // just fails again.
  DeviceSet GetClassDevs(const Guid*, std::uint32_t) override { return kInvalidDeviceSet; }
  bool EnumDeviceInfo(DeviceSet, std::uint32_t, DeviceInfoData&) override { return false; }
  bool EnumDeviceInterfaces(DeviceSet, const Guid&, std::uint32_t) override { return false; }
  bool GetDeviceInterfaceDetail(DeviceSet, const Guid&, std::uint32_t, std::size_t,
                                std::string&) override {
    return false;
  }
  bool DestroyDeviceInfoList(DeviceSet) override { return false; }
  // The property read fails with the not-implemented error, a zero size and an empty payload, the
  // same error that LastError reports.
  PropertyRead GetDeviceRegistryProperty(DeviceSet, const DeviceInfoData&, std::uint32_t,
                                         std::size_t) override {
    return {false, kErrorCallNotImplemented, 0, {}};
  }
  bool GetDeviceInstanceId(DeviceSet, const DeviceInfoData&, std::size_t, std::string&) override {
    return false;
  }
  bool SetClassInstallParams(DeviceSet, const DeviceInfoData&,
                             std::span<const std::uint8_t>) override {
    return false;
  }
  bool CallClassInstaller(std::uint32_t, DeviceSet, const DeviceInfoData&) override {
    return false;
  }
  std::optional<std::uint32_t> GetDeviceInstallFlags(DeviceSet, const DeviceInfoData&) override {
    return std::nullopt;
  }
  // Setup-style calls report failure through bool, null or nullopt and leave their reason here; it
  // is the same code whatever was called, and it never changes.
  std::uint32_t LastError() const override { return kErrorCallNotImplemented; }
  // Configuration-manager calls return their status directly, using kCrCallNotImplemented rather
  // than the code LastError gives; out parameters such as the DevInst are left as passed.
  std::uint32_t LocateDevNode(DevInst&, const std::string*, std::uint32_t) override {
    return kCrCallNotImplemented;
  }
  std::uint32_t GetParent(DevInst&, DevInst) override { return kCrCallNotImplemented; }
  std::uint32_t GetDeviceId(DevInst, std::size_t, std::string&) override {
    return kCrCallNotImplemented;
  }
  PropertyRead GetDevNodeRegistryProperty(DevInst, std::uint32_t, std::size_t) override {
    return {false, kCrCallNotImplemented, 0, {}};
  }
  std::uint32_t GetFirstLogConf(LogConf&, DevInst, std::uint32_t) override {
    return kCrCallNotImplemented;
  }
  std::uint32_t GetNextResDes(ResDes&, std::uintptr_t, std::uint32_t, std::uint32_t&) override {
    return kCrCallNotImplemented;
  }
  std::uint32_t GetResDesData(ResDes, std::span<std::uint8_t>) override {
    return kCrCallNotImplemented;
  }
  std::uint32_t FreeResDesHandle(ResDes) override { return kCrCallNotImplemented; }
  std::uint32_t FreeLogConfHandle(LogConf) override { return kCrCallNotImplemented; }
  std::uint32_t ReenumerateDevNode(DevInst, std::uint32_t) override {
    return kCrCallNotImplemented;
  }
  std::uint32_t ConnectMachine(const std::string&, CmMachine&) override {
    return kCrCallNotImplemented;
  }
  std::uint32_t DisconnectMachine(CmMachine) override { return kCrCallNotImplemented; }
  std::uint32_t LocateDevNodeEx(DevInst&, const std::string*, std::uint32_t, CmMachine) override {
    return kCrCallNotImplemented;
  }
  std::uint32_t ReenumerateDevNodeEx(DevInst, std::uint32_t, CmMachine) override {
    return kCrCallNotImplemented;
  }
  // systemError is set before null is returned, so a caller that reads it never sees a stale
  // value.
  std::unique_ptr<DevicePathHandle> OpenDevicePath(const std::string&,
                                                   std::uint32_t& systemError) override {
    systemError = kErrorCallNotImplemented;
    return nullptr;
  }
  // Registry, computer-name and temp-folder lookups return no value rather than a default, so
  // callers must supply their own fallback.
  std::optional<std::uint32_t> ReadMachineDword(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> ComputerName() override { return std::nullopt; }
  std::optional<std::string> TempFolder() override { return std::nullopt; }
};

}  // namespace

// On Linux the factory returns a new, stateless NoDeviceTree on each call, owned by the caller.
std::unique_ptr<DeviceTree> CreateSystemDeviceTree() { return std::make_unique<NoDeviceTree>(); }

}  // namespace zerdix::platform
