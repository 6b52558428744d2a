// SPDX-License-Identifier: MIT
// The Linux device manager against fake sysfs and proc trees, with a fake kernel that answers the
// sysfs writes of the hand-over the way the real one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/LinuxDevices.h"
#include "platform/linux/LinuxFiles.h"
#include "tests/support/ScratchDir.h"

namespace zerdix::platform {
namespace {

namespace fs = std::filesystem;

// The PIIX controller's device folder, relative to the sysfs root.
constexpr char kPiix[] = "devices/pci0000:00/0000:00:01.1";
// A /proc/ioports listing in which each two spaces of indent is one level of nesting. The PCI
// device's own reservations sit at depth 1 with the ata_piix entries one level below them, while
// pata_legacy's ranges sit directly under the bus. Its 14 lines give 14 entries.
constexpr char kPiixIoPorts[] =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0170-0177 : 0000:00:01.1\n"
    "    0170-0177 : ata_piix\n"
    "  01e8-01ef : pata_legacy\n"
    "  01f0-01f7 : 0000:00:01.1\n"
    "    01f0-01f7 : ata_piix\n"
    "  0376-0376 : 0000:00:01.1\n"
    "    0376-0376 : ata_piix\n"
    "  03ee-03ee : pata_legacy\n"
    "  03f6-03f6 : 0000:00:01.1\n"
    "    03f6-03f6 : ata_piix\n"
    "  0cf8-0cff : PCI conf1\n"
    "c040-c04f : 0000:00:01.1\n"
    "  c040-c04f : ata_piix\n";

// Builds a fake sysfs and proc under a scratch directory. Every helper takes paths relative to
// that root, and the tree disappears with `scratch_`.
class FakeTree {
 public:
  FakeTree() : scratch_("zerdix-devices") {}
  fs::path root() const { return scratch_.path(); }
  fs::path sys() const { return root() / "sys"; }
  fs::path proc() const { return root() / "proc"; }

  void Write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root() / relative).parent_path());
    // A trailing newline is appended, so readers have to cope with files that end in one.
    std::ofstream(root() / relative) << text << "\n";
  }
  void Link(const fs::path& relative, const fs::path& target) {
    fs::create_directories((root() / relative).parent_path());
    // Relative targets are anchored at the scratch root, so links stay inside the fake tree.
    // Absolute targets such as /dev/sr0 are kept as given, which is how the /proc fd links point
    // at device nodes.
    fs::create_directory_symlink(target.is_absolute() ? target : root() / target, root() / relative);
  }
  void Dir(const fs::path& relative) { fs::create_directories(root() / relative); }

  // A controller folder on `bus`, with `driver` bound when not empty.
  void Controller(const std::string& path, const std::string& bus, const std::string& driver) {
    // The driver folder is created even when no driver is bound, named "none", so the bus always
    // has a drivers directory.
    Dir("sys/bus/" + bus + "/drivers/" + (driver.empty() ? "none" : driver));
    Link("sys/" + path + "/subsystem", "sys/bus/" + bus);
    // The `driver` link exists only when a driver is bound; its absence is how an unbound
    // controller looks.
    if (!driver.empty()) Link("sys/" + path + "/driver", "sys/bus/" + bus + "/drivers/" + driver);
  }
  // Host `host` under `controller`/ata`port`, with a SCSI device of `type` named `block`.
  void Host(const std::string& controller, int port, int host) {
    // For example, port 1 and host 0 under the PIIX give ".../0000:00:01.1/ata1/host0".
    const std::string hostDir = controller + "/ata" + std::to_string(port) + "/host" +
                                std::to_string(host);
    Dir("sys/" + hostDir + "/scsi_host/host" + std::to_string(host));
    Link("sys/class/scsi_host/host" + std::to_string(host),
         "sys/" + hostDir + "/scsi_host/host" + std::to_string(host));
    // Remembered so that Unit can put its devices under the right host.
    hostDirs_[host] = hostDir;
  }
  void Unit(int host, int target, int type, const std::string& block, const std::string& model) {
    const std::string address = std::to_string(host) + ":0:" + std::to_string(target) + ":0";
    // For host 1 and target 0 the address is "1:0:0:0", and dropping its last ":0" gives the
    // target folder "target1:0:0".
    const std::string dir = hostDirs_[host] + "/target" + address.substr(0, address.size() - 2) +
                            "/" + address;
    Write("sys/" + dir + "/type", std::to_string(type));
    Write("sys/" + dir + "/vendor", "ATA");
    Write("sys/" + dir + "/model", model);
    Write("sys/" + dir + "/rev", "2.5+");
    // A unit without a block name gets no block folder or holders, like a device that only has a
    // generic node.
    if (!block.empty()) {
      Dir("sys/" + dir + "/block/" + block);
      Dir("sys/class/block/" + block + "/holders");
    }
    Dir("sys/class/scsi_device/" + address);
    // The scsi_device class entry links back to the device, which is where a device/delete write
    // lands.
    Link("sys/class/scsi_device/" + address + "/device", "sys/" + dir);
  }
  // QEMU's PIIX with the drives given (block, model, type) on port 1 (host 0) and port 2 (host 1).
  void Piix(const std::vector<std::tuple<int, int, int, std::string>>& units) {
    Controller(kPiix, "pci", "ata_piix");
    Write(std::string("sys/") + kPiix + "/vendor", "0x8086");
    Write(std::string("sys/") + kPiix + "/device", "0x7010");
    Write(std::string("sys/") + kPiix + "/class", "0x010180");
    // Each resource line holds start, end and flags. The all-zero last line stands for an unused
    // BAR.
    std::ofstream(sys() / "devices/pci0000:00/0000:00:01.1/resource")
        << "0x00000000000001f0 0x00000000000001f7 0x0000000000000110\n"
           "0x00000000000003f6 0x00000000000003f6 0x0000000000000110\n"
           "0x0000000000000170 0x0000000000000177 0x0000000000000110\n"
           "0x0000000000000376 0x0000000000000376 0x0000000000000110\n"
           "0x000000000000c040 0x000000000000c04f 0x0000000000040101\n"
           "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
    // ata1 and ata2 become hosts 0 and 1, the numbering the unit tuples use.
    Host(kPiix, 1, 0);
    Host(kPiix, 2, 1);
    for (const auto& [host, target, type, block] : units) {
      // Type 5 units get the DVD model and every other type gets the disk model, which the refusal
      // texts below quote.
      Unit(host, target, type, block, type == 5 ? "QEMU DVD-ROM" : "QEMU HARDDISK");
    }
  }

 private:
  test_support::ScratchDir scratch_;
  std::map<int, std::string> hostDirs_;
};

TEST(LinuxIoPorts, OwnersAreDriversNotThePciCoresReservation) {
  // PortOwner answers with the driver entry that holds a range, never with the PCI address that
  // only reserves it.
  const auto ioports = ParseIoPorts(kPiixIoPorts);
  ASSERT_EQ(ioports.size(), 14u);
  // Entry 2 is the first ata_piix line, which is nested twice.
  EXPECT_EQ(ioports[2].start, 0x170u);
  EXPECT_EQ(ioports[2].end, 0x177u);
  EXPECT_EQ(ioports[2].depth, 2);
  EXPECT_EQ(ioports[2].name, "ata_piix");
  EXPECT_EQ(PortOwner(ioports, 0x1F0, 0x1F7), "ata_piix");
  EXPECT_EQ(PortOwner(ioports, 0x3F6, 0x3F6), "ata_piix");
  EXPECT_EQ(PortOwner(ioports, 0x1E8, 0x1EF), "pata_legacy");
  // A range that no entry covers has no owner.
  EXPECT_EQ(PortOwner(ioports, 0x168, 0x16F), "");
  // Unbound: the PCI core's reservation stays, no driver holds the ports.
  const auto unbound = ParseIoPorts("0000-0cf7 : PCI Bus 0000:00\n  01f0-01f7 : 0000:00:01.1\n");
  EXPECT_EQ(PortOwner(unbound, 0x1F0, 0x1F7), "");
  EXPECT_TRUE(IsPciAddress("0000:00:01.1"));
  EXPECT_FALSE(IsPciAddress("pata_legacy"));
}

// The three controllers come back PIIX first, then the legacy channel, then AHCI.
TEST(LinuxControllers, FoundWithIdsDriverRangesPortsAndEveryDevice) {
  FakeTree tree;
  tree.Piix({{0, 0, 5, "sr0"}, {0, 1, 5, "sr1"}, {1, 0, 0, "sda"}});
  // A legacy channel's platform device (no driver bound) and an AHCI controller.
  tree.Controller("devices/platform/pata_legacy.0", "platform", "");
  tree.Host("devices/platform/pata_legacy.0", 3, 2);
  tree.Unit(2, 0, 5, "sr2", "QEMU DVD-ROM");
  tree.Controller("devices/pci0000:00/0000:00:03.0", "pci", "ahci");
  tree.Host("devices/pci0000:00/0000:00:03.0", 4, 3);
  tree.Unit(3, 0, 5, "sr3", "QEMU DVD-ROM");

  const auto controllers = FindLinuxControllers(tree.sys(), ParseIoPorts(kPiixIoPorts));
  ASSERT_EQ(controllers.size(), 3u);
  const LinuxController& piix = controllers[0];
  EXPECT_EQ(piix.name, "0000:00:01.1");
  EXPECT_EQ(piix.subsystem, "pci");
  EXPECT_EQ(piix.driver, "ata_piix");
  EXPECT_EQ(piix.vendorId, 0x8086);
  EXPECT_EQ(piix.deviceId, 0x7010);
  EXPECT_EQ(piix.classCode, 0x010180u);
  // The ranges come from the resource file with length = end - start + 1, so 0x1F0 to 0x1F7 gives
  // 8 and 0x3F6 to 0x3F6 gives 1. The zero line is dropped.
  EXPECT_EQ(piix.ioRanges, (std::vector<LinuxPortRange>{
                               {0x1F0, 8}, {0x3F6, 1}, {0x170, 8}, {0x376, 1}, {0xC040, 16}}));
  EXPECT_EQ(piix.hosts, (std::vector<int>{0, 1}));
  EXPECT_EQ(piix.ataPorts, (std::vector<int>{1, 2}));
  ASSERT_EQ(piix.units.size(), 3u);
  EXPECT_EQ(piix.units[1].address, "0:0:1:0");
  EXPECT_EQ(piix.units[1].blockName, "sr1");
  EXPECT_EQ(piix.units[2].type, 0);
  EXPECT_EQ(piix.units[2].model, "QEMU HARDDISK");

  const LinuxController& legacy = controllers[1];
  EXPECT_EQ(legacy.name, "pata_legacy.0");
  EXPECT_EQ(legacy.driver, "");
  // The legacy channel has no resource file, and its ranges match the two pata_legacy entries of
  // kPiixIoPorts: 0x1E8 to 0x1EF (8 bytes) and 0x3EE (1 byte).
  EXPECT_EQ(legacy.ioRanges, (std::vector<LinuxPortRange>{{0x1E8, 8}, {0x3EE, 1}}));
  EXPECT_EQ(controllers[2].driver, "ahci");
  // AHCI has neither a resource file nor ioports entries, so it has no port ranges.
  EXPECT_TRUE(controllers[2].ioRanges.empty());
}

TEST(LinuxControllers, ReleasedOnlyWhenEveryDeviceIsAnIdleOpticalDrive) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, int, std::string>> units;
    std::string inUse;  // the node FindDeviceUses reports as mounted
    bool release;
    const char* says;
  };
  // An empty `says` is found at position 0 of any refusal, so the release case checks only the
  // flag.
  const Case cases[] = {
      {"two idle drives", {{0, 0, 5, "sr0"}, {0, 1, 5, "sr1"}}, "", true, ""},
      {"a disk on the other channel", {{0, 0, 5, "sr0"}, {1, 0, 0, "sda"}}, "", false,
       "also carries sda (disk, ATA QEMU HARDDISK), which is not a CD/DVD drive"},
      {"a mounted disc", {{0, 0, 5, "sr0"}, {0, 1, 5, "sr1"}}, "sr1", false,
       "carries sr1, which is in use (mounted on /media/cd)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTree tree;
    tree.Piix(c.units);
    const auto controllers = FindLinuxControllers(tree.sys(), ParseIoPorts(kPiixIoPorts));
    // The callback reports a mount only for the node named in `inUse`. Since every unit here has a
    // block name, an empty `inUse` marks nothing as used.
    const auto decisions = DecideRelease(controllers, [&](const LinuxScsiUnit& unit) {
      std::vector<LinuxDeviceUse> uses;
      if (unit.blockName == c.inUse) uses.push_back({unit.blockName, "mounted on /media/cd"});
      return uses;
    });
    // The fake tree holds only the PIIX controller, so exactly one decision comes back.
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].release, c.release);
    EXPECT_NE(decisions[0].refusal.find(c.says), std::string::npos) << decisions[0].refusal;
  }

  // Without a driver of its own nothing can be unbound; without a channel's ports (AHCI) the
  // port-I/O path has nothing to decide.
  FakeTree tree;
  tree.Controller("devices/platform/pata_legacy.0", "platform", "");
  tree.Host("devices/platform/pata_legacy.0", 3, 2);
  tree.Unit(2, 0, 5, "sr2", "QEMU DVD-ROM");
  tree.Controller("devices/pci0000:00/0000:00:03.0", "pci", "ahci");
  tree.Host("devices/pci0000:00/0000:00:03.0", 4, 3);
  tree.Unit(3, 0, 5, "sr3", "QEMU DVD-ROM");
  // Of the legacy channel and AHCI, only the legacy one gets a decision, and it is refused because
  // it has ports but no driver to unbind. The refusal lists its ports as a range and as a single
  // port.
  const auto decisions = DecideRelease(FindLinuxControllers(tree.sys(), ParseIoPorts(kPiixIoPorts)),
                                       [](const LinuxScsiUnit&) { return std::vector<LinuxDeviceUse>{}; });
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_FALSE(decisions[0].release);
  EXPECT_NE(decisions[0].refusal.find("pata_legacy.0 (no driver; ports 1E8-1EF, 3EE) cannot be unbound"),
            std::string::npos)
      << decisions[0].refusal;
}

// A use found through a partition is reported under the partition's name. The open-file scan
// leaves out /dev/null and the descriptors of the program itself.
TEST(LinuxControllers, UsesAreMountsHoldersAndOtherProcessesOpenFiles) {
  FakeTree tree;
  tree.Piix({{0, 0, 5, "sr0"}, {1, 0, 0, "sda"}});
  // sda1 exists as a partition of sda with no holders, so it shows up only through its mount.
  tree.Dir("sys/class/block/sda/sda1/holders");
  tree.Write("proc/mounts", "/dev/root / ext4 rw 0 0\n/dev/sda1 /data ext4 rw 0 0");
  tree.Link("proc/412/fd/3", "/dev/sr0");
  tree.Link("proc/412/fd/4", "/dev/null");
  tree.Link("proc/99/fd/5", "/dev/sda");  // the program itself
  // proc/self points at process 99, so the open /dev/sda in 99 is the program's own descriptor and
  // is not counted as a use.
  tree.Link("proc/self", "proc/99");
  tree.Dir("sys/class/block/sda/holders/dm-0");
  // An empty ioports list is enough here because only units and their uses are examined.
  const auto controllers = FindLinuxControllers(tree.sys(), {});
  ASSERT_EQ(controllers.size(), 1u);
  const auto cd = FindDeviceUses(tree.sys(), tree.proc(), controllers[0].units[0]);
  ASSERT_EQ(cd.size(), 1u);
  EXPECT_EQ(cd[0].device, "sr0");
  EXPECT_EQ(cd[0].how, "open in process 412");
  const auto disk = FindDeviceUses(tree.sys(), tree.proc(), controllers[0].units[1]);
  std::vector<std::string> hows;
  for (const auto& use : disk) hows.push_back(use.device + " " + use.how);
  // Mounts are reported before holders.
  EXPECT_EQ(hows, (std::vector<std::string>{"sda1 mounted on /data", "sda held by dm-0"}));
}

// The kernel's side of the hand-over: deleting a SCSI device removes it, unbinding the controller
// takes its hosts and its driver's ports, binding brings hosts and drives back (with new host
// numbers, as the kernel gives them).
struct FakeKernel {
  // Logs every write relative to the sysfs root and changes the fake tree the way the kernel
  // would.
  explicit FakeKernel(FakeTree& fake) : tree(fake) {}
  FakeTree& tree;
  std::string ioports = kPiixIoPorts;
  std::vector<std::string> writes;
  bool refuseUnbind = false;
  bool keepPorts = false;
  // Hosts 0 and 1 already belong to the PIIX, so a re-bind numbers its hosts from 2.
  int nextHost = 2;

  LinuxDeviceIo Io() {
    LinuxDeviceIo io;
    // Each read returns the current text, so an unbind is seen in the ioports list that is read
    // next.
    io.readIoPorts = [this] { return ioports; };
    // Sleeps return at once, so the test runs without delays.
    io.sleep = [](int) {};
    io.write = [this](const fs::path& path, std::string_view text) {
      const std::string relative = path.lexically_relative(tree.sys()).string();
      writes.push_back(relative + " < " + std::string(text));
      if (relative.ends_with("/device/delete")) {
        // Two parents up from ".../class/scsi_device/0:0:0:0/device/delete" is the class entry
        // itself, and that entry is removed.
        fs::remove_all(path.parent_path().parent_path());
        return true;
      }
      if (relative == "bus/pci/drivers/ata_piix/unbind") {
        // A refused unbind leaves the tree and the ports untouched.
        if (refuseUnbind) return false;
        fs::remove(tree.sys() / kPiix / "driver");
        for (const auto& host : {"host0", "host1"}) fs::remove(tree.sys() / "class/scsi_host" / host);
        fs::remove_all(tree.sys() / kPiix / "ata1");
        fs::remove_all(tree.sys() / kPiix / "ata2");
        // After the unbind only the PCI core's reservation is left, so no driver owns the ports.
        // With keepPorts, ata_piix still owns them.
        if (!keepPorts) ioports = "0000-0cf7 : PCI Bus 0000:00\n  01f0-01f7 : 0000:00:01.1\n";
        return true;
      }
      if (relative == "bus/pci/drivers/ata_piix/bind") {
        tree.Link(std::string("sys/") + kPiix + "/driver", "sys/bus/pci/drivers/ata_piix");
        const int first = nextHost;
        // The new hosts sit under ata3 and ata4, with fresh host numbers and both drives present
        // again.
        tree.Host(kPiix, 3, first);
        tree.Host(kPiix, 4, first + 1);
        tree.Unit(first, 0, 5, "sr0", "QEMU DVD-ROM");
        tree.Unit(first, 1, 5, "sr1", "QEMU DVD-ROM");
        nextHost += 2;
        ioports = kPiixIoPorts;
        return true;
      }
      // Only scan writes succeed after this point; any other path fails.
      return relative.ends_with("/scan");
    };
    return io;
  }
};

TEST(LinuxControllerRelease, TakesAndGivesBackInTheKernelsOrder) {
  FakeTree tree;
  tree.Piix({{0, 0, 5, "sr0"}, {0, 1, 5, "sr1"}});
  FakeKernel kernel(tree);
  const auto controllers = FindLinuxControllers(tree.sys(), ParseIoPorts(kernel.ioports));
  {
    // The release lives only inside this block, and the block's end gives the controller back.
    LinuxControllerRelease release(tree.sys(), kernel.Io());
    std::string problem;
    ASSERT_TRUE(release.Release(controllers[0], problem)) << problem;
    // Every SCSI device is deleted before the driver is unbound.
    EXPECT_EQ(kernel.writes, (std::vector<std::string>{
                                 "class/scsi_device/0:0:0:0/device/delete < 1",
                                 "class/scsi_device/0:0:1:0/device/delete < 1",
                                 "bus/pci/drivers/ata_piix/unbind < 0000:00:01.1"}));
    EXPECT_FALSE(fs::exists(tree.sys() / "class/scsi_device/0:0:0:0"));
    // Cleared, so that only the writes made by the give-back are checked next.
    kernel.writes.clear();
  }  // the end of the scope gives back
  // The give-back binds first and then scans each new host with the "- - -" wildcard. Hosts 2 and
  // 3 are the numbers the fake kernel handed out.
  EXPECT_EQ(kernel.writes, (std::vector<std::string>{"bus/pci/drivers/ata_piix/bind < 0000:00:01.1",
                                                     "class/scsi_host/host2/scan < - - -",
                                                     "class/scsi_host/host3/scan < - - -"}));
  EXPECT_TRUE(fs::exists(tree.sys() / "class/scsi_device/2:0:1:0"));
}

TEST(LinuxControllerRelease, RefusedWhenUnbindingFailsOrADriverKeepsThePorts) {
  for (const bool refuseUnbind : {true, false}) {
    SCOPED_TRACE(refuseUnbind ? "unbind refused" : "ports kept");
    FakeTree tree;
    tree.Piix({{0, 0, 5, "sr0"}});
    FakeKernel kernel(tree);
    kernel.refuseUnbind = refuseUnbind;
    // The two cases split the failures: an unbind the kernel refuses, or an unbind that succeeds
    // while ata_piix still owns 0x1F0 to 0x1F7.
    kernel.keepPorts = !refuseUnbind;
    const auto controllers = FindLinuxControllers(tree.sys(), ParseIoPorts(kernel.ioports));
    LinuxControllerRelease release(tree.sys(), kernel.Io());
    std::string problem;
    EXPECT_FALSE(release.Release(controllers[0], problem));
    EXPECT_NE(problem.find(refuseUnbind ? "would not unbind 0000:00:01.1"
                                        : "the kernel driver ata_piix still owns ports 1F0-1F7"),
              std::string::npos)
        << problem;
    EXPECT_TRUE(release.Released().empty());
    // Given back at once: bound again (when it had been unbound) and the hosts scanned.
    EXPECT_EQ(std::count(kernel.writes.begin(), kernel.writes.end(),
                         "bus/pci/drivers/ata_piix/bind < 0000:00:01.1"),
              refuseUnbind ? 0 : 1);
    EXPECT_TRUE(kernel.writes.back().ends_with("/scan < - - -")) << kernel.writes.back();
  }
}

TEST(LinuxPostUpdate, DriveRemovedAndItsHostScanned) {
  std::vector<std::string> writes;
  LinuxDeviceIo io;
  io.write = [&](const fs::path& path, std::string_view text) {
    writes.push_back(path.string() + " < " + std::string(text));
    return true;
  };
  // Deleting writes "1" to the address's class entry.
  EXPECT_TRUE(RemoveScsiDevice("/sys", "1:0:1:0", io));
  EXPECT_TRUE(RescanScsiHost("/sys", "1:0:1:0", io));
  // The host is scanned for "channel target lun" taken from the address, so 1:0:1:0 becomes host1
  // with "0 1 0". A two-part address is refused and writes nothing.
  EXPECT_FALSE(RescanScsiHost("/sys", "1:0", io));
  EXPECT_EQ(writes, (std::vector<std::string>{"/sys/class/scsi_device/1:0:1:0/device/delete < 1",
                                              "/sys/class/scsi_host/host1/scan < 0 1 0"}));
}

TEST(LinuxFiles, DeviceManagerTraceGoesWhereAskedOrNowhere) {
  test_support::ScratchDir dir("zerdix-trace");
  RealFileSystem real;
  const std::string line = "Constructor ok \n";
  // The line's characters are viewed as bytes, with no copy.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  {
    // With no trace path, writes to the DEBUG.TXT name report success but leave no file, and
    // opening it for append gives no file. Other paths are written normally.
    LinuxFileSystem files(real, "");
    EXPECT_TRUE(files.WriteAll("C:\\DEBUG.TXT", bytes));
    EXPECT_EQ(files.OpenForAppend("/opt/zerdix\\DEBUG.TXT"), nullptr);
    EXPECT_FALSE(files.Exists("C:\\DEBUG.TXT"));
    EXPECT_TRUE(files.WriteAll((dir.path() / "other.txt").string(), bytes));
    EXPECT_TRUE(fs::exists(dir.path() / "other.txt"));
  }
  const std::string trace = (dir.path() / "devmgr.txt").string();
  // With a trace path, the same DEBUG.TXT writes and appends go to the trace file instead.
  LinuxFileSystem files(real, trace);
  EXPECT_TRUE(files.WriteAll("C:\\DEBUG.TXT", bytes));
  ASSERT_NE(files.OpenForAppend("/opt/zerdix\\DEBUG.TXT"), nullptr);
  EXPECT_TRUE(fs::exists(trace));
  EXPECT_FALSE(fs::exists("C:\\DEBUG.TXT"));
}

}  // namespace
}  // namespace zerdix::platform
