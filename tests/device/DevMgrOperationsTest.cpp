// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/AtapiDevice.h"
#include "platform/CdromDevices.h"
#include "device/TDevMgr.h"
#include "tests/device/DevMgrTestSupport.h"

namespace zerdix::device {
namespace {

using testing::DevMgrPc;
using testing::LoadTree;
using platform::CdromHandOver;
using platform::CdromsTakenAway;

// Path of the second trace the device manager writes, in the temporary folder. The full-run test
// puts stale text here first and then expects only the fresh lines, so the file is started anew on
// each run rather than appended to.
constexpr char kTempTrace[] = "C:\\WINDOWS\\TEMP\\DEBUG.TXT";

// One drive at D:\ as the secondary master of a plain IDE PC.
sim::MachineScenario OneDrivePc() {
  sim::MachineScenario scenario;
  sim::DriveDefinition drive;
  // "D:\\" is the one root the removal test expects to vanish from the pass-through and come back
  // after the rescan.
  drive.setup.root = "D:\\";
  drive.setup.address = {1, 0, 0, 0};
  scenario.drives.drives.push_back(drive);
  return scenario;
}

// The drives the command path finds, by revision.
std::vector<std::string> Revisions(DevMgrPc& pc) {
  // A new device object on every call, so each call lists only the drives the pass-through holds
  // at that moment. Nothing is carried over from an earlier listing.
  AtapiDevice device({pc.pc.passThrough, pc.pc.system, pc.pc.clock, platform::NoMessages()},
                     nullptr);
  std::vector<std::string> revisions;
  for (int i = 0; i < device.DriveCount(); ++i) {
    // The revision is read from the command path's own device entry, not from the scenario. The
    // value therefore shows which firmware the drive reports after any reset.
    revisions.emplace_back(FieldText(device.DeviceEntry(i)->revision));
  }
  return revisions;
}

// After an update: the drive's parent is removed, the drive leaves the pass-through, and the
// rescan brings it back with the firmware it restarts with.
TEST(DevMgrRemoval, RemovedParentTakesTheDriveAwayRescanBringsItBackWithNewFirmware) {
  DevMgrPc pc(OneDrivePc());
  sim::EmulatedDrive& drive = pc.pc.passThrough.Drive(0);
  // A completed download whose new firmware runs from the next power-on.
  drive.AddResetHandler([](sim::EmulatedDrive& d) { d.config().identity.revision = "2.00"; });
  auto manager = pc.Manager();
  ASSERT_TRUE(manager->LoadCdromInventory());
  ASSERT_EQ(Revisions(pc), std::vector<std::string>{"1.00"});
  // This handle is opened while the drive is present and kept on purpose, so the test can later
  // check how a stale handle behaves after removal.
  auto open = pc.pc.passThrough.OpenRoot("D:\\");
  ASSERT_NE(open.device, nullptr);

  // The first record's first parent is the node removed; at() throws and fails the test if the
  // inventory found no record or no parent.
  const std::string parent = manager->Records().at(0).parents.at(0).deviceId;
  EXPECT_EQ(parent, "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1");
  // Removing the parent must take three things away at once: the node in the device tree, the root
  // in the pass-through listing, and any new open on that root.
  EXPECT_TRUE(manager->RemoveDeviceById(parent));
  EXPECT_FALSE(pc.pc.deviceTree.Present(parent));
  EXPECT_EQ(pc.pc.passThrough.ListCdromRoots(), std::vector<std::string>{});
  EXPECT_EQ(pc.pc.passThrough.OpenRoot("D:\\").device, nullptr);
  // A handle opened before fails like a vanished device.
  std::array<std::uint8_t, 96> reply{};
  platform::ScsiRequest inquiry;
  // A 12-byte INQUIRY command (opcode 0x12) whose allocation length in byte 4 is 96, matching the
  // reply buffer and transferLength.
  inquiry.cdb = {0x12, 0, 0, 0, 96, 0, 0, 0, 0, 0, 0, 0};
  inquiry.direction = platform::kDataIn;
  inquiry.buffer = reply;
  inquiry.transferLength = 96;
  inquiry.timeoutSeconds = 5;
  // The handle itself is not rejected. Instead, the command sent through it fails with the
  // not-connected error, as a real vanished device would.
  EXPECT_EQ(open.device->Execute(inquiry).systemError, sim::kErrorDeviceNotConnected);
  // With the drive gone, the command path finds no drives at all, not a stale entry.
  EXPECT_TRUE(Revisions(pc).empty());

  EXPECT_TRUE(manager->RescanDevices());
  EXPECT_TRUE(pc.pc.deviceTree.Present(parent));
  EXPECT_EQ(pc.pc.passThrough.ListCdromRoots(), std::vector<std::string>{"D:\\"});
  EXPECT_EQ(Revisions(pc), std::vector<std::string>{"2.00"});
  // Every handle the manager opened on the device tree during removal and rescan has been closed
  // again.
  EXPECT_EQ(pc.pc.deviceTree.OpenHandles(), 0u);
}

// Removal and rescan that cannot be done fail cleanly and leave the tree as it was.
TEST(DevMgrRemoval, FailuresReportZeroAndChangeNothing) {
  // Each row says what the setup changes, which id is removed, and the expected results of removal
  // and rescan. It also names one trace line that must be present to show how far the operation
  // got.
  struct Case {
    const char* name;
    std::function<void(sim::MachineScenario&)> setUp;
    std::string id;  // removed first ("" : nothing removed)
    bool removed;
    bool rescanned;
    const char* traceLine;  // a line the trace must hold
  };
  const std::string channel = "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1";
  const std::vector<Case> cases = {
      {"unmatched id", [](sim::MachineScenario&) {}, "PCI\\VEN_FFFF&DEV_FFFF\\0", false, true,
       "sTargetDrvId: PCI\\VEN_FFFF&DEV_FFFF\\0"},
      {"removal refused",
       [](sim::MachineScenario& s) {
         // The default nodes are copied first, so the tree stays the default one except for the
         // refusal flag on its third node.
         s.deviceTree.emplace();
         s.deviceTree->nodes = sim::DefaultDeviceTree(s.drives).nodes;
         s.deviceTree->nodes[2].removalRefused = true;
       },
       channel, false, true, "fpSetupDiCallClassInstaller FAIL"},
      {"no machine connection",
       [](sim::MachineScenario& s) {
         s.deviceTree.emplace();
         // Without the machine-connection entry, the removal still succeeds but the rescan cannot
         // run. The drive therefore stays away afterwards, as the root check below expects.
         s.deviceTree->missingEntries = {platform::DeviceTreeEntry::kCM_Connect_MachineA};
       },
       channel, true, false, "fpSetupDiCallClassInstaller OK"},
      {"re-enumeration refused",
       [](sim::MachineScenario& s) {
         s.deviceTree.emplace();
         // Here the rescan reaches its "Before RescanPC" line but fails. The count check below
         // then expects no "RescanPC OK" line.
         s.deviceTree->reenumerationFails = true;
       },
       channel, true, false, "Before RescanPC: \\\\ZERDIX-PC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scenario for every row, so one row's setUp never carries into the next.
    sim::MachineScenario scenario = OneDrivePc();
    c.setUp(scenario);
    DevMgrPc pc(scenario);
    auto manager = pc.Manager();
    ASSERT_TRUE(manager->LoadCdromInventory());
    EXPECT_EQ(manager->RemoveDeviceById(c.id), c.removed);
    // A failed removal must not have touched the tree, so the count of removals is 0 rather than a
    // partial 1.
    EXPECT_EQ(pc.pc.deviceTree.Removals(), c.removed ? 1 : 0);
    EXPECT_EQ(pc.pc.passThrough.ListCdromRoots()->size(), c.removed ? 0u : 1u);
    EXPECT_EQ(manager->RescanDevices(), c.rescanned);
    // Roots stay at zero only when the removal worked and the rescan did not. For example, "no
    // machine connection" gives removed = true and rescanned = false, so 0. Each other row gives
    // 1: either nothing was removed, or the rescan restored the drive.
    EXPECT_EQ(pc.pc.passThrough.ListCdromRoots()->size(), c.removed && !c.rescanned ? 0u : 1u);
    EXPECT_EQ(pc.pc.deviceTree.OpenHandles(), 0u);
    const auto lines = pc.Lines(TDevMgr::kRootTracePath);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.traceLine), lines.end());
    // The success line appears exactly once on a good rescan. A failed rescan leaves no such line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RescanPC OK: \\\\ZERDIX-PC"),
              c.rescanned ? 1 : 0);
  }
}

// The lines a property read leaves in the temporary trace: a first read with no buffer, then the
// read with the size asked for; a missing property ends with its error.
void PropertyLines(std::vector<std::string>& lines, const char* property, const char* value) {
  // The expected trace is built line by line. A present value first fails with error 122 and
  // reports the size needed, which counts the terminating zero. For example, "IDE" gives "Buffer
  // needed = 4". A missing value fails with error 13 and nothing more.
  lines.push_back(std::string("call fpSetupDiGetDeviceRegistryProperty ") + property);
  if (value == nullptr) {
    lines.push_back("Last Error = 13");
    return;
  }
  lines.push_back("Last Error = 122");
  lines.push_back("ERROR_INSUFFICIENT_BUFFER found");
  lines.push_back("Buffer needed = " + std::to_string(std::strlen(value) + 1));
}

// One enumerated entry of a controller pass: its index i and driver key are always logged. A null
// id stands for an entry the pass does not take. Examples are the CD-ROM entry, and every entry in
// the SCSI adapter pass, whose count is 0.
void ControllerLines(std::vector<std::string>& lines, int i, const std::string& driver,
                     const char* id) {
  lines.push_back("call fpSetupDiEnumDeviceInfo");
  lines.push_back("call fpSetupDiGetDeviceRegistryProperty(SPDRP_DRIVER)...i=" +
                  std::to_string(i));
  lines.push_back("DRIVER = " + driver + "...i=" + std::to_string(i));
  if (id == nullptr) return;
  lines.push_back("call SetupDiGetDeviceInstanceId");
  lines.push_back(std::string("DeviceInstanceID = ") + id);
  // A taken controller has these seven properties read, in this order. Unlike the temporary trace,
  // no buffer-size lines follow them here.
  for (const char* property :
       {"SPDRP_DEVICEDESC", "SPDRP_ENUMERATOR_NAME", "SPDRP_PHYSICAL_DEVICE_OBJECT_NAME",
        "SPDRP_LOCATION_INFORMATION", "SPDRP_HARDWAREID", "SPDRP_COMPATIBLEIDS",
        "SPDRP_FRIENDLYNAME"}) {
    lines.push_back(std::string("call fpSetupDiGetDeviceRegistryProperty(") + property + ")");
  }
}

// One whole run of the device manager on a PC with one drive: both traces, line by line.
TEST(DevMgrTrace, OneFullRunLineByLine) {
  DevMgrPc pc(OneDrivePc());
  // Stale content from an earlier run. The final comparison of the temporary trace would fail if
  // this line survived.
  pc.pc.files.Put(kTempTrace, "left from an earlier run\n");
  {
    // The manager lives only inside this block. Its destructor writes "Deconstructor ok " before
    // either trace is read below.
    auto manager = pc.Manager();
    ASSERT_TRUE(manager->LoadCdromInventory());
    ASSERT_TRUE(manager->RemoveDeviceById(manager->Records().at(0).parents.at(0).deviceId));
    ASSERT_TRUE(manager->RescanDevices());
  }
  const std::string hdc = "{4D36E96A-E325-11CE-BFC1-08002BE10318}\\";
  const std::string cdrom = "{4D36E965-E325-11CE-BFC1-08002BE10318}\\0001";
  const char* controller = "PCI\\VEN_1D5A&DEV_0101&SUBSYS_00000000&REV_01\\3&2411E6FE&0&F9";
  const char* primary = "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&0";
  const char* secondary = "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1";

  std::vector<std::string> root = {
      "Constructor ok ",
      "Check sysytem support",
      "Check sysytem support ok",
      "new memory for mRegData",
      "call GetCdRomRegistryInfo",
      "call GetGuidRegistryInfo(CdRomClassGuid)",
      "call GetScsiAddr",
      "dwCount = 1",
      "Rearrange Array",
      "Rearrange Array ok",
      "call GetGuidRegistryInfoByDriver(GUID_DEVCLASS_HDC)",
      "call fpSetupDiGetClassDevs",
  };
  // The HDC pass enumerates four entries. The first three have driver keys in the HDC class and
  // are taken (dwCountDriver = 3); the fourth is the CD-ROM's key and is skipped.
  ControllerLines(root, 0, hdc + "0000", controller);
  ControllerLines(root, 1, hdc + "0001", primary);
  ControllerLines(root, 2, hdc + "0002", secondary);
  ControllerLines(root, 3, cdrom, nullptr);
  root.insert(root.end(), {"call fpSetupDiEnumDeviceInfo", "call fpSetupDiDestroyDeviceInfoList",
                           "dwCountDriver = 3",
                           "call GetGuidRegistryInfoByDriver(GUID_DEVCLASS_SCSIADAPTER)",
                           "call fpSetupDiGetClassDevs"});
  // The SCSI adapter pass walks the same four entries and takes none of them.
  ControllerLines(root, 0, hdc + "0000", nullptr);
  ControllerLines(root, 1, hdc + "0001", nullptr);
  ControllerLines(root, 2, hdc + "0002", nullptr);
  ControllerLines(root, 3, cdrom, nullptr);
  // The rest of the run follows in order: the parent walk of the one record, its port and memory
  // resources, the removal of the channel, and the rescan of the machine.
  root.insert(root.end(),
              {"call fpSetupDiEnumDeviceInfo", "call fpSetupDiDestroyDeviceInfoList",
               "dwCountDriverScsi = 0", "call fpCM_Locate_DevNode ... j=0",
               "call fpCM_Get_Parent ... j=0", "call fpCM_Get_Device_ID ... j=0",
               "call fpCM_Get_DevNode_Registry_Property ... j=0", "Check UINumber ... j=0",
               "call GetDevInstConfig ... j=0", "Port IO Resource (1)",
               "tMyIOResource.IO_Addr[t].IOD_Alloc_Base = 170",
               "tMyIOResource.IO_Addr[t].IOD_Alloc_End = 177", "Mem IO Resource (0)",
               "call LoadTxModeSetting", "Check sysytem support", "Check sysytem support ok",
               "hDevInfoSet: *", std::string("sTargetDrvId: ") + secondary,
               "DeviceInfoData.cbSize: " + std::to_string(platform::kDeviceInfoDataSize),
               "fpSetupDiCallClassInstaller OK", "Check sysytem support",
               "Check sysytem support ok", "Before RescanPC: \\\\ZERDIX-PC",
               "RescanPC OK: \\\\ZERDIX-PC", "Deconstructor ok "});

  const auto rootLines = pc.Lines(TDevMgr::kRootTracePath);
  // Sizes are compared first, so the loop below can index rootLines for every expected line.
  ASSERT_EQ(rootLines.size(), root.size());
  for (std::size_t i = 0; i < root.size(); ++i) {
    // The info-set handle differs from run to run, so that line is checked only for the prefix
    // followed by a non-empty run of uppercase hex digits.
    if (root[i] == "hDevInfoSet: *") {
      const std::string prefix = "hDevInfoSet: ";
      // std::min keeps substr from throwing when the line is shorter than the prefix. In that case
      // the empty result fails the check instead.
      const std::string handle = rootLines[i].substr(std::min(prefix.size(), rootLines[i].size()));
      EXPECT_TRUE(rootLines[i].starts_with(prefix) && !handle.empty() &&
                  handle.find_first_not_of("0123456789ABCDEF") == std::string::npos)
          << "line " << i + 1 << ": " << rootLines[i];
    } else {
      EXPECT_EQ(rootLines[i], root[i]) << "line " << i + 1;
    }
  }

  // The temporary folder's trace was started anew. One drive letter: one record, so the listing
  // stops after the first interface.
  std::vector<std::string> temp = {"call fpSetupDiGetClassDevs", "Enter while loop",
                                   "call fpSetupDiEnumDeviceInterfaces",
                                   "call fpSetupDiGetDeviceInterfaceDetail", "nCount = 1"};
  // Each property is read twice, once to learn the size and once to fetch it. The values here are
  // what the default one-drive tree reports.
  PropertyLines(temp, "SPDRP_DEVICEDESC", "CD-ROM Drive");
  PropertyLines(temp, "SPDRP_ENUMERATOR_NAME", "IDE");
  PropertyLines(temp, "SPDRP_PHYSICAL_DEVICE_OBJECT_NAME", "\\Device\\Ide\\IdeDeviceP1T0L0-3");
  PropertyLines(temp, "SPDRP_DRIVER", cdrom.c_str());
  PropertyLines(temp, "SPDRP_SERVICE", "cdrom");
  PropertyLines(temp, "SPDRP_LOCATION_INFORMATION", "0");
  // Three ids, each with its terminator (the underscores between them); the list's own terminator
  // is the one every value has.
  PropertyLines(temp, "SPDRP_HARDWAREID",
                "IDE\\CDROMZERDIX___EMULATED_DVD-RW__1.00_IDE\\CdRom_GenCdRom_");
  // The drive has no compatible ids, so this read ends with error 13.
  PropertyLines(temp, "SPDRP_COMPATIBLEIDS", nullptr);
  PropertyLines(temp, "SPDRP_FRIENDLYNAME", "ZERDIX EMULATED DVD-RW");
  // After the listing, the resource configuration of the drive's parent is read, two resource
  // descriptors in turn. The result is recorded as the first record's address.
  temp.insert(temp.end(), {"call fpSetupDiDestroyDeviceInfoList",
                           "<< ========== Enter GetDevInstConfig ========== >>",
                           " Call fpCM_Get_First_Log_Conf",
                           " Call While loop fpCM_Get_Next_Res_Des ", " Call fpCM_Get_Res_Des_Data",
                           " Call fpCM_Free_Res_Des_Handle", " Call fpCM_Get_Res_Des_Data",
                           " Call fpCM_Free_Res_Des_Handle", "regData[0].UIAddress = 1"});
  // Whole-vector equality: the stale line from before the run must be gone, and nothing may be
  // added or missing.
  EXPECT_EQ(pc.Lines(kTempTrace), temp);
}

// Without the setup API every operation fails at once and touches nothing.
TEST(DevMgrUnsupported, EveryOperationFailsAtOnce) {
  sim::MachineScenario scenario = OneDrivePc();
  // With the setup API unavailable, each call must fail at its support check, before any tree
  // access.
  scenario.deviceManagerFails = true;
  DevMgrPc pc(scenario);
  auto manager = pc.Manager();
  // A list with full capacity, so a zero count below comes from the failure and not from lack of
  // room.
  std::vector<RegData> records(kControllerListRecords);
  tMyIOResource ranges;
  EXPECT_FALSE(manager->LoadCdromInventory());
  EXPECT_EQ(manager->RecordCount(), 0);
  EXPECT_EQ(manager->GetGuidRegistryInfoByDriver(platform::kHdcSetupClass, records), 0);
  EXPECT_EQ(manager->GetCdRomRegistryInfo(records), 0);
  EXPECT_FALSE(manager->GetDevInstConfigById("PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1", ranges));
  EXPECT_FALSE(manager->RemoveDeviceById("PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&1"));
  EXPECT_FALSE(manager->RemoveCdromDevices());
  EXPECT_FALSE(manager->StopCdromDevices());
  EXPECT_FALSE(manager->ReenumerateControllers());
  EXPECT_FALSE(manager->RescanDevices());
  EXPECT_EQ(pc.pc.deviceTree.Removals(), 0);
  EXPECT_EQ(pc.pc.passThrough.ListCdromRoots()->size(), 1u);
  const auto lines = pc.Lines(TDevMgr::kRootTracePath);
  // The support check never succeeds, so no operation got past it.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Check sysytem support ok"), 0);
}

// The port-I/O path's controller list with each controller's ranges, as it asks for them.
TEST(DevMgrControllers, ControllersOfBothClassesWithTheirRanges) {
  DevMgrPc pc(LoadTree("two-controllers.json"));
  auto manager = pc.Manager();
  std::vector<RegData> controllers(kControllerListRecords);
  // Both controllers and their two channels are listed in enumeration order, four entries in all.
  ASSERT_EQ(manager->GetGuidRegistryInfoByDriver(platform::kHdcSetupClass, controllers), 4);
  EXPECT_EQ(controllers[0].instanceId,
            "PCI\\VEN_1D5A&DEV_0101&SUBSYS_00000000&REV_01\\3&2411E6FE&0&F9");
  EXPECT_EQ(controllers[0].driverKey, "{4D36E96A-E325-11CE-BFC1-08002BE10318}\\0000");
  EXPECT_EQ(controllers[0].deviceDescription, "Dual Channel PCI IDE Controller");
  EXPECT_EQ(controllers[3].instanceId, "PCIIDE\\IDECHANNEL\\5&10B6A1E2&0&1");
  tMyIOResource ranges;
  // The third entry has two port windows, each with its own control block, and one memory range.
  ASSERT_TRUE(manager->GetDevInstConfigById(controllers[2].instanceId, ranges));
  ASSERT_EQ(ranges.ioCount, 2);
  EXPECT_EQ(ranges.IO_Addr[0].IOD_Alloc_Base, 0xEC00u);
  EXPECT_EQ(ranges.IO_Addr[0].IOD_Alloc_End, 0xEC07u);
  EXPECT_EQ(ranges.controlBlocks[0].IOD_Alloc_Base, 0xE882u);
  EXPECT_EQ(ranges.IO_Addr[1].IOD_Alloc_Base, 0xE800u);
  EXPECT_EQ(ranges.controlBlocks[1].IOD_Alloc_Base, 0xE482u);
  ASSERT_EQ(ranges.memCount, 1);
  EXPECT_EQ(ranges.Mem_Addr[0].IOD_Alloc_End, 0xFEAFF0FFu);
  // The fourth entry and an id absent from the tree both yield false rather than empty ranges.
  EXPECT_FALSE(manager->GetDevInstConfigById(controllers[3].instanceId, ranges));
  EXPECT_FALSE(manager->GetDevInstConfigById("PCI\\VEN_0000&DEV_0000\\0", ranges));
  // A second PC with a SCSI adapter. The same list is reused, and the adapter overwrites its first
  // slot.
  DevMgrPc scsi(LoadTree("scsi-adapter.json"));
  auto scsiManager = scsi.Manager();
  ASSERT_EQ(scsiManager->GetGuidRegistryInfoByDriver(platform::kScsiAdapterSetupClass, controllers),
            1);
  EXPECT_EQ(controllers[0].instanceId,
            "PCI\\VEN_9005&DEV_00CF&SUBSYS_00000000&REV_01\\4&1A2B3C4D&0&0020");
  EXPECT_EQ(pc.pc.deviceTree.OpenHandles(), 0u);
}

// Taking the CD-ROMs away and giving them back, on every way out of the scope.
TEST(DevMgrCdromHandOver, CdromsComeBackOnEveryWayOut) {
  struct Case {
    const char* name;
    CdromHandOver how;
    bool throwInside;
  };
  const Case cases[] = {
      {"stop and start, normal end", CdromHandOver::kStopStart, false},
      {"stop and start, exception", CdromHandOver::kStopStart, true},
      {"remove and re-enumerate, normal end", CdromHandOver::kRemoveReenumerate, false},
      {"remove and re-enumerate, exception", CdromHandOver::kRemoveReenumerate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::MachineScenario scenario = LoadTree("two-controllers.json");
    // A USB drive as well, which no IDE or SCSI controller brings back.
    const sim::MachineScenario usb = LoadTree("usb.json");
    // The USB drive joins as the third drive, after the two drives of the two-controller tree.
    scenario.drives.drives.push_back(usb.drives.drives[0]);
    // Nodes are copied by value, so usb keeps its own drive index. The copies point at drive 2,
    // the USB drive's position in the combined list.
    for (sim::SimDeviceNode node : usb.deviceTree->nodes) {
      if (node.cdrom) node.cdrom->drive = 2;
      scenario.deviceTree->nodes.push_back(node);
    }
    DevMgrPc pc(scenario);
    auto manager = pc.Manager();
    bool sawNoDrives = false;
    try {
      // The constructor takes the drives away and the destructor gives them back. Scope exit is
      // the only give-back this loop relies on.
      CdromsTakenAway away(*manager, c.how);
      EXPECT_TRUE(away.TakenAway());
      // Read inside the scope, while the drives should be away.
      sawNoDrives = pc.pc.passThrough.ListCdromRoots()->empty();
      // Thrown so that the give-back runs during stack unwinding, not just at a normal end.
      if (c.throwInside) throw std::runtime_error("flash failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(sawNoDrives);
    // All three drives are back, the USB one included, after both kinds of hand-over and both ways
    // out.
    EXPECT_EQ(pc.pc.passThrough.ListCdromRoots()->size(), 3u);
    EXPECT_EQ(pc.pc.deviceTree.OpenHandles(), 0u);
  }
}

// Giving back happens once, and also after a take-away that failed.
TEST(DevMgrCdromHandOver, GiveBackOnceEvenAfterAFailedTakeAway) {
  sim::MachineScenario scenario = LoadTree("two-controllers.json");
  // Stopping this node needs a restart, so the take-away as a whole reports failure.
  scenario.deviceTree->nodes[4].stopNeedsRestart = true;  // the card's drive
  DevMgrPc pc(scenario);
  auto manager = pc.Manager();
  {
    CdromsTakenAway away(*manager, CdromHandOver::kStopStart);
    EXPECT_FALSE(away.TakenAway());
    // The other node was still stopped, so a failed take-away can leave drives taken away.
    EXPECT_TRUE(pc.pc.deviceTree.Stopped(scenario.deviceTree->nodes[5].instanceId));
    // GiveBack reports false because the restart flag persists. It still restarts the node that
    // was stopped, as the next check shows.
    EXPECT_FALSE(away.GiveBack());  // the needs-restart flag stays
    EXPECT_FALSE(pc.pc.deviceTree.Stopped(scenario.deviceTree->nodes[5].instanceId));
  }
  // After the scope, both drives of the tree are listed again.
  EXPECT_EQ(pc.pc.passThrough.ListCdromRoots()->size(), 2u);

  DevMgrPc other(LoadTree("two-controllers.json"));
  auto otherManager = other.Manager();
  {
    CdromsTakenAway away(*otherManager, CdromHandOver::kRemoveReenumerate);
    // Both explicit calls report success. Only the first re-enumerates anything, as the count
    // below shows.
    EXPECT_TRUE(away.GiveBack());
    EXPECT_TRUE(away.GiveBack());
  }
  // Four controllers and channels and then the whole tree re-enumerated once each, not again by
  // the destructor.
  EXPECT_EQ(other.pc.deviceTree.Reenumerations(), 5);
}

// Trees that report more than the lists hold, parents that lead round in a circle, and traces
// that cannot be written: every walk ends, no list runs over, and the work goes on.
TEST(DevMgrLimits, WalksEndAndListsStopAtTheirCapacity) {
  sim::MachineScenario scenario = OneDrivePc();
  sim::SimDeviceTreeSetup tree;
  // Two nodes that are each other's parent, with the drive below them.
  sim::SimDeviceNode a;
  // a and b name each other as parent, so a parent walk that does not stop would never end.
  a.instanceId = "PCI\\VEN_1D5A&DEV_0001\\A";
  a.parentId = "PCI\\VEN_1D5A&DEV_0002\\B";
  sim::SimDeviceNode b = a;
  b.instanceId = a.parentId;
  b.parentId = a.instanceId;
  // A controller with eight port windows of 8 and eight memory ranges.
  sim::SimDeviceNode big;
  big.instanceId = "PCI\\VEN_1D5A&DEV_0003\\C";
  big.classGuid = platform::kHdcSetupClass;
  big.driverKey = "{4D36E96A-E325-11CE-BFC1-08002BE10318}\\0000";
  for (std::uint64_t i = 0; i < 8; ++i) {
    // The first field marks memory ranges, which land in Mem_Addr, and the rest land in IO_Addr.
    // Window i starts at 0xC000 + i * 0x10, so window 5 starts at 0xC050.
    big.resources.push_back({false, 0xC000 + i * 0x10, 0xC007 + i * 0x10, platform::kIoDescriptorIo});
    big.resources.push_back({true, 0xF0000000 + i * 0x1000, 0xF0000FFF + i * 0x1000, 0x2});
  }
  tree.nodes = {a, b, big};
  // Twenty more controllers than a controller list holds.
  for (int i = 0; i < 20; ++i) {
    // Each channel copies big's class and driver key, so every one is taken by the HDC pass. Its
    // resources are cleared, so only big carries ranges.
    sim::SimDeviceNode channel = big;
    channel.instanceId = "PCIIDE\\IDECHANNEL\\X&" + std::to_string(i);
    channel.resources.clear();
    tree.nodes.push_back(channel);
  }
  // Three CD-ROMs for one drive letter.
  for (int i = 0; i < 3; ++i) {
    sim::SimDeviceNode cdrom;
    cdrom.instanceId = "IDE\\CDROM\\" + std::to_string(i);
    cdrom.parentId = a.instanceId;
    cdrom.classGuid = platform::kCdromSetupClass;
    cdrom.enumerator = "IDE";
    sim::SimCdromStorage storage;
    storage.devicePath = "\\\\?\\cdrom" + std::to_string(i);
    // Only the first CD-ROM has a drive letter. The other two have -1, so the inventory ends with
    // a single record.
    storage.drive = i == 0 ? 0 : -1;
    cdrom.cdrom = storage;
    tree.nodes.push_back(cdrom);
  }
  scenario.deviceTree = tree;
  DevMgrPc pc(scenario);
  // Both trace files refuse writes. Nothing below may fail because of that, and neither file may
  // exist afterwards.
  pc.pc.files.Refuse(TDevMgr::kRootTracePath);
  pc.pc.files.Refuse(kTempTrace);
  auto manager = pc.Manager();

  ASSERT_TRUE(manager->LoadCdromInventory());
  ASSERT_EQ(manager->RecordCount(), 1);
  // The circular parent chain is cut off at kMaxChainDepth entries.
  EXPECT_EQ(manager->Records()[0].parents.size(), TDevMgr::kMaxChainDepth);
  std::vector<RegData> controllers(kControllerListRecords);
  EXPECT_EQ(manager->GetGuidRegistryInfoByDriver(platform::kHdcSetupClass, controllers),
            static_cast<int>(kControllerListRecords));
  tMyIOResource ranges;
  ASSERT_TRUE(manager->GetDevInstConfigById(big.instanceId, ranges));
  EXPECT_EQ(ranges.ioCount, kMaxIoRanges);
  EXPECT_EQ(ranges.memCount, kMaxIoRanges);
  // The last slot held is kMaxIoRanges - 1. It holds 0xC050, which is window 5 by the formula
  // above, and the memory slot holds 0xF0000000 + 5 * 0x1000. So the ranges are kept in order and
  // the rest are dropped.
  EXPECT_EQ(ranges.IO_Addr[kMaxIoRanges - 1].IOD_Alloc_Base, 0xC050u);
  EXPECT_EQ(ranges.Mem_Addr[kMaxIoRanges - 1].IOD_Alloc_Base, 0xF0005000u);
  EXPECT_EQ(pc.pc.deviceTree.OpenHandles(), 0u);
  EXPECT_FALSE(pc.pc.files.Exists(TDevMgr::kRootTracePath));
  EXPECT_FALSE(pc.pc.files.Exists(kTempTrace));
}

}  // namespace
}  // namespace zerdix::device
