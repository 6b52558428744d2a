// SPDX-License-Identifier: MIT
// The system's own device tree: on Windows (and under Wine) the real setup API and configuration
// manager, elsewhere none. Wine has the two libraries but not every part of them: its device
// nodes have no parents, it cannot re-enumerate, and its resource-descriptor functions are stubs
// that end the process, so nothing here reads resources.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/TDevMgr.h"
#include "platform/DeviceTree.h"
#include "platform/MessagePump.h"
#include "sim/SimFileSystem.h"
#include "sim/SimPassThrough.h"
#include "sim/SimSystem.h"
#include "sim/VirtualClock.h"

namespace zerdix::platform {
namespace {

constexpr bool kSystemHasSetupApi = ZERDIX_SYSTEM_HAS_SETUP_API != 0;

std::string Text(const PropertyRead& read) {
  std::string text(read.data.begin(), read.data.end());
  return text.substr(0, text.find('\0'));
}

// Both spellings of a GUID read the same; anything else is refused.
TEST(GuidText, ParsesBracedAndBareForms) {
  struct Case {
    std::string_view text;
    std::optional<Guid> expected;
  };
  const Case cases[] = {
      {"{4D36E96A-E325-11CE-BFC1-08002BE10318}", kHdcSetupClass},
      {"4D36E96A-E325-11CE-BFC1-08002BE10318", kHdcSetupClass},
      {"{4d36e97b-e325-11ce-bfc1-08002be10318}", kScsiAdapterSetupClass},
      {"53f56308-b6bf-11d0-94f2-00a0c91efb8b", kCdromInterfaceClass},
      {"{4D36E96A-E325-11CE-BFC1-08002BE10318", std::nullopt},   // 37: one brace
      {"(4D36E96A-E325-11CE-BFC1-08002BE10318)", std::nullopt},  // other brackets
      {"{4D36E96A-E325-11CE-BFC1-08002BE1031}}", std::nullopt},  // a brace inside
      {"4D36E96A-E325-11CE-BFC1-08002BE1031G", std::nullopt},    // not a digit
      {"4D36E96AE325-11CE-BFC1-08002BE103180", std::nullopt},    // dash missing
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseGuid(c.text), c.expected) << c.text;
  // What GuidText writes reads back.
  EXPECT_EQ(ParseGuid(GuidText(kUsbSetupClass)), kUsbSetupClass);
}

TEST(SystemDeviceTree, EntryPointsAreBoundWhereTheSystemHasThem) {
  const auto tree = CreateSystemDeviceTree();
  for (const DeviceTreeEntryInfo& info : DeviceTreeEntries()) {
    EXPECT_EQ(tree->Has(info.entry), kSystemHasSetupApi) << info.name;
  }
}

// Every present device: its instance id both ways, and its properties read the way the device
// manager reads them (no buffer first, then the size the failure asked for).
TEST(SystemDeviceTree, EnumerationAndProperties) {
  if (!kSystemHasSetupApi) GTEST_SKIP() << "no setup API on this system";
  const auto tree = CreateSystemDeviceTree();
  const DeviceSet set = tree->GetClassDevs(nullptr, kDigcfPresent | kDigcfAllClasses);
  ASSERT_NE(set, kInvalidDeviceSet);
  DeviceInfoData info;
  std::uint32_t count = 0;
  for (; count < 4096 && tree->EnumDeviceInfo(set, count, info); ++count) {
    std::string id;
    ASSERT_TRUE(tree->GetDeviceInstanceId(set, info, 260, id));
    SCOPED_TRACE(id);
    std::string cmId;
    EXPECT_EQ(tree->GetDeviceId(info.devInst, 260, cmId), kCrSuccess);
    EXPECT_EQ(cmId, id);
    std::string tooShort;
    EXPECT_FALSE(tree->GetDeviceInstanceId(set, info, 2, tooShort));
    EXPECT_EQ(tree->LastError(), kErrorInsufficientBuffer);

    const PropertyRead first = tree->GetDeviceRegistryProperty(set, info, kSpdrpClassGuid, 0);
    ASSERT_FALSE(first.ok);
    EXPECT_EQ(first.error, kErrorInsufficientBuffer);
    EXPECT_EQ(first.requiredBytes, 39u);  // 38 characters and the terminator
    const PropertyRead guid =
        tree->GetDeviceRegistryProperty(set, info, kSpdrpClassGuid, first.requiredBytes);
    ASSERT_TRUE(guid.ok);
    const std::string guidText = Text(guid);
    ASSERT_EQ(guidText.size(), 38u);
    const auto parsed = ParseGuid(guidText);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, info.classGuid);
    const PropertyRead driver = tree->GetDeviceRegistryProperty(set, info, kSpdrpDriver, 512);
    if (driver.ok) {
      EXPECT_EQ(Text(driver).rfind(GuidText(info.classGuid), 0), 0u);
    }
    // A property the node does not have is an error of its own, not a short buffer.
    const PropertyRead missing = tree->GetDeviceRegistryProperty(set, info, kSpdrpUiNumber, 4);
    if (!missing.ok) {
      EXPECT_EQ(missing.error, kErrorInvalidData);
    }
  }
  EXPECT_GT(count, 0u);
  EXPECT_EQ(tree->LastError(), kErrorNoMoreItems);
  EXPECT_TRUE(tree->DestroyDeviceInfoList(set));
}

TEST(SystemDeviceTree, MissingDevicesPathsAndValues) {
  if (!kSystemHasSetupApi) GTEST_SKIP() << "no setup API on this system";
  const auto tree = CreateSystemDeviceTree();
  DevInst node = 0;
  const std::string none = "NO\\SUCH\\DEVICE";
  EXPECT_NE(tree->LocateDevNode(node, &none, 0), kCrSuccess);
  std::uint32_t error = 0;
  EXPECT_EQ(tree->OpenDevicePath("\\\\?\\ide#nosuch#0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
                                 error),
            nullptr);
  EXPECT_NE(error, 0u);
  // No device exposes a class nobody registered.
  const Guid nobody{0x1D5A0000, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
  const DeviceSet set = tree->GetClassDevs(&nobody, kDigcfPresent | kDigcfDeviceInterface);
  if (set != kInvalidDeviceSet) {
    EXPECT_FALSE(tree->EnumDeviceInterfaces(set, nobody, 0));
    DeviceInfoData info;
    EXPECT_FALSE(tree->EnumDeviceInfo(set, 0, info));
    EXPECT_TRUE(tree->DestroyDeviceInfoList(set));
  }
  EXPECT_FALSE(tree->ReadMachineDword("\\SYSTEM\\NoSuchKey", "Value"));
  EXPECT_FALSE(tree->ReadMachineDword("\\SYSTEM\\CurrentControlSet\\Control\\Windows", "Nope"));
  EXPECT_TRUE(tree->ReadMachineDword("\\SYSTEM\\CurrentControlSet\\Control\\Windows",
                                     "CSDVersion"));
  ASSERT_TRUE(tree->ComputerName());
  EXPECT_FALSE(tree->ComputerName()->empty());
  ASSERT_TRUE(tree->TempFolder());
  EXPECT_EQ(tree->TempFolder()->back(), '\\');
}

struct Manager {
  sim::VirtualClock clock;
  sim::SimSystem system;
  sim::SimFileSystem files;
  sim::SimPassThrough passThrough{clock};  // no CD-ROM drive letters
  std::unique_ptr<DeviceTree> tree = CreateSystemDeviceTree();
  device::TDevMgr manager{{*tree, passThrough, system, files, NoMessages()}};
};

// The device manager over the system's tree: it lists, and where the system cannot remove or
// enumerate again it says so.
TEST(SystemDeviceTree, DeviceManagerListsAndFailsCleanly) {
  Manager m;
  EXPECT_EQ(m.manager.CheckSystemSupport(), kSystemHasSetupApi ? 0 : 1);
  EXPECT_EQ(m.manager.LoadCdromInventory(), kSystemHasSetupApi);
  EXPECT_EQ(m.manager.RecordCount(), 0);
  EXPECT_FALSE(m.manager.RemoveDeviceById("NO\\SUCH\\DEVICE"));
  if (!kSystemHasSetupApi) {
    EXPECT_FALSE(m.manager.RescanDevices());
    return;
  }
  // The devices of the system setup class, as the controller lists are made.
  std::vector<device::RegData> records(device::kControllerListRecords);
  const int listed = m.manager.GetGuidRegistryInfoByDriver(kSystemSetupClass, records);
  int expected = 0;
  const DeviceSet set = m.tree->GetClassDevs(nullptr, kDigcfPresent | kDigcfAllClasses);
  DeviceInfoData info;
  for (std::uint32_t i = 0; m.tree->EnumDeviceInfo(set, i, info); ++i) {
    const auto driver = m.tree->GetDeviceRegistryProperty(set, info, kSpdrpDriver, 512);
    if (driver.ok && Text(driver).find(GuidText(kSystemSetupClass)) != std::string::npos) {
      ++expected;
    }
  }
  m.tree->DestroyDeviceInfoList(set);
  EXPECT_EQ(listed, std::min(expected, static_cast<int>(device::kControllerListRecords)));
  for (int i = 0; i < listed; ++i) {
    EXPECT_FALSE(records[static_cast<std::size_t>(i)].instanceId.empty());
    EXPECT_EQ(records[static_cast<std::size_t>(i)].driverKey.rfind(GuidText(kSystemSetupClass), 0),
              0u);
  }
  // Enumerating the whole tree again needs a connection to the machine's configuration manager.
  CmMachine machine = 0;
  const bool connects =
      m.tree->ConnectMachine("\\\\" + m.tree->ComputerName().value_or(""), machine) == kCrSuccess;
  if (connects) m.tree->DisconnectMachine(machine);
  const bool rescanned = m.manager.RescanDevices();
  if (!connects) {
    EXPECT_FALSE(rescanned);
  }
  const auto trace = m.files.Text(device::TDevMgr::kRootTracePath).value_or("");
  EXPECT_NE(trace.find("Before RescanPC: \\\\"), std::string::npos);
  EXPECT_EQ(trace.find("RescanPC OK") != std::string::npos, rescanned);
}

}  // namespace
}  // namespace zerdix::platform
