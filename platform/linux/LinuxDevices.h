// SPDX-License-Identifier: MIT
#pragma once

// The device manager on Linux: the disk controllers as sysfs and /proc show them (the SCSI hosts,
// ATA ports and devices on each, the controller's bus ids, class, bound driver and I/O port
// ranges), and the hand-over of a controller to the port-I/O path: it is taken from the kernel only
// when every device on it is an optical drive that nobody uses, and always given back. Everything
// here is plain C++ on plain values with the sysfs and proc roots and every write injected, so that
// it is tested on fake trees; the real roots are "/sys" and "/proc".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zerdix::platform {

// One line of /proc/ioports: a range, its owner's name, and how deep it is nested (0 at the top).
struct IoPortsEntry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string name;
  int depth = 0;
};
[[nodiscard]] std::vector<IoPortsEntry> ParseIoPorts(std::string_view text);
// Whether `name` is a PCI device's address ("0000:00:01.1"): the PCI core's reservation of a
// device's range, not a driver's claim.
[[nodiscard]] bool IsPciAddress(std::string_view name);
// The name of a driver (anything but a PCI address) holding a port of [first, last]; empty when
// none does.
[[nodiscard]] std::string PortOwner(const std::vector<IoPortsEntry>& ioports, std::uint32_t first,
                                    std::uint32_t last);

struct LinuxPortRange {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  friend bool operator==(const LinuxPortRange&, const LinuxPortRange&) = default;
};

// One SCSI device on a controller.
struct LinuxScsiUnit {
  std::string address;      // "0:0:1:0"
  int host = -1;
  int type = -1;            // peripheral device type: 5 CD/DVD, 0 disk
  std::string blockName;    // "sr0", "sda"; empty without a block driver
  std::string genericName;  // "sg0"; empty without the generic driver
  std::string vendor;
  std::string model;
  std::string revision;
  [[nodiscard]] bool Optical() const { return type == 5; }
};

// A controller that carries SCSI hosts (a PCI IDE controller, an AHCI controller, a legacy ISA
// channel's platform device).
struct LinuxController {
  std::filesystem::path sysPath;  // its folder under devices/
  std::string name;               // "0000:00:01.1", "pata_legacy.0"
  std::string subsystem;          // "pci", "platform"
  std::string driver;             // the bound driver; empty when none is
  std::uint16_t vendorId = 0;     // PCI only
  std::uint16_t deviceId = 0;
  std::uint32_t classCode = 0;
  // Its I/O port ranges: the PCI resources, else what /proc/ioports lists under its name or its
  // driver's.
  std::vector<LinuxPortRange> ioRanges;
  std::vector<int> hosts;     // SCSI host numbers
  std::vector<int> ataPorts;  // libata port numbers ("ata1" is 1)
  std::vector<LinuxScsiUnit> units;
  [[nodiscard]] bool CarriesOptical() const;
};

// Every controller with at least one SCSI host under `sysRoot`, in the order of their first host.
[[nodiscard]] std::vector<LinuxController> FindLinuxControllers(
    const std::filesystem::path& sysRoot, const std::vector<IoPortsEntry>& ioports);

// What uses a block or generic device: mounted (itself or a partition), held by another device
// (device mapper, RAID), or open in a process.
struct LinuxDeviceUse {
  std::string device;  // "sr0"
  std::string how;     // "mounted on /media/cd", "open in process 412", "held by dm-0"
};
// Every use of `unit`'s nodes under `sysRoot`/`procRoot` (the process `procRoot`/self names is
// left out: the program's own descriptors go with the drive).
[[nodiscard]] std::vector<LinuxDeviceUse> FindDeviceUses(const std::filesystem::path& sysRoot,
                                                         const std::filesystem::path& procRoot,
                                                         const LinuxScsiUnit& unit);

// The decision for one controller that carries CD/DVD drives.
struct ControllerDecision {
  const LinuxController* controller = nullptr;
  bool release = false;
  std::string refusal;  // why not, in a sentence; empty when released
};
// Releases only controllers of which every device is an optical drive, none in use, with a driver
// that can be unbound and I/O ports of their own. `uses` is asked per unit.
[[nodiscard]] std::vector<ControllerDecision> DecideRelease(
    const std::vector<LinuxController>& controllers,
    const std::function<std::vector<LinuxDeviceUse>(const LinuxScsiUnit&)>& uses);

// The kernel side of the hand-over: writes into sysfs and a pause, injected.
struct LinuxDeviceIo {
  // Writes `text` into the sysfs attribute `path`; false when the kernel refused.
  std::function<bool(const std::filesystem::path& path, std::string_view text)> write;
  std::function<std::string()> readIoPorts;  // the text of /proc/ioports
  std::function<void(int milliseconds)> sleep;
};
[[nodiscard]] LinuxDeviceIo SystemLinuxDeviceIo(const std::filesystem::path& procRoot);

// Takes controllers away from the kernel and gives them back, once, on every way out (its
// destructor gives back what was taken).
class LinuxControllerRelease {
 public:
  LinuxControllerRelease(std::filesystem::path sysRoot, LinuxDeviceIo io);
  ~LinuxControllerRelease();
  LinuxControllerRelease(const LinuxControllerRelease&) = delete;
  LinuxControllerRelease& operator=(const LinuxControllerRelease&) = delete;

  // Removes the controller's SCSI devices, unbinds it from its driver and checks that no driver
  // holds its ports any more; on any failure gives it back at once and says why in `problem`.
  bool Release(const LinuxController& controller, std::string& problem);
  // Binds every released controller again and rescans its hosts, then waits (up to `waitMs`) for
  // its optical drives to reappear; false when a step failed or a drive did not come back.
  bool GiveBack(int waitMs = 10000);
  [[nodiscard]] const std::vector<LinuxController>& Released() const { return released_; }

 private:
  bool GiveBackOne(const LinuxController& controller, int waitMs);

  std::filesystem::path sysRoot_;
  LinuxDeviceIo io_;
  std::vector<LinuxController> released_;
};

// After a firmware update: the drive's SCSI device is removed, so that the kernel forgets its old
// identity, and its host scanned again, so that the drive is read afresh. `address` is
// "h:c:t:l".
bool RemoveScsiDevice(const std::filesystem::path& sysRoot, const std::string& address,
                      const LinuxDeviceIo& io);
bool RescanScsiHost(const std::filesystem::path& sysRoot, const std::string& address,
                    const LinuxDeviceIo& io);

}  // namespace zerdix::platform
