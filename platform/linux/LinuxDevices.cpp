// SPDX-License-Identifier: MIT
#include "platform/linux/LinuxDevices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace zerdix::platform {

namespace fs = std::filesystem;

namespace {

// Parses the decimal number after `prefix` in a sysfs name: "host3" with "host" gives 3, "ata12"
// with "ata" gives 12. A name that is only the prefix, has another prefix or has text after the
// digits ("host3a") gives nothing; from_chars accepts a leading minus, so "host-1" gives -1.
std::optional<int> SysfsNumberAfter(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  int value = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// Returns the first line of a sysfs attribute with the surrounding whitespace trimmed, so
// "0x8086\n" becomes "0x8086"; a missing or empty file gives an empty string, which ParseHex turns
// into 0.
std::string ReadSysfsLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.erase(0, 1);
  return line;
}

// Reads hex with or without a 0x prefix and stops at the first non-hex character, so "1f0 x" gives
// 0x1F0; on text that does not start with hex, or overflows, from_chars leaves value untouched and
// the result is 0.
std::uint64_t ParseHex(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

// The alphabetically first entry of `folder`, or empty when the folder is missing or empty.
// Sorting makes the pick independent of directory order, and the error_code makes a missing folder
// an empty loop instead of an exception.
std::string FirstEntry(const fs::path& folder) {
  std::error_code code;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder, code)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : names.front();
}

// Resolves symlinks and "..", returning an empty path when anything fails, so callers test a sysfs
// link with empty().
fs::path Canonical(const fs::path& path) {
  std::error_code code;
  fs::path real = fs::canonical(path, code);
  return code ? fs::path() : real;
}

// The folder above `hostDir` that sits on a bus (its subsystem link leads into bus/), with the
// libata port numbers passed on the way.
fs::path ControllerOf(const fs::path& devicesRoot, const fs::path& hostDir, std::vector<int>& ports) {
  // The walk starts at the host's parent and stops before devicesRoot, at the root, or once the
  // path is no longer longer than devicesRoot, so it never leaves the devices tree. `ports` is
  // only appended to. For .../0000:00:01.1/ata1/host0, the walk records port 1 at "ata1" and, if
  // that folder is not on a bus, returns 0000:00:01.1 once its subsystem resolves into bus/pci.
  for (fs::path dir = hostDir.parent_path(); !dir.empty() && dir != devicesRoot &&
                                             dir != dir.parent_path() &&
                                             dir.string().size() > devicesRoot.string().size();
       dir = dir.parent_path()) {
    if (const auto port = SysfsNumberAfter(dir.filename().string(), "ata")) ports.push_back(*port);
    const fs::path subsystem = Canonical(dir / "subsystem");
    // A class device's subsystem link leads into class/, not bus/, so only an ancestor on a real
    // bus ends the walk.
    if (!subsystem.empty() && subsystem.parent_path().filename() == "bus") return dir;
  }
  // With no ancestor on a bus the result is empty, and the caller drops the host.
  return {};
}

// Stores [start, end] as a start and a length, so 0x1F0..0x1F7 becomes start 0x1F0 with length 8.
// A reversed range is ignored, and an exact duplicate is skipped, so a range found both in the PCI
// resources and in /proc/ioports is kept once.
void AddRange(std::vector<LinuxPortRange>& ranges, std::uint32_t start, std::uint32_t end) {
  if (end < start) return;
  const LinuxPortRange range{start, end - start + 1};
  if (std::find(ranges.begin(), ranges.end(), range) == ranges.end()) ranges.push_back(range);
}

// Builds text such as "0000:00:01.1 (ata_piix; ports 1F0-1F7, 3F6)" for refusal messages: a
// one-port range prints as one number, and a controller without a driver reads "(no driver".
std::string Describe(const LinuxController& controller) {
  std::string text = controller.name;
  text += controller.driver.empty() ? " (no driver" : " (" + controller.driver;
  const char* separator = "; ports ";
  for (const LinuxPortRange& range : controller.ioRanges) {
    char ports[32];
    if (range.length > 1) {
      std::snprintf(ports, sizeof ports, "%X-%X", range.start, range.start + range.length - 1);
    } else {
      std::snprintf(ports, sizeof ports, "%X", range.start);
    }
    text += separator;
    text += ports;
    separator = ", ";
  }
  return text + ")";
}

// Names the unit by its block node, else its generic node, else its address, then by its type and
// its vendor and model joined by a space. Only type 0 gets a word ("disk"), so an optical unit
// reads "device type 5".
std::string Describe(const LinuxScsiUnit& unit) {
  std::string name = !unit.blockName.empty()     ? unit.blockName
                     : !unit.genericName.empty() ? unit.genericName
                                                 : unit.address;
  std::string model = unit.vendor;
  if (!unit.model.empty()) model += (model.empty() ? "" : " ") + unit.model;
  return name + " (" + (unit.type == 0 ? "disk" : "device type " + std::to_string(unit.type)) +
         (model.empty() ? "" : ", " + model) + ")";
}

}  // namespace

// Parses lines like "  01f0-01f7 : ata_piix". That line has an indent of 2, so depth 1 (two spaces
// per level), start 0x1F0 (the hex before the first dash), end 0x1F7 (the hex after it) and the
// name after " : ".
std::vector<IoPortsEntry> ParseIoPorts(std::string_view text) {
  std::vector<IoPortsEntry> entries;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t indent = line.find_first_not_of(' ');
    const std::size_t dash = line.find('-');
    const std::size_t colon = line.find(" : ");
    // Blank lines, lines without " : ", and lines whose only dash is in the name (dash after the
    // colon) are skipped.
    if (indent == std::string::npos || dash == std::string::npos || colon == std::string::npos ||
        dash > colon) {
      continue;
    }
    IoPortsEntry entry;
    entry.depth = static_cast<int>(indent / 2);
    entry.start = static_cast<std::uint32_t>(ParseHex(line.substr(indent, dash - indent)));
    entry.end = static_cast<std::uint32_t>(ParseHex(line.substr(dash + 1, colon - dash - 1)));
    entry.name = line.substr(colon + 3);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Checks only the shape: twelve characters, colons at 4 and 7, a dot at 10 and hex digits
// elsewhere. "0000:00:1f.2" passes and "0000:00:1f.10" fails.
bool IsPciAddress(std::string_view name) {
  // dddd:bb:dd.f
  if (name.size() != 12) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == 4 || i == 7) {
      if (c != ':') return false;
    } else if (i == 10) {
      if (c != '.') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// Returns the first entry, in file order, whose range overlaps [first, last] at all, skipping PCI
// address reservations and "PCI Bus" windows that only contain the range; depth is not consulted.
// With "0170-0177 : ata_piix", asking about 0x170..0x177 gives "ata_piix".
std::string PortOwner(const std::vector<IoPortsEntry>& ioports, std::uint32_t first,
                      std::uint32_t last) {
  for (const IoPortsEntry& entry : ioports) {
    if (entry.end < first || entry.start > last) continue;
    if (IsPciAddress(entry.name) || entry.name.starts_with("PCI Bus")) continue;
    return entry.name;
  }
  return {};
}

// False for a controller with no units.
bool LinuxController::CarriesOptical() const {
  return std::any_of(units.begin(), units.end(), [](const LinuxScsiUnit& u) { return u.Optical(); });
}

std::vector<LinuxController> FindLinuxControllers(const fs::path& sysRoot,
                                                  const std::vector<IoPortsEntry>& ioports) {
  // devicesRoot is made canonical because ControllerOf compares it with canonical host paths.
  const fs::path devicesRoot = Canonical(sysRoot / "devices");
  // Keyed by host number, so the hosts, and so the controllers they create, come in numeric host
  // order.
  std::map<int, fs::path> hostDirs;
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "scsi_host", code)) {
    const auto number = SysfsNumberAfter(entry.path().filename().string(), "host");
    if (!number) continue;
    // class/scsi_host/hostN leads to .../hostN/scsi_host/hostN.
    const fs::path real = Canonical(entry.path());
    // Two parent steps drop "scsi_host/hostN" to reach the hostN device folder; a link that does
    // not resolve leaves the host out.
    if (!real.empty()) hostDirs[*number] = real.parent_path().parent_path();
  }

  std::vector<LinuxController> controllers;
  std::map<int, std::size_t> controllerOfHost;
  // Each host is mapped to its controller by index, not by pointer, because emplace_back may move
  // the vector's elements.
  for (const auto& [host, hostDir] : hostDirs) {
    std::vector<int> ports;
    const fs::path dir = ControllerOf(devicesRoot, hostDir, ports);
    if (dir.empty()) continue;
    // Several hosts can resolve to the same controller folder. Only the first host creates the
    // entry, and later ones just add their host number and ports.
    auto found = std::find_if(controllers.begin(), controllers.end(),
                              [&](const LinuxController& c) { return c.sysPath == dir; });
    if (found == controllers.end()) {
      LinuxController& controller = controllers.emplace_back();
      controller.sysPath = dir;
      controller.name = dir.filename().string();
      controller.subsystem = Canonical(dir / "subsystem").filename().string();
      const fs::path driver = Canonical(dir / "driver");
      if (!driver.empty()) controller.driver = driver.filename().string();
      // Only PCI devices have their vendor, device, class and resource files read; other
      // controllers keep zeros and take their ranges from /proc/ioports below.
      if (controller.subsystem == "pci") {
        controller.vendorId = static_cast<std::uint16_t>(ParseHex(ReadSysfsLine(dir / "vendor")));
        controller.deviceId = static_cast<std::uint16_t>(ParseHex(ReadSysfsLine(dir / "device")));
        controller.classCode = static_cast<std::uint32_t>(ParseHex(ReadSysfsLine(dir / "class")));
        std::ifstream resources(dir / "resource");
        std::string line;
        constexpr std::uint64_t kIoResource = 0x100;
        while (std::getline(resources, line)) {
          std::istringstream fields(line);
          std::string start, end, flags;
          if (!(fields >> start >> end >> flags)) continue;
          const std::uint64_t first = ParseHex(start);
          const std::uint64_t last = ParseHex(end);
          // Each resource line is "start end flags" in hex. Only I/O-space entries are kept, and
          // only if set (start not 0) and inside the 16-bit port space.
          if ((ParseHex(flags) & kIoResource) == 0 || first == 0 || last > 0xFFFF) continue;
          AddRange(controller.ioRanges, static_cast<std::uint32_t>(first),
                   static_cast<std::uint32_t>(last));
        }
      }
      // A device without PCI resources (a legacy channel's platform device) is known to
      // /proc/ioports by its own name, by its driver's or by the name it was registered under
      // ("pata_legacy" for "pata_legacy.0").
      const std::string baseName = controller.name.substr(0, controller.name.rfind('.'));
      // baseName cuts at the last dot ("pata_legacy.0" gives "pata_legacy"; a name without a dot
      // stays whole). A PCI controller matches only entries with its own address, a non-PCI one
      // also its driver's name, and a driverless non-PCI one its base name. With an empty
      // `ioports`, as GiveBackOne passes, only PCI ranges remain.
      for (const IoPortsEntry& io : ioports) {
        if (io.name == controller.name || (!controller.driver.empty() && io.name == controller.driver &&
                                           controller.subsystem != "pci") ||
            (controller.driver.empty() && controller.subsystem != "pci" && io.name == baseName)) {
          AddRange(controller.ioRanges, io.start, io.end);
        }
      }
      // found is pointed at the new entry so that the host bookkeeping below serves new and
      // existing controllers alike.
      found = controllers.end() - 1;
    }
    found->hosts.push_back(host);
    // Each ATA port is added once, even when two hosts pass the same ata folder.
    for (const int port : ports) {
      if (std::find(found->ataPorts.begin(), found->ataPorts.end(), port) == found->ataPorts.end()) {
        found->ataPorts.push_back(port);
      }
    }
    controllerOfHost[host] = static_cast<std::size_t>(found - controllers.begin());
  }

  // Units keep their parsed address so that they sort by number, which puts "0:0:10:0" after
  // "0:0:2:0", unlike a string sort.
  std::vector<std::pair<std::array<int, 4>, LinuxScsiUnit>> units;
  for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "scsi_device", code)) {
    const std::string address = entry.path().filename().string();
    std::array<int, 4> parts{};
    std::istringstream in(address);
    char sep = 0;
    // Reads four integers separated by any single character and skips names that do not parse.
    // Only the host is kept on the unit; the other parts serve only the ordering.
    if (!(in >> parts[0] >> sep >> parts[1] >> sep >> parts[2] >> sep >> parts[3])) continue;
    const fs::path device = entry.path() / "device";
    LinuxScsiUnit unit;
    unit.address = address;
    unit.host = parts[0];
    const std::string type = ReadSysfsLine(device / "type");
    // The type stays -1 when the file is missing or not a number, so such a unit never counts as
    // optical.
    if (!type.empty()) std::from_chars(type.data(), type.data() + type.size(), unit.type);
    unit.blockName = FirstEntry(device / "block");
    unit.genericName = FirstEntry(device / "scsi_generic");
    unit.vendor = ReadSysfsLine(device / "vendor");
    unit.model = ReadSysfsLine(device / "model");
    unit.revision = ReadSysfsLine(device / "rev");
    units.emplace_back(parts, std::move(unit));
  }
  std::sort(units.begin(), units.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // A unit whose host was not placed on any controller is dropped.
  for (auto& [parts, unit] : units) {
    const auto host = controllerOfHost.find(unit.host);
    if (host != controllerOfHost.end()) controllers[host->second].units.push_back(std::move(unit));
  }
  return controllers;
}

// Collects the unit's nodes: the block node, entries in its class/block folder whose names extend
// it (such as "sda1" for "sda"), and the generic node. It then finds uses three ways:
// /proc/mounts, each node's holders folder, and each process's fd links.
std::vector<LinuxDeviceUse> FindDeviceUses(const fs::path& sysRoot, const fs::path& procRoot,
                                           const LinuxScsiUnit& unit) {
  std::vector<std::string> nodes;
  std::error_code code;
  if (!unit.blockName.empty()) {
    nodes.push_back(unit.blockName);
    for (const auto& entry : fs::directory_iterator(sysRoot / "class" / "block" / unit.blockName, code)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > unit.blockName.size() && name.starts_with(unit.blockName)) nodes.push_back(name);
    }
  }
  if (!unit.genericName.empty()) nodes.push_back(unit.genericName);

  std::vector<LinuxDeviceUse> uses;
  std::ifstream mounts(procRoot / "mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, where;
    if (!(fields >> device >> where)) continue;
    for (const std::string& node : nodes) {
      // Only the first two fields are read, and only a device written exactly as /dev/<node>
      // matches.
      if (device == "/dev/" + node) uses.push_back({node, "mounted on " + where});
    }
  }
  for (const std::string& node : nodes) {
    const std::string holder = FirstEntry(sysRoot / "class" / "block" / node / "holders");
    // A non-empty holders folder means another device is built on the node; only its
    // alphabetically first holder is named.
    if (!holder.empty()) uses.push_back({node, "held by " + holder});
  }
  std::error_code selfCode;
  // The program's own pid comes from the self link, so its own descriptors are not counted. If the
  // link cannot be read, self is empty and no process is skipped.
  const std::string self = fs::read_symlink(procRoot / "self", selfCode).filename().string();
  for (const auto& process : fs::directory_iterator(procRoot, code)) {
    int pid = 0;
    const std::string name = process.path().filename().string();
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Only entries made entirely of digits are processes; "self" and other names fail the parse.
    if (error != std::errc() || end != name.data() + name.size() || name == self) continue;
    std::error_code fdCode;
    // Each fd folder has its own error code, so a folder that cannot be opened yields no entries.
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdCode)) {
      std::error_code linkCode;
      const fs::path target = fs::read_symlink(fd.path(), linkCode);
      if (linkCode) continue;
      for (const std::string& node : nodes) {
        // The link target is compared as text with /dev/<node>, so a descriptor opened through
        // another path name is not matched.
        if (target == fs::path("/dev") / node) {
          uses.push_back({node, "open in process " + name});
        }
      }
    }
  }
  return uses;
}

// A decision is made only for controllers that carry an optical unit and have an eight-port range;
// others are left out, not refused. The first reason found wins, tried in this order: a
// non-optical unit, then a unit in use, then a missing driver.
std::vector<ControllerDecision> DecideRelease(
    const std::vector<LinuxController>& controllers,
    const std::function<std::vector<LinuxDeviceUse>(const LinuxScsiUnit&)>& uses) {
  std::vector<ControllerDecision> decisions;
  for (const LinuxController& controller : controllers) {
    // Only a controller with a channel's eight task-file ports can be driven through them.
    const bool channel = std::any_of(controller.ioRanges.begin(), controller.ioRanges.end(),
                                     [](const LinuxPortRange& r) { return r.length == 8; });
    if (!controller.CarriesOptical() || !channel) continue;
    // The decision points into the caller's vector, so it must not outlive it.
    ControllerDecision decision{&controller, false, {}};
    const std::string who = "the disk controller " + Describe(controller);
    for (const LinuxScsiUnit& unit : controller.units) {
      // Only the first non-optical unit is named.
      if (decision.refusal.empty() && !unit.Optical()) {
        decision.refusal = who + " also carries " + Describe(unit) +
                           ", which is not a CD/DVD drive; it stays with the kernel";
      }
    }
    // `uses` is not asked once a refusal exists, and only the first use found for a unit is
    // quoted.
    for (const LinuxScsiUnit& unit : controller.units) {
      if (!decision.refusal.empty()) break;
      const auto used = uses(unit);
      if (!used.empty()) {
        decision.refusal = who + " carries " + used.front().device + ", which is in use (" +
                           used.front().how + "); it stays with the kernel";
      }
    }
    if (decision.refusal.empty() && controller.driver.empty()) {
      decision.refusal = who + " cannot be unbound: no driver of its own is bound to it, yet the "
                         "kernel's ATA layer drives its ports";
    }
    decision.release = decision.refusal.empty();
    decisions.push_back(std::move(decision));
  }
  return decisions;
}

// Writes go to the file in a single write call. readIoPorts rereads procRoot/ioports on every
// call, so the check after an unbind sees the kernel's current claims.
LinuxDeviceIo SystemLinuxDeviceIo(const fs::path& procRoot) {
  LinuxDeviceIo io;
  io.write = [](const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t written = ::write(fd, text.data(), text.size());
    const bool closed = ::close(fd) == 0;
    // A short write or a failed close counts as the kernel refusing, as does a failed open.
    return written == static_cast<ssize_t>(text.size()) && closed;
  };
  io.readIoPorts = [procRoot]() {
    std::ifstream in(procRoot / "ioports");
    std::ostringstream text;
    // A file that cannot be opened yields an empty string, which parses to no entries.
    text << in.rdbuf();
    return text.str();
  };
  io.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return io;
}

LinuxControllerRelease::LinuxControllerRelease(fs::path sysRoot, LinuxDeviceIo io)
    : sysRoot_(std::move(sysRoot)), io_(std::move(io)) {}

// Everything still released is given back with the default wait; the result is dropped because a
// destructor cannot report it.
LinuxControllerRelease::~LinuxControllerRelease() { static_cast<void>(GiveBack()); }

// The controller is recorded before the first write, so a failure at any later step, or the
// destructor, rebinds it and rescans it. The order is: delete each SCSI device, unbind the driver,
// then reread /proc/ioports.
bool LinuxControllerRelease::Release(const LinuxController& controller, std::string& problem) {
  problem.clear();
  if (controller.driver.empty()) {
    problem = "no driver is bound to " + controller.name;
    return false;
  }
  released_.push_back(controller);
  // Stops at the first device the kernel will not delete; devices already deleted return through
  // the rescan in GiveBackOne.
  for (const LinuxScsiUnit& unit : controller.units) {
    if (!io_.write(sysRoot_ / "class" / "scsi_device" / unit.address / "device" / "delete", "1")) {
      problem = "the kernel would not remove " + unit.address;
      break;
    }
  }
  if (problem.empty() &&
      !io_.write(sysRoot_ / "bus" / controller.subsystem / "drivers" / controller.driver / "unbind",
                 controller.name)) {
    problem = "the kernel would not unbind " + controller.name + " from " + controller.driver;
  }
  // After the unbind, the first range that still overlaps a driver's claim is reported, e.g.
  // "still owns ports 1F0-1F7".
  if (problem.empty()) {
    const std::vector<IoPortsEntry> ioports = ParseIoPorts(io_.readIoPorts());
    for (const LinuxPortRange& range : controller.ioRanges) {
      const std::string owner = PortOwner(ioports, range.start, range.start + range.length - 1);
      if (!owner.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "%X-%X", range.start, range.start + range.length - 1);
        problem = "the kernel driver " + owner + " still owns ports " + text + " of " +
                  controller.name;
        break;
      }
    }
  }
  // On failure only this controller is given back, with a ten-second wait, and taken off
  // released_; controllers released earlier stay released.
  if (problem.empty()) return true;
  static_cast<void>(GiveBackOne(released_.back(), 10000));
  released_.pop_back();
  return false;
}

bool LinuxControllerRelease::GiveBack(int waitMs) {
  bool ok = true;
  while (!released_.empty()) {
    // Controllers are given back in reverse order of release. GiveBackOne runs before "&& ok", so
    // one failure does not skip the rest.
    ok = GiveBackOne(released_.back(), waitMs) && ok;
    released_.pop_back();
  }
  return ok;
}

// The driver is rebound only if the driver link is gone, trying the driver's bind file and then
// drivers_probe. Then the controller's hosts are rescanned and polled every 100 ms until the
// optical units seen reach the count recorded at release, or waitMs runs out; at 10000 that is up
// to 100 sleeps.
bool LinuxControllerRelease::GiveBackOne(const LinuxController& controller, int waitMs) {
  const fs::path drivers = sysRoot_ / "bus" / controller.subsystem / "drivers" / controller.driver;
  bool ok = true;
  if (Canonical(controller.sysPath / "driver").empty()) {
    ok = io_.write(drivers / "bind", controller.name) ||
         io_.write(sysRoot_ / "bus" / controller.subsystem / "drivers_probe", controller.name);
  }
  // Rediscovers controllers without ioports and matches this one by path. On the rescan pass, each
  // current host is asked to scan every channel, target and LUN ("- - -"); write failures are
  // ignored because the count decides.
  const auto opticalCount = [&](bool rescan) {
    std::size_t count = 0;
    for (const LinuxController& now : FindLinuxControllers(sysRoot_, {})) {
      if (now.sysPath != controller.sysPath) continue;
      for (const int host : now.hosts) {
        if (rescan) {
          static_cast<void>(io_.write(
              sysRoot_ / "class" / "scsi_host" / ("host" + std::to_string(host)) / "scan", "- - -"));
        }
      }
      for (const LinuxScsiUnit& unit : now.units) count += unit.Optical() ? 1 : 0;
    }
    return count;
  };
  std::size_t wanted = 0;
  for (const LinuxScsiUnit& unit : controller.units) wanted += unit.Optical() ? 1 : 0;
  std::size_t seen = opticalCount(true);
  for (int waited = 0; seen < wanted && waited < waitMs; waited += 100) {
    io_.sleep(100);
    seen = opticalCount(false);
  }
  // A controller recorded with no optical units succeeds on the bind result alone.
  return ok && seen >= wanted;
}

bool RemoveScsiDevice(const fs::path& sysRoot, const std::string& address, const LinuxDeviceIo& io) {
  // Writing "1" into the device's delete attribute asks the kernel to drop it; true only when the
  // write succeeded.
  return io.write(sysRoot / "class" / "scsi_device" / address / "device" / "delete", "1");
}

bool RescanScsiHost(const fs::path& sysRoot, const std::string& address, const LinuxDeviceIo& io) {
  int host = 0, channel = 0, target = 0, lun = 0;
  char a = 0, b = 0, c = 0;
  std::istringstream in(address);
  // Requires colons between the four numbers. A malformed address writes nothing and returns
  // false; "1:0:2:0" writes "0 2 0" into host1/scan, so only that LUN is probed.
  if (!(in >> host >> a >> channel >> b >> target >> c >> lun) || a != ':' || b != ':' || c != ':') {
    return false;
  }
  return io.write(sysRoot / "class" / "scsi_host" / ("host" + std::to_string(host)) / "scan",
                  std::to_string(channel) + " " + std::to_string(target) + " " +
                      std::to_string(lun));
}

}  // namespace zerdix::platform
