// SPDX-License-Identifier: MIT
#include "sim/SimMachine.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "sim/ScenarioJson.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

using nlohmann::json;
using namespace scenario_json;

// The SID of the built-in Administrators alias and of the built-in Users alias.
constexpr char kAdministratorsSid[] = "S-1-5-32-544";
constexpr char kUsersSid[] = "S-1-5-32-545";
// Suite masks and product types fill the presets' OsVersion fields; server2003, nt4 and win98
// carry a suite of 0, and win98 carries a product type of 0 as well.
constexpr std::uint16_t kSuitePersonal = 0x200;
constexpr std::uint16_t kSuiteSingleUser = 0x100;
constexpr std::uint8_t kWorkstation = 1;
constexpr std::uint8_t kServer = 3;
// The battery flag that "high" selects; the other levels use PowerStatus's own constants.
constexpr std::uint8_t kBatteryHigh = 1;

// One name that system.os can pick. ReadSystem copies its version, processor and WOW64 flag
// together, so a preset sets all three at once.
struct OsPreset {
  std::string_view name;
  OsVersion version;
  Processor processor;
  bool wow64;
};

// Names are compared exactly and are distinct. win98 is the only 9x entry, and win7-x64 is the
// only x64 entry and the only one with wow64 set.
const OsPreset kOsPresets[] = {
    {"xp",
     {5, 1, 2600, OsVersion::kPlatformNt, "Service Pack 3", true, 3, kSuiteSingleUser,
      kWorkstation},
     Processor::kX86,
     false},
    {"xp-home",
     {5, 1, 2600, OsVersion::kPlatformNt, "", true, 0, kSuitePersonal, kWorkstation},
     Processor::kX86,
     false},
    {"server2003",
     {5, 2, 3790, OsVersion::kPlatformNt, "Service Pack 2", true, 2, 0, kServer},
     Processor::kX86,
     false},
    {"vista",
     {6, 0, 6002, OsVersion::kPlatformNt, "Service Pack 2", true, 2, kSuiteSingleUser,
      kWorkstation},
     Processor::kX86,
     false},
    {"win7-x64",
     {6, 1, 7601, OsVersion::kPlatformNt, "Service Pack 1", true, 1, kSuiteSingleUser,
      kWorkstation},
     Processor::kX64,
     true},
    {"nt4",
     {4, 0, 1381, OsVersion::kPlatformNt, "Service Pack 6", true, 6, 0, kWorkstation},
     Processor::kX86,
     false},
    {"win98",
     {4, 10, 2222, OsVersion::kPlatformWindows9x, " A ", false, 0, 0, 0},
     Processor::kX86,
     false},
};

// Maps a registry entry's hive text to the enum. Anything but exact "HKLM" or "HKCU", lower case
// included, goes to Fail with the entry's path in the message.
RegistryHive Hive(const json& value, const std::string& where) {
  const std::string text = Text(value, where);
  if (text == "HKLM") return RegistryHive::kLocalMachine;
  if (text == "HKCU") return RegistryHive::kCurrentUser;
  Fail(where, "must be \"HKLM\" or \"HKCU\"");
}

// Each key overrides only the field it names, so a left-out key keeps the value already in `out`.
// CheckKeys rejects any key outside the seven listed before anything is read.
void ReadSystem(const json& system, MachineScenario& out) {
  CheckKeys(system, "system",
            {"os", "administrator", "power", "shutdownPrivilege", "programFolder",
             "systemDirectory", "localTime"});
  if (system.contains("os")) {
    const std::string os = Text(system["os"], "system.os");
    bool found = false;
    // The loop does not break on a match, but names are distinct, so at most one preset applies.
    // An unknown name such as "win10" leaves found false and fails.
    for (const OsPreset& preset : kOsPresets) {
      if (preset.name != os) continue;
      out.version = preset.version;
      out.processor = preset.processor;
      out.wow64 = preset.wow64;
      found = true;
    }
    if (!found) Fail("system.os", "unknown system \"" + os + "\"");
  }
  if (system.contains("administrator")) {
    out.administrator = Flag(system["administrator"], "system.administrator");
  }
  if (system.contains("shutdownPrivilege")) {
    out.shutdownPrivilege = Flag(system["shutdownPrivilege"], "system.shutdownPrivilege");
  }
  if (system.contains("power")) {
    const json& power = system["power"];
    // Only the exact string "unknown" empties power; any other value is read as an object of "ac"
    // and "battery".
    if (power.is_string() && power.get<std::string>() == "unknown") {
      out.power.reset();
    } else {
      CheckKeys(power, "system.power", {"ac", "battery"});
      // Starts from a default PowerStatus: {"battery":"low"} keeps the default acLineStatus, and
      // {} still yields a present, default status.
      PowerStatus status;
      if (power.contains("ac")) {
        status.acLineStatus =
            Flag(power["ac"], "system.power.ac") ? PowerStatus::kAcOnline : PowerStatus::kAcOffline;
      }
      if (power.contains("battery")) {
        const std::string battery = Text(power["battery"], "system.power.battery");
        if (battery == "high") {
          status.batteryFlag = kBatteryHigh;
        } else if (battery == "low") {
          status.batteryFlag = PowerStatus::kBatteryLow;
        } else if (battery == "critical") {
          status.batteryFlag = PowerStatus::kBatteryCritical;
        } else if (battery == "none") {
          status.batteryFlag = PowerStatus::kNoBattery;
        } else {
          Fail("system.power.battery", "must be \"high\", \"low\", \"critical\" or \"none\"");
        }
      }
      out.power = status;
    }
  }
  if (system.contains("programFolder")) {
    out.programFolder = Text(system["programFolder"], "system.programFolder");
  }
  if (system.contains("systemDirectory")) {
    out.systemDirectory = Text(system["systemDirectory"], "system.systemDirectory");
  }
  // Kept as text; nothing here checks its format.
  if (system.contains("localTime"))
    out.localDateTime = Text(system["localTime"], "system.localTime");
}

// Flattens each entry into rows of MachineScenario::registry: a row with empty name and text for
// the key itself, then one row per value. For example,
// {"key":"Software\\A","values":{"x":"1","y":"2"}} gives three HKLM rows, because the hive is
// omitted. The SimMachine constructor turns the empty-name row into AddKey and the others into
// SetString.
void ReadRegistry(const json& registry, MachineScenario& out) {
  if (!registry.is_array()) Fail("registry", "must be a list");
  for (std::size_t i = 0; i < registry.size(); ++i) {
    const std::string where = "registry[" + std::to_string(i) + "]";
    const json& entry = registry[i];
    CheckKeys(entry, where, {"hive", "key", "values"});
    if (!entry.contains("key")) Fail(where, "needs a \"key\"");
    const RegistryHive hive =
        entry.contains("hive") ? Hive(entry["hive"], where + ".hive") : RegistryHive::kLocalMachine;
    const std::string key = Text(entry["key"], where + ".key");
    // This row makes the key exist even when the entry has no "values".
    out.registry.push_back({hive, key, "", ""});
    if (!entry.contains("values")) continue;
    if (!entry["values"].is_object()) Fail(where + ".values", "must be an object");
    for (const auto& value : entry["values"].items()) {
      out.registry.push_back({hive, key, value.key(), Text(value.value(), where + ".values")});
    }
  }
}

// Each key is a path on the simulated PC, and each value names a host file relative to `folder`.
// The bytes are read now, capped at kMaxScenarioFileBytes, so the scenario carries its own copy.
// An unreadable file fails with its host path and ReadRegularFile's reason.
void ReadFiles(const json& files, const std::string& folder, MachineScenario& out) {
  if (!files.is_object()) Fail("files", "must be an object");
  for (const auto& file : files.items()) {
    const std::string where = "files[\"" + file.key() + "\"]";
    const std::filesystem::path source = std::filesystem::path(folder) / Text(file.value(), where);
    std::string readError;
    const auto text = ReadRegularFile(source, kMaxScenarioFileBytes, readError);
    if (!text) Fail(where, "\"" + source.string() + "\" " + readError);
    out.files.push_back({file.key(), std::vector<std::uint8_t>(text->begin(), text->end())});
  }
}

}  // namespace

// Reads into a fresh local and moves it into `out` only at the end, so on any failure `out` keeps
// its old contents. The name starts as out's and changes only for a "name" key. Errors arrive two
// ways: readers that return false with `error` set, and Fail's ScenarioError, whose message the
// catch copies.
bool ReadMachineScenario(const json& scenario, const std::string& folder, MachineScenario& out,
                         std::string& error) {
  MachineScenario read;
  read.name = out.name;
  try {
    CheckKeys(scenario, "scenario",
              {"comment", "name", "drives", "listingFails", "noDataCommandsDropped", "system",
               "registry", "files", "deviceManagerFails", "deviceTree", "portio",
               "kernelDriver"});
    // The drive keys ("drives", "listingFails", "noDataCommandsDropped") sit at the top level, so
    // the drive reader gets the whole object.
    if (!ReadDriveScenario(scenario, read.drives, error)) return false;
    if (scenario.contains("name")) read.name = Text(scenario["name"], "name");
    if (scenario.contains("system")) ReadSystem(scenario["system"], read);
    if (scenario.contains("registry")) ReadRegistry(scenario["registry"], read);
    if (scenario.contains("files")) ReadFiles(scenario["files"], folder, read);
    if (scenario.contains("deviceManagerFails")) {
      read.deviceManagerFails = Flag(scenario["deviceManagerFails"], "deviceManagerFails");
    }
    if (scenario.contains("deviceTree")) {
      read.deviceTree.emplace();
      ReadDeviceTreeSetup(scenario["deviceTree"], *read.deviceTree);
    }
    if (scenario.contains("portio")) {
      read.portIo.emplace();
      if (!ReadPortIoScenario(scenario["portio"], *read.portIo, error)) return false;
    }
    if (scenario.contains("kernelDriver")) {
      read.kernelDriver.emplace();
      // This reader receives the whole top-level object, while the port I/O reader gets only its
      // own value.
      if (!ReadKernelDriverScenario(scenario, *read.kernelDriver, error)) return false;
    }
  } catch (const ScenarioError& failure) {
    error = failure.message;
    return false;
  }
  out = std::move(read);
  return true;
}

// The name defaults to the file's name (for "scen/cd.json", "cd.json"), and "files" resolve
// against the file's own folder. `out` changes only when the whole read succeeds.
bool LoadMachineScenarioFile(const std::string& path, MachineScenario& out, std::string& error) {
  const std::filesystem::path file(path);
  return LoadScenarioFile(
      path,
      [&](const json& scenario, std::string& what) {
        MachineScenario read;
        read.name = file.filename().string();
        if (!ReadMachineScenario(scenario, file.parent_path().string(), read, what)) return false;
        out = std::move(read);
        return true;
      },
      error);
}

namespace {

// One drive of a low-level path as a CD-ROM device on a legacy channel of the plain IDE PC (0
// primary, 1 secondary; target 0 master, 1 slave). It has no drive on the pass-through: the program
// reaches it through its registers only.
struct LowLevelCdrom {
  unsigned channel = 0;
  unsigned target = 0;
  std::string vendor;
  std::string product;
};

// Collects the drives that both low-level scenarios place on the legacy IDE channels. Port I/O
// channels count only at base 0x1F0 (channel 0) or 0x170 (channel 1), with master as target 0 and
// slave as target 1. Kernel-driver slot s becomes channel s/2 and target s%2, so slot 3 is channel
// 1, target 1. Port I/O drives come first, and a drive both scenarios put on the same channel and
// target appears twice.
std::vector<LowLevelCdrom> LowLevelCdroms(const MachineScenario& scenario) {
  std::vector<LowLevelCdrom> cdroms;
  if (scenario.portIo) {
    for (const PortChannelDefinition& channel : scenario.portIo->channels) {
      if (channel.base != 0x1F0 && channel.base != 0x170) continue;
      const unsigned number = channel.base == 0x1F0 ? 0 : 1;
      for (unsigned target = 0; target < 2; ++target) {
        const auto& device = target == 0 ? channel.master : channel.slave;
        if (!device) continue;
        const auto& identity = device->drive.config.identity;
        cdroms.push_back({number, target, identity.vendor, identity.product});
      }
    }
  }
  if (scenario.kernelDriver) {
    const auto& slots = scenario.kernelDriver->driver.slots;
    // Slots 0-3 are the two legacy channels.
    for (unsigned slot = 0; slot < 4; ++slot) {
      if (!slots[slot]) continue;
      cdroms.push_back({slot / 2, slot % 2, slots[slot]->vendor, slots[slot]->product});
    }
  }
  return cdroms;
}

// Adds one device-tree node per low-level drive, built from channel and target, so a device scan
// finds drives the pass-through does not list. For vendor "ACME", product "CD 1", channel 1,
// target 0, the instance id becomes IDE\CDROMACME_CD_1\LL&1.0.0.
void AddLowLevelCdroms(const MachineScenario& scenario, SimDeviceTreeSetup& setup) {
  const std::vector<LowLevelCdrom> cdroms = LowLevelCdroms(scenario);
  for (std::size_t i = 0; i < cdroms.size(); ++i) {
    const LowLevelCdrom& cdrom = cdroms[i];
    const std::string model = "CDROM" + cdrom.vendor + "_" + cdrom.product;
    SimDeviceNode node;
    node.instanceId = "IDE\\" + model + "\\LL&" + std::to_string(cdrom.channel) + "." +
                      std::to_string(cdrom.target) + ".0";
    // Spaces are replaced only in the instance id; friendlyName keeps them.
    for (char& c : node.instanceId) {
      if (c == ' ') c = '_';
    }
    node.parentId = "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&" + std::to_string(cdrom.channel);
    node.classGuid = kCdromSetupClass;
    // Suffixes count up from 100 in list order, so each added drive gets its own driver key.
    node.driverKey = "{4D36E965-E325-11CE-BFC1-08002BE10318}\\" + std::to_string(100 + i);
    node.description = "CD-ROM Drive";
    node.enumerator = "IDE";
    node.service = "cdrom";
    node.location = std::to_string(cdrom.target);
    node.friendlyName = cdrom.vendor + " " + cdrom.product;
    node.address = cdrom.target;
    SimCdromStorage storage;
    storage.devicePath = "\\\\?\\ide#lowlevel#" + std::to_string(cdrom.channel) + "." +
                         std::to_string(cdrom.target) + "#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
    // Channel and target fill the address's first and third fields, and the other two stay 0.
    storage.address = ScsiAddress{static_cast<std::int16_t>(cdrom.channel), 0,
                                  static_cast<std::int16_t>(cdrom.target), 0};
    node.cdrom = storage;
    setup.nodes.push_back(node);
  }
}

// Builds the tree in layers: the default tree for the drives, plus the low-level CD-ROM nodes,
// then the scenario's tree. If the given tree has nodes, they replace all nodes, the low-level
// ones included, and the default registry values start empty. In both cases, the given values are
// written over the rest name by name.
SimDeviceTreeSetup TreeFor(const MachineScenario& scenario) {
  SimDeviceTreeSetup setup = DefaultDeviceTree(scenario.drives);
  AddLowLevelCdroms(scenario, setup);
  if (scenario.deviceTree) {
    // A tree without nodes keeps the plain IDE PC's nodes and adds its values to the PC's.
    const SimDeviceTreeSetup& given = *scenario.deviceTree;
    auto registry = setup.registry;
    auto nodes = given.nodes.empty() ? setup.nodes : given.nodes;
    if (!given.nodes.empty()) registry.clear();
    for (const auto& [key, values] : given.registry) {
      for (const auto& [name, value] : values) registry[key][name] = value;
    }
    // This copy overwrites every field, so nodes and registry were worked out beforehand and are
    // put back after it.
    setup = given;
    setup.nodes = std::move(nodes);
    setup.registry = std::move(registry);
  }
  // Applied last, so it also blanks a tree the scenario gave.
  if (scenario.deviceManagerFails) setup.missingEntries = AllDeviceTreeEntries();
  return setup;
}

}  // namespace

// Users is always first; Administrators is appended only for an administrator.
std::vector<TokenGroup> TokenGroupsFor(bool administrator) {
  std::vector<TokenGroup> groups{{kUsersSid, TokenGroup::kEnabled}};
  if (administrator) groups.push_back({kAdministratorsSid, TokenGroup::kEnabled});
  return groups;
}

// Members initialize in declaration order, and passThrough is declared before deviceTree, so the
// pointer handed to the tree refers to a built object. Without shared instances, the machine uses
// its own.
SimMachine::SimMachine(const MachineScenario& scenario, SimSingleInstance* sharedInstances)
    : deviceTree(TreeFor(scenario), &passThrough),
      scenario_(scenario),
      instances_(sharedInstances ? sharedInstances : &ownInstances_) {
  system.version = scenario.version;
  system.processor = scenario.processor;
  system.wow64 = scenario.wow64;
  system.tokenGroups = TokenGroupsFor(scenario.administrator);
  system.privilegeGranted = scenario.shutdownPrivilege;
  system.power = scenario.power;
  system.programFolder = scenario.programFolder;
  system.systemDirectory = scenario.systemDirectory;
  system.localDateTime = scenario.localDateTime;
  // Rows replay in scenario order, so a key row comes before its values.
  for (const auto& value : scenario.registry) {
    if (value.name.empty()) {
      system.AddKey(value.hive, value.key);
    } else {
      system.SetString(value.hive, value.key, value.name, value.text);
    }
  }
  for (const auto& file : scenario.files) {
    static_cast<void>(files.WriteAll(file.path, file.bytes));
  }
  // The tree holds a pointer to passThrough; syncing after installing lets it see the drives just
  // added.
  InstallDrives(scenario.drives, passThrough);
  deviceTree.SyncDrives();

  if (scenario.portIo) {
    portIo = std::make_unique<PortIoMachine>(*scenario.portIo, clock);
    // A Windows PC: the program installs the port library from the files its package carries
    // (files, registry entry, driver service), then the emulated library answers.
    portServices = std::make_unique<SimServiceControl>(files, "C:\\WINDOWS");
    // The lambda captures `this` and reaches files, system, registry, portServices and portIo when
    // it is called. The machine must therefore outlive lowLevel's users, and the deleted copy
    // keeps `this` from pointing at a copy. On an install failure it returns null with a prefixed
    // error; otherwise PortIoMachine's library factory answers.
    lowLevel.installPortLibrary = [this](const lowlevel::PortLibraryFiles& carried,
                                         std::string& error) -> std::unique_ptr<platform::PortIo> {
      const bool nt = scenario_.version.platformId == OsVersion::kPlatformNt;
      const lowlevel::PortInstallResult installed =
          lowlevel::InstallPortDriver({files, system, registry, *portServices, nt}, carried);
      if (!installed.ok) {
        error = "the port library could not be installed: " + installed.problem;
        return nullptr;
      }
      return portIo->PortLibrary()(error);
    };
  }
  if (scenario.kernelDriver) {
    kernelDriver = std::make_unique<KernelDriverMachine>(*scenario.kernelDriver, clock, &files);
    // Only an NT-family driver machine takes the scenario's system directory as its folder.
    if (kernelDriver->ntFamily) kernelDriver->host.systemFolder = scenario.systemDirectory;
    // These seams point into kernelDriver, which lives as long as the machine.
    lowLevel.driverChannel = &kernelDriver->driver;
    lowLevel.services = &kernelDriver->services;
    lowLevel.driverHost = &kernelDriver->host;
  }
}

}  // namespace zerdix::sim
