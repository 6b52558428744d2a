// SPDX-License-Identifier: MIT
// Which device node goes after an update: the updated drive's inventory record found by its
// identity (address, then the product where addresses tie or are unknown), its IDE channel only
// when nothing but optical drives hangs there, otherwise the drive's own node, and none when the
// drive is not in the inventory. Also the one GUID parser the device manager and the port-I/O
// path's adapter share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/TDevMgr.h"
#include "platform/DeviceTree.h"
#include "tests/device/DevMgrTestSupport.h"

namespace zerdix::device {
namespace {

using testing::DevMgrPc;
using testing::LoadTree;

TEST(DevMgrGuid, BracedAndBareSpellingsParseAlikeAndMalformedOnesDoNot) {
  const platform::Guid hdc = platform::kHdcSetupClass;
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"{4D36E96A-E325-11CE-BFC1-08002BE10318}", true},
      {"4D36E96A-E325-11CE-BFC1-08002BE10318", true},
      {"{4d36e96a-e325-11ce-bfc1-08002be10318}", true},
      {"{4D36E96A-E325-11CE-BFC1-08002BE10318", false},   // lone brace, 37 characters
      {"4D36E96A-E325-11CE-BFC1-08002BE10318}", false},
      {"(4D36E96A-E325-11CE-BFC1-08002BE10318)", false},  // wrong brackets
      {"{4D36E96A-E325-11CE-BFC1-08002BE1031}}", false},
      {"{4D36E96AxE325-11CE-BFC1-08002BE10318}", false},
      {"{4D36E96A-E325-11CE-BFC1-08002BE1031G}", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = platform::ParseGuid(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*parsed, hdc);
    }
  }
  EXPECT_EQ(platform::ParseGuid(platform::GuidText(platform::kCdromInterfaceClass)),
            platform::kCdromInterfaceClass);
}

// A disk on the secondary channel of the plain IDE PC, next to its two optical drives.
sim::MachineScenario WithDiskOnTheDrivesChannel() {
  sim::MachineScenario scenario = LoadTree("ide-pc.json");
  scenario.deviceTree = sim::DefaultDeviceTree(scenario.drives);
  std::string channel;
  for (const sim::SimDeviceNode& node : scenario.deviceTree->nodes) {
    if (node.cdrom) channel = node.parentId;
  }
  sim::SimDeviceNode disk;
  disk.instanceId = "IDE\\DISKZERDIX_SYSTEM_DISK_______1.0\\5&1&0&1.0.0";
  disk.parentId = channel;
  disk.classGuid = {0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
  disk.driverKey = "{4D36E967-E325-11CE-BFC1-08002BE10318}\\0000";
  disk.enumerator = "IDE";
  disk.service = "disk";
  scenario.deviceTree->nodes.push_back(disk);
  return scenario;
}

TEST(DevMgrRemoval, TheUpdatedDrivesNodeOrItsOpticalOnlyChannelAndNothingElse) {
  struct Row {
    const char* name;
    sim::MachineScenario scenario;
    DriveIdentity drive;
    std::string expected;  // the node removed; empty: none
  };
  constexpr char kSecondaryChannel[] = "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1";
  const Row rows[] = {
      {"plain IDE PC, the secondary slave (listed first by the drive list)",
       LoadTree("ide-pc.json"), {1, 0, 1, 0, "SLAVE DRIVE"}, kSecondaryChannel},
      {"plain IDE PC, the secondary master", LoadTree("ide-pc.json"),
       {1, 0, 0, 0, "MASTER DRIVE"}, kSecondaryChannel},
      {"plain IDE PC with the system disk on the drives' channel", WithDiskOnTheDrivesChannel(),
       {1, 0, 0, 0, "MASTER DRIVE"}, "@own"},
      {"Vista IDE PC", LoadTree("ide-vista.json"), {0, 0, 0, 0, ""}, "@channel"},
      {"SATA drive on an AHCI controller: never the controller", LoadTree("sata-ahci.json"),
       {2, 0, 0, 0, ""}, "IDE\\CDROMZERDIX___EMULATED_DVD-RW_1.00\\4&2B8E0F3A&0&2.0.0"},
      {"SCSI adapter", LoadTree("scsi-adapter.json"), {2, 0, 4, 0, ""},
       "SCSI\\CDROM&VEN_ZERDIX&PROD_EMULATED_DVD-RW&REV_1.00\\5&2F3E4D5C&0&040"},
      {"USB drive: never the hub or the bridge", LoadTree("usb.json"), {3, 0, 0, 0, ""},
       "USBSTOR\\CDROM&VEN_ZERDIX&PROD_EMULATED_DVD-RW&REV_1.00\\000000000001&0"},
      {"two controllers, the add-in card's drive", LoadTree("two-controllers.json"),
       {3, 0, 0, 0, "CARD DRIVE"}, "PCIIDE\\IDECHANNEL\\5&10B6A1E2&0&1"},
      {"two controllers, the chipset's drive", LoadTree("two-controllers.json"),
       {1, 0, 0, 0, "CHIPSET DRIVE"}, kSecondaryChannel},
      {"a drive the inventory does not hold", LoadTree("two-controllers.json"),
       {5, 0, 0, 0, "OTHER DRIVE"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DevMgrPc pc(row.scenario);
    const auto manager = pc.Manager();
    ASSERT_TRUE(manager->LoadCdromInventory());
    ASSERT_GT(manager->RecordCount(), 0);
    std::string expected = row.expected;
    const RegData* record = manager->FindRecord(row.drive);
    if (expected == "@own" || expected == "@channel") {
      // Default trees: the ids come from the tree the scenario's drives make.
      ASSERT_NE(record, nullptr);
      ASSERT_FALSE(record->parents.empty());
      EXPECT_NE(record->parents.front().deviceId.find("IDECHANNEL"), std::string::npos);
      expected = expected == "@own" ? record->instanceId : record->parents.front().deviceId;
    }
    EXPECT_EQ(record == nullptr, row.expected.empty());
    EXPECT_EQ(manager->NodeToRemoveAfterUpdate(row.drive), expected);
  }
}

// Where addresses tie or are unknown the product decides, and two records that both fit mean
// none is taken: list position never stands in for identity.
TEST(DevMgrRemoval, TiedOrUnknownAddressesAreResolvedByProductOrNotAtAll) {
  sim::MachineScenario scenario = LoadTree("two-controllers.json");
  for (sim::SimDeviceNode& node : scenario.deviceTree->nodes) {
    if (node.cdrom) {
      node.cdrom->drive = -1;
      node.cdrom->address.reset();  // the address query fails
    }
  }
  DevMgrPc pc(scenario);
  const auto manager = pc.Manager();
  ASSERT_TRUE(manager->LoadCdromInventory());
  ASSERT_EQ(manager->RecordCount(), 2);
  for (const RegData& record : manager->Records()) EXPECT_FALSE(record.addressValid);
  EXPECT_EQ(manager->NodeToRemoveAfterUpdate({1, 0, 0, 0, "CHIPSET DRIVE"}),
            "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1");
  EXPECT_EQ(manager->NodeToRemoveAfterUpdate({3, 0, 0, 0, "CARD DRIVE"}),
            "PCIIDE\\IDECHANNEL\\5&10B6A1E2&0&1");
  // "DRIVE" fits both records.
  EXPECT_EQ(manager->NodeToRemoveAfterUpdate({1, 0, 0, 0, "DRIVE"}), "");
  EXPECT_EQ(manager->NodeToRemoveAfterUpdate({1, 0, 0, 0, ""}), "");
}

}  // namespace
}  // namespace zerdix::device
