// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/AtapiDevice.h"
#include "device/TDevMgr.h"
#include "tests/device/DevMgrTestSupport.h"

namespace zerdix::device {
namespace {

using testing::DevMgrPc;
using testing::LoadTree;

// A zero-length range: the record must have no block of that kind, and a zero-length command block
// also means ioValid is false and ioKind is 0.
constexpr IoRange kNone{0, 0};

// What one inventory record must hold.
struct ExpectedRecord {
  std::string instanceId;
  // When false, the test skips the address bytes entirely.
  bool addressValid;
  std::array<std::uint8_t, 4> address;  // port, path, target, lun
  bool ide;
  std::uint32_t uiAddress;
  // Base and length of the command register ports; a zero length means none was chosen.
  IoRange commandBlock;
  IoRange controlBlock;
  // Memory ranges in record order; the count must match before each range is compared.
  std::vector<IoRange> memory;
  std::uint8_t busType;
  std::array<std::int32_t, 3> modes;  // current, allowed, user-allowed
  int channelNumber;                  // -1: none found
  std::string parentId;
  std::uint16_t parentVendor;  // vendor and device/product of the first ancestor that has them
  std::uint16_t parentProduct;
  // Empty when the device reports no friendly name.
  std::string friendlyName;
};

struct InventoryCase {
  const char* scenario;
  // What LoadTxModeSetting must return after the inventory loads: false for the two-controllers
  // and broken trees.
  bool transferModesComplete;
  std::vector<ExpectedRecord> records;
};

// Records are listed in the order the inventory must produce after sorting by address, for example
// in ide-pc.json the master at target 0 comes before the slave at target 1 on port 1.
const std::vector<InventoryCase> kInventories = {
    {"ide-pc.json",
     true,
     {{"IDE\\CDROMZERDIX___MASTER_DRIVE_____1.00\\5&2C4B8E1A&0&1.0.0", true, {1, 0, 0, 0}, true, 1,
       {0x170, 8}, {0x376, 1}, {}, 3, {0x10000, -1, 0x10}, -1,
       "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1", 0x1D5A, 0x0101, "ZERDIX MASTER DRIVE"},
      {"IDE\\CDROMZERDIX___SLAVE_DRIVE______1.00\\5&2C4B8E1A&0&1.1.0", true, {1, 0, 1, 0}, true, 1,
       {0x170, 8}, {0x376, 1}, {}, 3, {0x400, 0x400, -1}, -1,
       "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1", 0x1D5A, 0x0101, "ZERDIX SLAVE DRIVE"}}},
    {"ide-vista.json",
     true,
     {{"IDE\\CDROMZERDIX___EMULATED_DVD-RW__1.00\\5&2C4B8E1A&0&0.0.0", true, {0, 0, 0, 0}, true, 0,
       {0x1F0, 8}, {0x3F6, 1}, {}, 3, {0x8000, 0x10000, 0x10000}, -1,
       "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&0", 0x1D5A, 0x0101, "ZERDIX EMULATED DVD-RW"}}},
    // Two pairs of ranges and a channel address of 2: no command block is chosen; a record with
    // memory reads no transfer modes on Vista.
    {"sata-ahci.json",
     true,
     {{"IDE\\CDROMZERDIX___EMULATED_DVD-RW_1.00\\4&2B8E0F3A&0&2.0.0", true, {2, 0, 0, 0}, true, 2,
       kNone, kNone, {{0xF7FFE000, 0x800}}, 3, {0, 0, 0}, -1,
       "PCI\\VEN_1D5A&DEV_2922&SUBSYS_00000000&REV_02\\3&11583659&0&FA", 0x1D5A, 0x2922,
       "ZERDIX EMULATED DVD-RW ATA Device"}}},
    {"usb.json",
     true,
     {{"USBSTOR\\CDROM&VEN_ZERDIX&PROD_EMULATED_DVD-RW&REV_1.00\\000000000001&0", true,
       {3, 0, 0, 0}, false, 3, kNone, kNone, {}, 7, {0, 0, 0}, -1,
       "USB\\VID_152D&PID_2339\\MSFT30000000001", 0x152D, 0x2339,
       "ZERDIX EMULATED DVD-RW USB Device"}}},
    // The card's channel reports nothing: the card's second command block (channel address 1)
    // and its memory; its UI number is the channel number. Only one of the card's mode values
    // exists.
    {"two-controllers.json",
     false,
     {{"IDE\\CDROMZERDIX___CHIPSET_DRIVE___1.00\\5&2C4B8E1A&0&1.0.0", true, {1, 0, 0, 0}, true, 1,
       {0x170, 8}, {0x376, 1}, {}, 3, {0x2000, -1, -1}, -1, "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1",
       0x1D5A, 0x0101, "ZERDIX CHIPSET DRIVE"},
      {"IDE\\CDROMZERDIX___CARD_DRIVE______1.00\\6&1C2D3E4F&0&1.0.0", true, {3, 0, 0, 0}, true, 1,
       {0xE800, 8}, {0xE482, 1}, {{0xFEAFF000, 0x100}}, 3, {0x10, 0, 0}, 5,
       "PCIIDE\\IDECHANNEL\\5&10B6A1E2&0&1", 0x1095, 0x0680, "ZERDIX CARD DRIVE"}}},
    // A 256-port window is no command block; the path id stands for the channel.
    {"scsi-adapter.json",
     true,
     {{"SCSI\\CDROM&VEN_ZERDIX&PROD_EMULATED_DVD-RW&REV_1.00\\5&2F3E4D5C&0&040", true,
       {2, 0, 4, 0}, false, 0, kNone, kNone, {{0xFEBFF000, 0x1000}}, 1, {0, 0, 0}, -1,
       "PCI\\VEN_9005&DEV_00CF&SUBSYS_00000000&REV_01\\4&1A2B3C4D&0&0020", 0x9005, 0x00CF,
       "ZERDIX EMULATED DVD-RW SCSI CdRom Device"}}},
    // Nothing reports ports: the legacy ports by channel address. The drive whose path does not
    // open has no address and goes last; its missing friendly name stays empty.
    {"broken.json",
     false,
     {{"IDE\\CDROMZERDIX___PRIMARY_DRIVE___1.00\\5&2C4B8E1A&0&0.0.0", true, {0, 0, 0, 0}, true, 0,
       {0x1F0, 8}, {0x3F6, 1}, {}, 3, {0, 0, 0}, -1, "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&0", 0x1D5A,
       0x0101, "ZERDIX PRIMARY DRIVE"},
      {"IDE\\CDROMZERDIX___LOCKED_DRIVE____1.00\\5&2C4B8E1A&0&1.0.0", false, {0, 0, 0, 0}, true, 1,
       {0x170, 8}, {0x376, 1}, {}, 0, {0, 0, 0}, -1, "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1", 0x1D5A,
       0x0101, ""}}},
};

// Each InventoryCase becomes one test instance over its own device tree.
class DevMgrInventory : public ::testing::TestWithParam<InventoryCase> {};

TEST_P(DevMgrInventory, RecordsOrderRangesAndTransferModes) {
  const InventoryCase& tree = GetParam();
  DevMgrPc pc(LoadTree(tree.scenario));
  auto manager = pc.Manager();
  ASSERT_TRUE(manager->LoadCdromInventory());
  ASSERT_EQ(manager->RecordCount(), static_cast<int>(tree.records.size()));
  // Every tree here has one drive letter per record, including the broken one whose path does not
  // open.
  EXPECT_EQ(manager->CdromLetterCount(), tree.records.size());
  for (std::size_t i = 0; i < tree.records.size(); ++i) {
    const ExpectedRecord& want = tree.records[i];
    const RegData& got = manager->Records()[i];
    SCOPED_TRACE(want.instanceId);
    EXPECT_EQ(got.instanceId, want.instanceId);
    EXPECT_EQ(got.addressValid, want.addressValid);
    if (want.addressValid) {
      EXPECT_EQ(got.scsiAddress[0], 8);  // SCSI_ADDRESS.Length
      EXPECT_EQ((std::array{got.Port(), got.Path(), got.Target(), got.Lun()}), want.address);
    }
    EXPECT_EQ(got.ide, want.ide);
    EXPECT_EQ(got.UIAddress, want.uiAddress);
    EXPECT_EQ(got.ioValid, want.commandBlock.length != 0);
    // A chosen command block marks the record's I/O as valid with kind 2; without one, both are
    // zero.
    EXPECT_EQ(got.ioKind, want.commandBlock.length != 0 ? 2u : 0u);
    EXPECT_EQ(got.commandBlock, want.commandBlock);
    EXPECT_EQ(got.controlBlock, want.controlBlock);
    // ASSERT rather than EXPECT, so a count mismatch stops the test before the loop reads
    // got.memory at indices it may not hold.
    ASSERT_EQ(got.memoryCount, want.memory.size());
    EXPECT_EQ(got.memoryPresent, !want.memory.empty());
    for (std::size_t m = 0; m < want.memory.size(); ++m) EXPECT_EQ(got.memory[m], want.memory[m]);
    EXPECT_EQ(got.busType, want.busType);
    EXPECT_EQ(got.currentMode, want.modes[0]);
    EXPECT_EQ(got.allowedMode, want.modes[1]);
    EXPECT_EQ(got.userAllowedMode, want.modes[2]);
    // A negative expected channel number means the record must report no channel number, and the
    // value is then not compared.
    EXPECT_EQ(got.channelNumberValid, want.channelNumber >= 0);
    if (want.channelNumber >= 0) {
      EXPECT_EQ(got.channelNumber, want.channelNumber);
    }
    EXPECT_EQ(got.friendlyName, want.friendlyName);
    EXPECT_EQ(got.classGuid, platform::kCdromSetupClass);
    // The interface path must carry the standard CD-ROM device interface class GUID.
    EXPECT_NE(got.devicePath.find("#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}"), std::string::npos);
    // The ancestors run from the parent up to the root.
    ASSERT_GE(got.parents.size(), 2u);
    EXPECT_EQ(got.parents.front().deviceId, want.parentId);
    EXPECT_EQ(got.parents.back().deviceId, "HTREE\\ROOT\\0");
    // Only the nearest ancestor with a nonzero vendor id is compared; the loop breaks there, and
    // vendorSeen fails the test if no ancestor has one.
    bool vendorSeen = false;
    for (const DevNodeInfo& ancestor : got.parents) {
      if (ancestor.vendorId == 0) continue;
      EXPECT_EQ(ancestor.vendorId, want.parentVendor);
      EXPECT_EQ(ancestor.productId, want.parentProduct);
      vendorSeen = true;
      break;
    }
    EXPECT_TRUE(vendorSeen);
  }
  // The modes compared above were already filled in by LoadCdromInventory; this call's return must
  // match the case's flag.
  EXPECT_EQ(manager->LoadTxModeSetting(), tree.transferModesComplete);
  // Every device set, configuration and descriptor handle was given back.
  EXPECT_EQ(pc.pc.deviceTree.OpenHandles(), 0u);
}

// Names come from the scenario file: "ide-pc.json" is cut at the dot to "ide-pc" and its hyphen
// becomes an underscore, giving ide_pc, because test names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Trees, DevMgrInventory, ::testing::ValuesIn(kInventories),
                         [](const auto& test) {
                           std::string name = test.param.scenario;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// The parents' details come from the device set of their class: bus number, address parts,
// location and service of the USB bridge and the host controller above it.
TEST(DevMgrNodeChain, AncestorsCarryTheirBusDetails) {
  DevMgrPc pc(LoadTree("usb.json"));
  auto manager = pc.Manager();
  ASSERT_TRUE(manager->LoadCdromInventory());
  // at throws if the tree yields no record, instead of reading past the end.
  const auto& parents = manager->Records().at(0).parents;
  // The chain runs upward from the USB storage device's parent: the bridge, the root hub, the host
  // controller, then the tree's root.
  ASSERT_EQ(parents.size(), 4u);
  EXPECT_EQ(parents[0].service, "USBSTOR");
  EXPECT_EQ(parents[0].location, "Port_#0003.Hub_#0001");
  EXPECT_EQ(parents[0].driverKey, "{36FC9E60-C465-11CF-8056-444553540000}\\0012");
  EXPECT_EQ(parents[0].classGuid, platform::kUsbSetupClass);
  EXPECT_TRUE(parents[0].addressLowValid);
  // The bridge's low address part is 3, matching the port number in its location Port_#0003.
  EXPECT_EQ(parents[0].addressLow, 3);
  EXPECT_EQ(parents[1].deviceId, "USB\\ROOT_HUB20\\4&1E0F3C2B&0");
  // The root hub's id carries no VID_ or PID_, so its vendor stays 0 and it has no valid low
  // address.
  EXPECT_EQ(parents[1].vendorId, 0);
  EXPECT_FALSE(parents[1].addressLowValid);
  // The host controller's PCI id supplies vendor and device, and its bus number counts as valid
  // even though it is 0.
  EXPECT_EQ(parents[2].vendorId, 0x1D5A);
  EXPECT_EQ(parents[2].productId, 0x3A3A);
  EXPECT_TRUE(parents[2].busNumberValid);
  EXPECT_EQ(parents[2].busNumber, 0);
  EXPECT_EQ(parents[2].addressHigh, 0x1D);
  EXPECT_EQ(parents[2].addressLow, 0x07);
}

TEST(DevMgrParsing, VendorAndDeviceFromPciAndUsbIds) {
  struct Case {
    const char* id;
    std::uint16_t vendor;
    std::uint16_t product;
  };
  const Case cases[] = {
      {"PCI\\VEN_8086&DEV_24CB&SUBSYS_80891043&REV_02\\3&267A616A&0&F9", 0x8086, 0x24CB},
      {"pci\\ven_10de&dev_0053\\3&1", 0x10DE, 0x0053},
      {"USB\\VID_04B4&PID_6830\\0000", 0x04B4, 0x6830},
      {"USB\\ROOT_HUB20\\4&1", 0, 0},
      {"HID\\VID_046D&PID_C52B", 0, 0},           // VID/PID only count for USB ids
      {"PCI\\VEN_80G6&DEV_24CB\\3", 0, 0},        // not hexadecimal
      {"USB\\VID_04B4&PID_68", 0, 0},             // cut short
      {"PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&0", 0, 0},
  };
  // Prefixes match regardless of case, as the lower-case pci id shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Starting at 1 shows that the parser writes 0 on failure rather than leaving the outputs
    // untouched.
    std::uint16_t vendor = 1;
    std::uint16_t product = 1;
    ParseVendorDevice(c.id, vendor, product);
    EXPECT_EQ(vendor, c.vendor);
    EXPECT_EQ(product, c.product);
  }
}

TEST(DevMgrParsing, TransferModeMaskIsTheHighestSetBit) {
  // The highest set bit alone: 0x7FF gives 0x400 and 0x10010 gives 0x10000; zero stays zero and a
  // lone top bit is kept, but an all-ones value yields -1.
  const std::pair<std::uint32_t, std::int32_t> cases[] = {
      {0x0, 0},         {0x1, 0x1},       {0x10010, 0x10000}, {0x7FF, 0x400},
      {0x2010, 0x2000}, {0xFFFFFFFF, -1}, {0x80000000, static_cast<std::int32_t>(0x80000000)},
  };
  for (const auto& [value, mask] : cases) EXPECT_EQ(HighestBitMask(value), mask) << value;
}

// Builds a bare record whose eight-byte address starts with its length 8 and ends with port, path,
// target and lun.
RegData At(const char* id, bool valid, std::uint8_t port, std::uint8_t path, std::uint8_t target,
           std::uint8_t lun) {
  RegData record;
  record.instanceId = id;
  record.addressValid = valid;
  record.scsiAddress = {8, 0, 0, 0, port, path, target, lun};
  return record;
}

TEST(DevMgrOrder, AddressOrderLaterRecordWinsTiesRecordsWithoutAddressLast) {
  std::vector<RegData> records = {
      At("no-address-1", false, 0, 0, 0, 0), At("port1", true, 1, 0, 0, 0),
      At("port0-path15", true, 0, 15, 0, 0), At("tie-first", true, 0, 0, 1, 0),
      At("tie-second", true, 0, 0, 1, 0),    At("no-address-2", false, 0, 0, 0, 0),
      At("lun3", true, 0, 0, 0, 3),          At("target1-lun0", true, 0, 0, 1, 0),
  };
  RearrangeByAddress(records);
  // Traced: the order is by port, path, target, then lun, so lun3 at (0,0,0,3) leads; the three
  // records at (0,0,1,0) come out in reverse of their input order, later first; records without an
  // address keep their input order at the end.
  const std::vector<std::string> expected = {"lun3",         "target1-lun0", "tie-second",
                                             "tie-first",    "port0-path15", "port1",
                                             "no-address-1", "no-address-2"};
  std::vector<std::string> order;
  for (const RegData& record : records) order.push_back(record.instanceId);
  EXPECT_EQ(order, expected);
}

// The inventory and the command path's drive table sort the same drives differently when two
// report the same address: the drive table keeps the listing order, the inventory lets the later
// one win.
TEST(DevMgrOrder, EqualAddressesInventoryAndDriveTableDiffer) {
  // Both drives report adapter 1, path 0, target 0, lun 0, so only the tie rule decides their
  // order.
  sim::MachineScenario scenario;
  for (const char* root : {"D:\\", "E:\\"}) {
    sim::DriveDefinition drive;
    drive.setup.root = root;
    drive.setup.address = {1, 0, 0, 0};
    // "DRIVE D" and "DRIVE E" show up as DRIVE_D and DRIVE_E in the instance ids checked below.
    drive.config.identity.product = std::string("DRIVE ") + root[0];
    scenario.drives.drives.push_back(drive);
  }
  DevMgrPc pc(scenario);
  auto manager = pc.Manager();
  ASSERT_TRUE(manager->LoadCdromInventory());
  ASSERT_EQ(manager->RecordCount(), 2);
  EXPECT_NE(manager->Records()[0].instanceId.find("DRIVE_E"), std::string::npos);
  EXPECT_NE(manager->Records()[1].instanceId.find("DRIVE_D"), std::string::npos);

  // The drive table is built directly over the same simulated PC's pass-through, system and clock,
  // so it sees the same two drives as the inventory.
  AtapiDevice table({pc.pc.passThrough, pc.pc.system, pc.pc.clock, platform::NoMessages()},
                    nullptr);
  ASSERT_EQ(table.DriveCount(), 2);
  EXPECT_EQ(table.DeviceEntry(0)->root, "D:\\");
  EXPECT_EQ(table.DeviceEntry(1)->root, "E:\\");
}

}  // namespace
}  // namespace zerdix::device
