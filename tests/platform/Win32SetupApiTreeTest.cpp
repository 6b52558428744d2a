// SPDX-License-Identifier: MIT
// The device manager over the system's own setup API, with device nodes the test creates through
// that API's own functions (create, register, set properties, driver key): the CD-ROM inventory
// and the port-I/O path's controller discovery must find exactly what was created. Under Wine the
// resource-descriptor functions of the configuration manager are stubs that end the process, so
// the tree below answers "no configuration" there and records which nodes were asked: the ranges
// themselves are tested on the simulated tree (devmgr_seams_test), through the same adapter.
#include <windows.h>
// clang-format off
#include <setupapi.h>
#include <cfgmgr32.h>
#include <initguid.h>
#include <devguid.h>
#include <ntddstor.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/LowLevelPath.h"
#include "device/TDevMgr.h"
#include "platform/DeviceTree.h"
#include "platform/MessagePump.h"
#include "sim/SimFileSystem.h"
#include "sim/SimPassThrough.h"
#include "sim/SimSystem.h"
#include "sim/VirtualClock.h"

namespace zerdix::platform {
namespace {

// Forwards to the system's tree. Two parts of Wine's configuration manager are stubs: its
// resource-descriptor functions end the process, so they are answered here (the node asked is
// recorded), and CM_Locate_DevNode fails for every id (CR_FAILURE), so a node is located here
// through the setup API's own SetupDiOpenDeviceInfo when the system's call fails.
class NoResourceTree final : public DeviceTree {
 public:
  explicit NoResourceTree(DeviceTree& inner) : inner_(inner) {}
  ~NoResourceTree() override {
    for (HDEVINFO set : openSets_) ::SetupDiDestroyDeviceInfoList(set);
  }
  NoResourceTree(const NoResourceTree&) = delete;
  NoResourceTree& operator=(const NoResourceTree&) = delete;
  bool Has(DeviceTreeEntry e) const override { return inner_.Has(e); }
  DeviceSet GetClassDevs(const Guid* g, std::uint32_t f) override {
    return inner_.GetClassDevs(g, f);
  }
  bool EnumDeviceInfo(DeviceSet s, std::uint32_t i, DeviceInfoData& d) override {
    return inner_.EnumDeviceInfo(s, i, d);
  }
  bool EnumDeviceInterfaces(DeviceSet s, const Guid& g, std::uint32_t i) override {
    return inner_.EnumDeviceInterfaces(s, g, i);
  }
  bool GetDeviceInterfaceDetail(DeviceSet s, const Guid& g, std::uint32_t i, std::size_t b,
                                std::string& p) override {
    return inner_.GetDeviceInterfaceDetail(s, g, i, b, p);
  }
  bool DestroyDeviceInfoList(DeviceSet s) override { return inner_.DestroyDeviceInfoList(s); }
  PropertyRead GetDeviceRegistryProperty(DeviceSet s, const DeviceInfoData& d, std::uint32_t p,
                                         std::size_t b) override {
    return inner_.GetDeviceRegistryProperty(s, d, p, b);
  }
  bool GetDeviceInstanceId(DeviceSet s, const DeviceInfoData& d, std::size_t c,
                           std::string& id) override {
    return inner_.GetDeviceInstanceId(s, d, c, id);
  }
  bool SetClassInstallParams(DeviceSet s, const DeviceInfoData& d,
                             std::span<const std::uint8_t> p) override {
    return inner_.SetClassInstallParams(s, d, p);
  }
  bool CallClassInstaller(std::uint32_t f, DeviceSet s, const DeviceInfoData& d) override {
    return inner_.CallClassInstaller(f, s, d);
  }
  std::optional<std::uint32_t> GetDeviceInstallFlags(DeviceSet s,
                                                     const DeviceInfoData& d) override {
    return inner_.GetDeviceInstallFlags(s, d);
  }
  std::uint32_t LastError() const override { return inner_.LastError(); }
  std::uint32_t LocateDevNode(DevInst& n, const std::string* id, std::uint32_t f) override {
    const std::uint32_t result = inner_.LocateDevNode(n, id, f);
    if (result == kCrSuccess || id == nullptr) return result;
    ++locatesThroughSetupApi;
    HDEVINFO set = ::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    const bool opened = ::SetupDiOpenDeviceInfoA(set, id->c_str(), nullptr, 0, &info) != FALSE;
    // The node handle lives as long as the set that holds it.
    openSets_.push_back(set);
    if (!opened) return kCrNoSuchDevnode;
    n = info.DevInst;
    return kCrSuccess;
  }
  std::uint32_t GetParent(DevInst& p, DevInst n) override { return inner_.GetParent(p, n); }
  std::uint32_t GetDeviceId(DevInst n, std::size_t c, std::string& id) override {
    return inner_.GetDeviceId(n, c, id);
  }
  PropertyRead GetDevNodeRegistryProperty(DevInst n, std::uint32_t p, std::size_t b) override {
    return inner_.GetDevNodeRegistryProperty(n, p, b);
  }
  std::uint32_t GetFirstLogConf(LogConf&, DevInst node, std::uint32_t) override {
    std::string id;
    if (inner_.GetDeviceId(node, 260, id) == kCrSuccess) configsAsked.insert(id);
    return kCrNoMoreLogConf;
  }
  std::uint32_t GetNextResDes(ResDes&, std::uintptr_t, std::uint32_t, std::uint32_t&) override {
    return kCrNoMoreResDes;
  }
  std::uint32_t GetResDesData(ResDes, std::span<std::uint8_t>) override { return kCrFailure; }
  std::uint32_t FreeResDesHandle(ResDes) override { return kCrSuccess; }
  std::uint32_t FreeLogConfHandle(LogConf) override { return kCrSuccess; }
  std::uint32_t ReenumerateDevNode(DevInst n, std::uint32_t f) override {
    return inner_.ReenumerateDevNode(n, f);
  }
  std::uint32_t ConnectMachine(const std::string& m, CmMachine& h) override {
    return inner_.ConnectMachine(m, h);
  }
  std::uint32_t DisconnectMachine(CmMachine h) override { return inner_.DisconnectMachine(h); }
  std::uint32_t LocateDevNodeEx(DevInst& n, const std::string* id, std::uint32_t f,
                                CmMachine m) override {
    return inner_.LocateDevNodeEx(n, id, f, m);
  }
  std::uint32_t ReenumerateDevNodeEx(DevInst n, std::uint32_t f, CmMachine m) override {
    return inner_.ReenumerateDevNodeEx(n, f, m);
  }
  std::unique_ptr<DevicePathHandle> OpenDevicePath(const std::string& p,
                                                   std::uint32_t& e) override {
    return inner_.OpenDevicePath(p, e);
  }
  std::optional<std::uint32_t> ReadMachineDword(const std::string& k,
                                                const std::string& v) override {
    return inner_.ReadMachineDword(k, v);
  }
  std::optional<std::string> ComputerName() override { return inner_.ComputerName(); }
  std::optional<std::string> TempFolder() override { return inner_.TempFolder(); }

  std::set<std::string> configsAsked;
  int locatesThroughSetupApi = 0;

 private:
  DeviceTree& inner_;
  std::vector<HDEVINFO> openSets_;
};

// One device node made the way an installer makes one: created in a set of its class, registered,
// given a description, hardware id and friendly name, and a driver key under its class. Its
// instance id as the system spells it.
std::string CreateNode(const GUID& setupClass, const char* name, const char* description,
                       const char* hardwareId, const GUID* interfaceClass) {
  HDEVINFO set = ::SetupDiCreateDeviceInfoList(&setupClass, nullptr);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  EXPECT_TRUE(::SetupDiCreateDeviceInfoA(set, name, &setupClass, description, nullptr,
                                         DICD_GENERATE_ID, &info))
      << ::GetLastError();
  EXPECT_TRUE(::SetupDiRegisterDeviceInfo(set, &info, 0, nullptr, nullptr, nullptr))
      << ::GetLastError();
  std::string multi = std::string(hardwareId) + '\0' + '\0';
  EXPECT_TRUE(::SetupDiSetDeviceRegistryPropertyA(
      set, &info, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(multi.data()),
      static_cast<DWORD>(multi.size())));
  EXPECT_TRUE(::SetupDiSetDeviceRegistryPropertyA(
      set, &info, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(description),
      static_cast<DWORD>(std::strlen(description) + 1)));
  // The driver key: its name ("{class}\\NNNN") becomes the node's SPDRP_DRIVER.
  HKEY key = ::SetupDiCreateDevRegKeyA(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DRV, nullptr,
                                       nullptr);
  EXPECT_NE(key, INVALID_HANDLE_VALUE) << ::GetLastError();
  if (key != INVALID_HANDLE_VALUE) ::RegCloseKey(key);
  if (interfaceClass != nullptr) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_TRUE(::SetupDiCreateDeviceInterfaceA(set, &info, interfaceClass, nullptr, 0, &data))
        << ::GetLastError();
    // An interface counts as present once the device's driver has enabled it, which the system
    // records as "Linked" under the interface's key; the test plays the driver.
    union {
      SP_DEVICE_INTERFACE_DETAIL_DATA_A detail;
      char bytes[512];
    } buffer{};
    buffer.detail.cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    EXPECT_TRUE(::SetupDiGetDeviceInterfaceDetailA(set, &data, &buffer.detail, sizeof buffer,
                                                   nullptr, nullptr));
    std::string link = buffer.detail.DevicePath;  // \\?\root#cdrom#0000#{guid}
    if (link.rfind("\\\\?\\", 0) == 0) link = "##?#" + link.substr(4);
    const std::string control = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" +
                                GuidText(kCdromInterfaceClass) + "\\" + link + "\\#\\Control";
    HKEY controlKey = nullptr;
    EXPECT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, control.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &controlKey, nullptr),
              ERROR_SUCCESS);
    const DWORD linked = 1;
    ::RegSetValueExA(controlKey, "Linked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&linked),
                     sizeof linked);
    ::RegCloseKey(controlKey);
  }
  char id[260] = {};
  EXPECT_TRUE(::SetupDiGetDeviceInstanceIdA(set, &info, id, sizeof id, nullptr));
  ::SetupDiDestroyDeviceInfoList(set);
  return id;
}

// Removes what CreateNode made, so a second run in the same prefix starts from the same tree.
void RemoveNode(const GUID& setupClass, const std::string& id) {
  HDEVINFO set = ::SetupDiCreateDeviceInfoList(&setupClass, nullptr);
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  if (::SetupDiOpenDeviceInfoA(set, id.c_str(), nullptr, 0, &info)) {
    ::SetupDiRemoveDevice(set, &info);
  }
  ::SetupDiDestroyDeviceInfoList(set);
}

struct CreatedTree {
  CreatedTree() {
    ideControllers = {
        CreateNode(GUID_DEVCLASS_HDC, "PCIIDE", "Zerdix Test IDE Controller",
                   "PCI\\VEN_8086&DEV_7111", nullptr),
        CreateNode(GUID_DEVCLASS_HDC, "PCIIDE", "Zerdix Test IDE Channel",
                   "PCIIDE\\IDECHANNEL", nullptr)};
    scsiAdapters = {CreateNode(GUID_DEVCLASS_SCSIADAPTER, "SCSIADAPTER", "Zerdix Test SCSI Card",
                               "PCI\\VEN_1000&DEV_0030", nullptr)};
    cdroms = {CreateNode(GUID_DEVCLASS_CDROM, "CDROM", "ZERDIX TEST DRIVE A",
                         "IDE\\CdRomZERDIX_TEST_DRIVE_A", &GUID_DEVINTERFACE_CDROM),
              CreateNode(GUID_DEVCLASS_CDROM, "CDROM", "ZERDIX TEST DRIVE B",
                         "IDE\\CdRomZERDIX_TEST_DRIVE_B", &GUID_DEVINTERFACE_CDROM)};
  }
  ~CreatedTree() {
    for (const auto& id : ideControllers) RemoveNode(GUID_DEVCLASS_HDC, id);
    for (const auto& id : scsiAdapters) RemoveNode(GUID_DEVCLASS_SCSIADAPTER, id);
    for (const auto& id : cdroms) RemoveNode(GUID_DEVCLASS_CDROM, id);
  }
  std::vector<std::string> ideControllers;
  std::vector<std::string> scsiAdapters;
  std::vector<std::string> cdroms;
};

std::set<std::string> Upper(const std::vector<std::string>& ids) {
  std::set<std::string> upper;
  for (std::string id : ids) {
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    upper.insert(id);
  }
  return upper;
}

struct Manager {
  sim::VirtualClock clock;
  sim::SimSystem system;
  sim::SimFileSystem files;
  sim::SimPassThrough passThrough{clock};
  std::unique_ptr<DeviceTree> systemTree = CreateSystemDeviceTree();
  NoResourceTree tree{*systemTree};
  device::TDevMgr manager{{tree, passThrough, system, files, NoMessages()}};
};

TEST(Win32SetupApiTree, InventoryAndControllerDiscoveryFindTheCreatedNodes) {
  const CreatedTree created;
  ASSERT_EQ(created.ideControllers.size(), 2u);
  Manager m;
  ASSERT_EQ(m.manager.CheckSystemSupport(), 0);

  // The CD-ROM inventory: one record per CD-ROM interface, with its instance id and names. The
  // number of records follows the drive letters the pass-through lists, so it is asked directly.
  std::vector<device::RegData> records(8);
  const int cdroms = m.manager.GetCdRomRegistryInfo(records);
  ASSERT_EQ(cdroms, 2);
  std::vector<std::string> found;
  for (int i = 0; i < cdroms; ++i) {
    const device::RegData& record = records[static_cast<std::size_t>(i)];
    found.push_back(record.instanceId);
    EXPECT_EQ(record.classGuid, kCdromSetupClass);
    EXPECT_EQ(record.driverKey.rfind(GuidText(kCdromSetupClass), 0), 0u) << record.driverKey;
    EXPECT_NE(record.friendlyName.find("ZERDIX TEST DRIVE"), std::string::npos);
    EXPECT_FALSE(record.devicePath.empty());
  }
  EXPECT_EQ(Upper(found), Upper(created.cdroms));

  // The controller lists by setup class, as the inventory and the port-I/O path make them.
  std::vector<device::RegData> controllers(device::kControllerListRecords);
  const int ide = m.manager.GetGuidRegistryInfoByDriver(kHdcSetupClass, controllers);
  found.clear();
  for (int i = 0; i < ide; ++i) found.push_back(controllers[static_cast<std::size_t>(i)].instanceId);
  EXPECT_EQ(Upper(found), Upper(created.ideControllers));

  // Controller discovery of the port-I/O path: every controller of the class must be asked for its
  // configuration.
  EXPECT_EQ(m.manager.ControllerPortRanges(kHdcSetupClass).size(), 2u);
  EXPECT_EQ(m.manager.ControllerPortRanges(kScsiAdapterSetupClass).size(), 1u);
  std::vector<std::string> expectedAsked = created.ideControllers;
  expectedAsked.insert(expectedAsked.end(), created.scsiAdapters.begin(),
                       created.scsiAdapters.end());
  EXPECT_EQ(Upper({m.tree.configsAsked.begin(), m.tree.configsAsked.end()}),
            Upper(expectedAsked));
}

}  // namespace
}  // namespace zerdix::platform
