// SPDX-License-Identifier: MIT
// The simulated device tree as scenarios describe it, and the plain IDE PC it defaults to.
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "sim/DriveScenario.h"
#include "sim/ScenarioJson.h"
#include "sim/SimDeviceTree.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

using nlohmann::json;
using namespace scenario_json;

// Driver keys in the default tree are this prefix followed directly by the four-digit index from
// Number4, because the prefix already ends in a backslash.
constexpr char kHdcDriverPrefix[] = "{4D36E96A-E325-11CE-BFC1-08002BE10318}\\";
constexpr char kCdromDriverPrefix[] = "{4D36E965-E325-11CE-BFC1-08002BE10318}\\";
// Joining this with a channel's driver key gives the registry key under which DefaultDeviceTree
// stores that channel's timing values.
constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";

// Formats the value as exactly four decimal digits with leading zeros. Taking the value modulo
// 10000 keeps larger numbers to four digits, so 3 gives "0003" and 12345 gives "2345". The
// eight-byte buffer holds the four digits plus the terminator.
std::string Number4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04u", value % 10000);
  return text;
}

// The identification part of an IDE instance id: blanks become underscores, fields padded.
std::string IdePart(std::string text, std::size_t width) {
  // Shorter text is padded with blanks and longer text is cut, so the result is always exactly
  // width characters before the blanks become underscores. For example, "ACME" at width 8 becomes
  // "ACME____", and a 20-character product at width 16 loses its last four characters.
  text.resize(width, ' ');
  for (char& c : text) {
    if (c == ' ') c = '_';
  }
  return text;
}

// Pairs the names a scenario may list under "missingProperties" with the SPDRP codes that go into
// a node's missingProperties set.
struct PropertyName {
  std::string_view name;
  std::uint32_t code;
};
// NodeFrom scans this table in order for each listed name and rejects any name that is not found
// here.
constexpr PropertyName kPropertyNames[] = {
    {"DEVICEDESC", kSpdrpDeviceDesc},
    {"HARDWAREID", kSpdrpHardwareId},
    {"COMPATIBLEIDS", kSpdrpCompatibleIds},
    {"SERVICE", kSpdrpService},
    {"CLASSGUID", kSpdrpClassGuid},
    {"DRIVER", kSpdrpDriver},
    {"FRIENDLYNAME", kSpdrpFriendlyName},
    {"LOCATION_INFORMATION", kSpdrpLocationInformation},
    {"PHYSICAL_DEVICE_OBJECT_NAME", kSpdrpPhysicalDeviceObjectName},
    {"UI_NUMBER", kSpdrpUiNumber},
    {"BUSNUMBER", kSpdrpBusNumber},
    {"ENUMERATOR_NAME", kSpdrpEnumeratorName},
    {"ADDRESS", kSpdrpAddress},
};

// Accepts one of five short class names or a braced GUID text. Only texts of exactly 38 characters
// that start with '{' and end with '}' reach ParseGuid. Their braces are stripped, which leaves
// the 36 characters of the GUID itself.
Guid ClassGuid(const json& value, const std::string& where) {
  const std::string text = Text(value, where);
  if (text == "hdc") return kHdcSetupClass;
  if (text == "scsiadapter") return kScsiAdapterSetupClass;
  if (text == "cdrom") return kCdromSetupClass;
  if (text == "usb") return kUsbSetupClass;
  if (text == "system") return kSystemSetupClass;
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    if (const auto guid = ParseGuid(std::string_view(text).substr(1, 36))) return *guid;
  }
  // This is also reached when ParseGuid rejects a well-shaped braced text. No value follows this
  // call, so control must not come back from Fail.
  Fail(where, "must be \"hdc\", \"scsiadapter\", \"cdrom\", \"usb\", \"system\" or a {GUID}");
}

// Every element must itself be a text. Its index is added to the error location, so a bad second
// hardware id of the first node is reported as "deviceTree.nodes[0][1]".
std::vector<std::string> Texts(const json& value, const std::string& where) {
  // An empty list is accepted and gives an empty vector.
  if (!value.is_array()) Fail(where, "must be a list of texts");
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < value.size(); ++i) {
    texts.push_back(Text(value[i], where + "[" + std::to_string(i) + "]"));
  }
  return texts;
}

// Unknown keys are rejected. Each given field must fit in a byte, and any omitted field stays 0.
ScsiAddress Address(const json& value, const std::string& where) {
  CheckKeys(value, where, {"adapter", "path", "target", "lun"});
  // Because everything starts at zero, an empty object gives adapter 0, path 0, target 0 and lun
  // 0.
  ScsiAddress address{0, 0, 0, 0};
  if (value.contains("adapter")) address.adapter = NumberAs<std::uint8_t>(value["adapter"], where);
  if (value.contains("path")) address.path = NumberAs<std::uint8_t>(value["path"], where);
  if (value.contains("target")) address.target = NumberAs<std::uint8_t>(value["target"], where);
  if (value.contains("lun")) address.lun = NumberAs<std::uint8_t>(value["lun"], where);
  return address;
}

// A resource is exactly one range, either io or memory, written as a two-element list [base, end].
SimResource Resource(const json& value, const std::string& where) {
  CheckKeys(value, where, {"io", "memory", "flags"});
  SimResource resource;
  const bool io = value.contains("io");
  // The comparison is true both when both keys are present and when neither is, so a single test
  // rejects either mistake.
  if (io == value.contains("memory")) Fail(where, "needs one of \"io\" and \"memory\"");
  const json& range = io ? value["io"] : value["memory"];
  if (!range.is_array() || range.size() != 2) Fail(where, "a range is [base, end]");
  // Exactly one of the two keys is present at this point, so memory is simply the opposite of io.
  resource.memory = !io;
  // Each end may use the full unsigned 64-bit range.
  resource.base = Number(range[0], where, ~std::uint64_t{0});
  resource.end = Number(range[1], where, ~std::uint64_t{0});
  // The default descriptor flags follow the kind of range. A "flags" entry replaces them
  // completely; it does not add to them.
  resource.flags = io ? kIoDescriptorIo : kMemDescriptor32;
  if (value.contains("flags")) resource.flags = NumberAs<std::uint32_t>(value["flags"], where);
  return resource;
}

// Fields missing from the object keep the defaults of SimCdromStorage.
SimCdromStorage Cdrom(const json& value, const std::string& where) {
  CheckKeys(value, where,
            {"path", "drive", "opens", "address", "busType", "deviceNumber", "maxTransferLength"});
  SimCdromStorage cdrom;
  if (value.contains("path")) cdrom.devicePath = Text(value["path"], where + ".path");
  if (value.contains("drive")) cdrom.drive = NumberAs<std::uint8_t>(value["drive"], where);
  if (value.contains("opens")) cdrom.opens = Flag(value["opens"], where + ".opens");
  if (value.contains("address")) {
    // The text "none" empties the optional address, so this storage has no SCSI address at all.
    // Any other value must be an address object.
    if (value["address"].is_string() && value["address"].get<std::string>() == "none") {
      cdrom.address.reset();
    } else {
      cdrom.address = Address(value["address"], where + ".address");
    }
  }
  if (value.contains("busType")) cdrom.busType = NumberAs<std::uint32_t>(value["busType"], where);
  if (value.contains("deviceNumber")) {
    cdrom.deviceNumber = NumberAs<std::uint32_t>(value["deviceNumber"], where);
  }
  if (value.contains("maxTransferLength")) {
    cdrom.maxTransferLength = NumberAs<std::uint32_t>(value["maxTransferLength"], where);
  }
  return cdrom;
}

// Reads one element of deviceTree.nodes. Only "id" is required. Every other key overrides the
// SimDeviceNode default only when it is present, and any key outside the list is rejected.
SimDeviceNode NodeFrom(const json& value, const std::string& where) {
  CheckKeys(value, where,
            {"id", "parent", "class", "driver", "description", "enumerator", "pdo", "service",
             "location", "friendlyName", "hardwareIds", "compatibleIds", "address", "busNumber",
             "uiNumber", "resources", "cdrom", "missingProperties", "removalRefused",
             "stopNeedsRestart"});
  if (!value.contains("id")) Fail(where, "needs an \"id\"");
  SimDeviceNode node;
  node.instanceId = Text(value["id"], where + ".id");
  // Helper for the plain text fields. It writes the field only when the key exists, and it names
  // the key in the error location, for example "deviceTree.nodes[0].parent".
  const auto text = [&](const char* key, std::string& field) {
    if (value.contains(key)) field = Text(value[key], where + "." + key);
  };
  text("parent", node.parentId);
  text("driver", node.driverKey);
  text("description", node.description);
  text("enumerator", node.enumerator);
  text("pdo", node.pdoName);
  text("service", node.service);
  text("location", node.location);
  text("friendlyName", node.friendlyName);
  // The class may be a short name such as "cdrom" or a braced GUID, as ClassGuid accepts.
  if (value.contains("class")) node.classGuid = ClassGuid(value["class"], where + ".class");
  if (value.contains("hardwareIds")) node.hardwareIds = Texts(value["hardwareIds"], where);
  if (value.contains("compatibleIds")) node.compatibleIds = Texts(value["compatibleIds"], where);
  if (value.contains("address")) node.address = NumberAs<std::uint32_t>(value["address"], where);
  if (value.contains("busNumber")) {
    node.busNumber = NumberAs<std::uint32_t>(value["busNumber"], where);
  }
  if (value.contains("uiNumber")) node.uiNumber = NumberAs<std::uint32_t>(value["uiNumber"], where);
  // Resources are appended in list order, and each error location carries the resource's index.
  if (value.contains("resources")) {
    const json& resources = value["resources"];
    if (!resources.is_array()) Fail(where + ".resources", "must be a list");
    for (std::size_t i = 0; i < resources.size(); ++i) {
      node.resources.push_back(
          Resource(resources[i], where + ".resources[" + std::to_string(i) + "]"));
    }
  }
  if (value.contains("cdrom")) node.cdrom = Cdrom(value["cdrom"], where + ".cdrom");
  // Each listed name is looked up in kPropertyNames. Because missingProperties is a set, naming
  // the same property twice stores it only once.
  if (value.contains("missingProperties")) {
    for (const std::string& name : Texts(value["missingProperties"], where)) {
      bool known = false;
      for (const PropertyName& property : kPropertyNames) {
        if (property.name != name) continue;
        node.missingProperties.insert(property.code);
        known = true;
      }
      if (!known) Fail(where + ".missingProperties", "unknown property \"" + name + "\"");
    }
  }
  if (value.contains("removalRefused")) {
    node.removalRefused = Flag(value["removalRefused"], where + ".removalRefused");
  }
  if (value.contains("stopNeedsRestart")) {
    node.stopNeedsRestart = Flag(value["stopNeedsRestart"], where + ".stopNeedsRestart");
  }
  return node;
}

}  // namespace

// Fills out in place, so any key absent from the deviceTree object keeps what out already holds.
// "nodes" replaces the whole node list, while "registry" merges into the keys that already exist.
// The other keys overwrite single fields, and missingEntryPoints adds to the set.
void ReadDeviceTreeSetup(const json& tree, SimDeviceTreeSetup& out) {
  CheckKeys(tree, "deviceTree",
            {"computerName", "tempFolder", "missingEntryPoints", "reenumerationFails", "nodes",
             "registry"});
  if (tree.contains("computerName")) {
    out.computerName = Text(tree["computerName"], "deviceTree.computerName");
  }
  if (tree.contains("tempFolder")) {
    // An explicit null removes the temp folder. This differs from leaving the key out, which keeps
    // the current folder.
    if (tree["tempFolder"].is_null()) {
      out.tempFolder.reset();
    } else {
      out.tempFolder = Text(tree["tempFolder"], "deviceTree.tempFolder");
    }
  }
  if (tree.contains("missingEntryPoints")) {
    // Each name must match the name of an entry in DeviceTreeEntries(). The ids of the matching
    // entries are collected in missingEntries.
    for (const std::string& name : Texts(tree["missingEntryPoints"], "deviceTree")) {
      bool known = false;
      for (const DeviceTreeEntryInfo& info : DeviceTreeEntries()) {
        if (info.name != name) continue;
        out.missingEntries.insert(info.entry);
        known = true;
      }
      if (!known) Fail("deviceTree.missingEntryPoints", "unknown entry point \"" + name + "\"");
    }
  }
  if (tree.contains("reenumerationFails")) {
    out.reenumerationFails = Flag(tree["reenumerationFails"], "deviceTree.reenumerationFails");
  }
  if (tree.contains("nodes")) {
    const json& nodes = tree["nodes"];
    if (!nodes.is_array()) Fail("deviceTree.nodes", "must be a list");
    // A given list replaces every existing node, including any default nodes. An empty list
    // therefore leaves a tree with no nodes.
    out.nodes.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      out.nodes.push_back(NodeFrom(nodes[i], "deviceTree.nodes[" + std::to_string(i) + "]"));
    }
  }
  if (tree.contains("registry")) {
    const json& registry = tree["registry"];
    if (!registry.is_array()) Fail("deviceTree.registry", "must be a list");
    for (std::size_t i = 0; i < registry.size(); ++i) {
      const std::string where = "deviceTree.registry[" + std::to_string(i) + "]";
      CheckKeys(registry[i], where, {"key", "values"});
      if (!registry[i].contains("key")) Fail(where, "needs a \"key\"");
      // operator[] creates the key's value map when it is missing, so a key listed without
      // "values" still exists afterwards. An existing key keeps its other values, and only the
      // values listed here are overwritten.
      auto& values = out.registry[Text(registry[i]["key"], where + ".key")];
      if (!registry[i].contains("values")) continue;
      if (!registry[i]["values"].is_object()) Fail(where + ".values", "must be an object");
      for (const auto& item : registry[i]["values"].items()) {
        // Every value must fit in 32 bits.
        values[item.key()] = NumberAs<std::uint32_t>(item.value(), where + ".values");
      }
    }
  }
}

// Builds one PCI IDE controller, its two channels and one CD-ROM node per scenario drive. Nodes
// are pushed with parents first: the controller, then both channels, then the drives in scenario
// order.
SimDeviceTreeSetup DefaultDeviceTree(const DriveScenario& drives) {
  SimDeviceTreeSetup setup;
  // Both channel nodes name this id as their parent, so it must stay equal to the controller's
  // instanceId.
  const std::string controllerId = "PCI\\VEN_1D5A&DEV_0101&SUBSYS_00000000&REV_01\\3&2411E6FE&0&F9";
  SimDeviceNode controller;
  controller.instanceId = controllerId;
  controller.classGuid = kHdcSetupClass;
  // The controller takes index 0000 under the hdc prefix, and the channels take 0001 and 0002
  // through Number4(channel + 1).
  controller.driverKey = std::string(kHdcDriverPrefix) + "0000";
  controller.description = "Dual Channel PCI IDE Controller";
  controller.enumerator = "PCI";
  controller.pdoName = "\\Device\\NTPNP_PCI0004";
  controller.service = "pciide";
  controller.location = "PCI bus 0, device 31, function 1";
  controller.hardwareIds = {"PCI\\VEN_1D5A&DEV_0101&SUBSYS_00000000&REV_01",
                            "PCI\\VEN_1D5A&DEV_0101"};
  controller.busNumber = 0;
  // Device 31 (0x1F) sits in the high word and function 1 in the low word, which agrees with the
  // location text above.
  controller.address = 0x001F0001;
  // A single io range of sixteen ports, 0xFFA0 through 0xFFAF inclusive.
  controller.resources = {{false, 0xFFA0, 0xFFAF, kIoDescriptorIo | 0x10}};
  setup.nodes.push_back(controller);

  // These arrays are indexed by channel: index 0 is the primary channel and index 1 the secondary.
  const char* channelNames[2] = {"Primary IDE Channel", "Secondary IDE Channel"};
  const std::uint64_t command[2] = {0x1F0, 0x170};
  const std::uint64_t control[2] = {0x3F6, 0x376};
  for (unsigned channel = 0; channel < 2; ++channel) {
    SimDeviceNode node;
    // The instance id ends in the channel number. The drive nodes below rebuild this same text as
    // their parentId, so the two must change together.
    node.instanceId = "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&" + std::to_string(channel);
    node.parentId = controllerId;
    node.classGuid = kHdcSetupClass;
    node.driverKey = std::string(kHdcDriverPrefix) + Number4(channel + 1);
    node.description = channelNames[channel];
    node.enumerator = "PCIIDE";
    node.pdoName = "\\Device\\Ide\\IdePort" + std::to_string(channel);
    node.service = "atapi";
    node.hardwareIds = {"Internal_IDE_Channel"};
    node.compatibleIds = {"*PNP0600"};
    node.address = channel;
    // The command block spans eight ports from its base, for example 0x1F0 through 0x1F7, and the
    // control block spans a single port.
    node.resources = {{false, command[channel], command[channel] + 7, kIoDescriptorIo | 0x10},
                      {false, control[channel], control[channel], kIoDescriptorIo | 0x10}};
    setup.nodes.push_back(node);
    // For the primary channel this gives kClassKey followed by the hdc prefix and "0001".
    const std::string key = std::string(kClassKey) + node.driverKey;
    // Ultra DMA mode 2 current, everything allowed.
    setup.registry[key] = {{"MasterDeviceTimingMode", 0x2010},
                           {"MasterDeviceTimingModeAllowed", 0xFFFFFFFF},
                           {"UserMasterDeviceTimingModeAllowed", 0xFFFFFFFF},
                           {"SlaveDeviceTimingMode", 0x2010},
                           {"SlaveDeviceTimingModeAllowed", 0xFFFFFFFF},
                           {"UserSlaveDeviceTimingModeAllowed", 0xFFFFFFFF}};
  }

  for (std::size_t i = 0; i < drives.drives.size(); ++i) {
    const DriveDefinition& drive = drives.drives[i];
    const ScsiAddress& address = drive.setup.address;
    // Any adapter other than 0 goes to the secondary channel, so adapters 1, 2 and higher all
    // share channel 1.
    const unsigned channel = address.adapter == 0 ? 0 : 1;
    // A negative target is treated as 0, so it never produces a negative number in the ids below.
    const unsigned target = address.target > 0 ? static_cast<unsigned>(address.target) : 0;
    const auto& identity = drive.config.identity;
    // Builds "CDROM", then the vendor padded to 8, "_", the product padded to 16, "_" and the
    // revision padded to 4. For example, vendor "ACME", product "DVD" and revision "1.0" give
    // "CDROMACME_____DVD______________1.0_".
    const std::string model = "CDROM" + IdePart(identity.vendor, 8) + "_" +
                              IdePart(identity.product, 16) + "_" + IdePart(identity.revision, 4);
    // The instance id ends in channel.target.0. The LUN part is always 0, whatever LUN the drive's
    // address holds.
    const std::string instance = "5&2C4B8E1A&0&" + std::to_string(channel) + "." +
                                 std::to_string(target) + ".0";
    SimDeviceNode node;
    node.instanceId = "IDE\\" + model + "\\" + instance;
    node.parentId = "PCIIDE\\IDECHANNEL\\4&1F7E3C3D&0&" + std::to_string(channel);
    node.classGuid = kCdromSetupClass;
    // Drive driver keys count from 0001 in drive order under the cdrom prefix, separate from the
    // hdc indices used above.
    node.driverKey = std::string(kCdromDriverPrefix) + Number4(static_cast<unsigned>(i + 1));
    node.description = "CD-ROM Drive";
    node.enumerator = "IDE";
    node.pdoName = "\\Device\\Ide\\IdeDeviceP" + std::to_string(channel) + "T" +
                   std::to_string(target) + "L0-" + std::to_string(i + 3);
    node.service = "cdrom";
    // The location text is just the target number, for example "1" for target 1.
    node.location = std::to_string(target);
    node.friendlyName = identity.vendor + " " + identity.product;
    node.hardwareIds = {"IDE\\" + model, "IDE\\CdRom", "GenCdRom"};
    node.address = target;
    SimCdromStorage storage;
    // The whole device path is lowercased, model included. Casting to unsigned char keeps tolower
    // defined for bytes above 0x7F.
    std::string lower = "ide#" + model + "#" + instance;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    storage.devicePath = "\\\\?\\" + lower + "#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
    // i is the drive's position in drives.drives, which is the same order in which InstallDrives
    // adds the drives.
    storage.drive = static_cast<int>(i);
    storage.deviceNumber = static_cast<std::uint32_t>(i);
    node.cdrom = storage;
    setup.nodes.push_back(node);
  }
  return setup;
}

}  // namespace zerdix::sim
