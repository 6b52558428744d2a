// SPDX-License-Identifier: MIT
#include "sim/SimDeviceTree.h"

#include <algorithm>

#include "platform/AsciiText.h"
#include "platform/ByteOrder.h"
#include "platform/ScsiRequestBlocks.h"
#include "sim/DriveScenario.h"
#include "sim/SimPassThrough.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

// The root node's instance ID. FindId matches it case-insensitively to state index 0, and
// GetDeviceId returns it for that index, because the root has no entry in setup_.nodes.
constexpr char kRootId[] = "HTREE\\ROOT\\0";
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidFunction = 1;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorFileNotFoundCode = 2;
constexpr std::uint32_t kCrInvalidResDes = 0x06;
constexpr std::uint32_t kCrInvalidLogConf = 0x07;
constexpr std::uint32_t kFileDeviceCdRom = 2;

// Compares two strings case-insensitively by upper-casing both through platform::UpperCase. Every
// lookup by instance ID, device path, machine name or registry name goes through it.
bool SameText(const std::string& a, const std::string& b) { return platform::UpperCase(a) == platform::UpperCase(b); }

// Encodes a string property as its characters plus one NUL byte. "Root" becomes 5 bytes, and that
// size is what ReadInto reports as requiredBytes.
std::vector<std::uint8_t> TextBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Encodes a multi-string list: each string with its own NUL, then one more NUL to end the list.
// For example, {"A","B"} gives A\0B\0\0, 5 bytes. PropertyBytes never passes an empty list; it
// reports the property as missing instead.
std::vector<std::uint8_t> MultiTextBytes(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& text : texts) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  bytes.push_back(0);
  return bytes;
}

// A DWORD property as 4 little-endian bytes, as ReadInto and the callers' buffer-size checks see
// it.
std::vector<std::uint8_t> DwordBytes(std::uint32_t value) {
  std::vector<std::uint8_t> bytes(4);
  WriteLe(bytes, 0, 4, value);
  return bytes;
}

// Writes a 64-bit value as two little-endian 32-bit halves, low half first. GetResDesData needs
// this for the 64-bit base and end of a range.
void WriteLe64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  WriteLe(bytes, offset, 4, static_cast<std::uint32_t>(value));
  WriteLe(bytes, offset + 4, 4, static_cast<std::uint32_t>(value >> 32));
}

// Shapes an optional property value into a PropertyRead. An absent value yields the `missing`
// error. A value larger than the buffer yields `small`, with requiredBytes still set so a caller
// can retry with the right size. Only a value that fits is copied and marked ok.
PropertyRead ReadInto(const std::optional<std::vector<std::uint8_t>>& value,
                      std::size_t bufferBytes, std::uint32_t missing, std::uint32_t small) {
  PropertyRead read;
  if (!value) {
    read.error = missing;
    return read;
  }
  read.requiredBytes = static_cast<std::uint32_t>(value->size());
  if (value->size() > bufferBytes) {
    read.error = small;
    return read;
  }
  read.ok = true;
  read.data = *value;
  return read;
}

}  // namespace

// Collects every entry point listed by DeviceTreeEntries(). Has() treats entries named in
// setup_.missingEntries as absent, so a test can derive the set it needs from this one.
std::set<DeviceTreeEntry> AllDeviceTreeEntries() {
  std::set<DeviceTreeEntry> all;
  for (const DeviceTreeEntryInfo& info : DeviceTreeEntries()) all.insert(info.entry);
  return all;
}

// A CD-ROM's device path opened for I/O controls.
class SimDeviceTree::PathHandle final : public DevicePathHandle {
 public:
  // node_ is a state index (1-based into setup_.nodes), not a DevInst. The handle holds a
  // reference to the tree, so it must not outlive the SimDeviceTree that opened it.
  PathHandle(SimDeviceTree& tree, std::size_t node) : tree_(tree), node_(node) {}

  bool IoControl(std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::uint32_t& systemError) override {
    bytesReturned = 0;
    systemError = 0;
    // Visibility is checked on every call, not only at open. A handle opened before the device or
    // an ancestor was removed or stopped now fails with device-not-connected.
    if (!tree_.Visible(node_)) {
      systemError = kErrorDeviceNotConnected;
      return false;
    }
    const SimCdromStorage& storage = *tree_.setup_.nodes[node_ - 1].cdrom;
    switch (code) {
      // The address comes from the node's fixed `address`, unless the node is linked to a
      // pass-through drive. In that case it comes from that drive's live QueryScsiAddress, so a
      // detached or missing drive makes the call fail.
      case kIoctlScsiGetAddress: {
        bool known = storage.address.has_value();
        ScsiAddress address = storage.address.value_or(ScsiAddress{});
        if (storage.drive >= 0) {
          SimPassThrough& pass = *tree_.passThrough_;
          const AddressResult result =
              pass.QueryScsiAddress(pass.Setup(static_cast<std::size_t>(storage.drive)).root);
          known = result.outcome == AddressQuery::kFound;
          address = result.address;
        }
        if (!known) return Refuse(kErrorInvalidFunction, systemError);
        if (out.size() < kScsiAddressBytes) return Refuse(kErrorInsufficientBuffer, systemError);
        // Output layout: a 4-byte length at offset 0, then adapter, path, target and lun as one
        // byte each at offsets 4 to 7. Each value is truncated to a byte.
        WriteLe(out, 0, 4, kScsiAddressBytes);
        out[4] = static_cast<std::uint8_t>(address.adapter);
        out[5] = static_cast<std::uint8_t>(address.path);
        out[6] = static_cast<std::uint8_t>(address.target);
        out[7] = static_cast<std::uint8_t>(address.lun);
        bytesReturned = kScsiAddressBytes;
        return true;
      }
      case kIoctlStorageGetDeviceNumber:
        if (out.size() < kStorageDeviceNumberBytes) {
          return Refuse(kErrorInsufficientBuffer, systemError);
        }
        // Output layout: the device type at offset 0, the node's deviceNumber at offset 4, and the
        // partition field at offset 8.
        WriteLe(out, 0, 4, kFileDeviceCdRom);
        WriteLe(out, 4, 4, storage.deviceNumber);
        WriteLe(out, 8, 4, 0xFFFFFFFF);  // no partitions
        bytesReturned = kStorageDeviceNumberBytes;
        return true;
      case kIoctlStorageQueryProperty: {
        if (in.size() < kStoragePropertyQueryBytes) {
          return Refuse(kErrorInvalidParameter, systemError);
        }
        // The query input holds the property ID at offset 0 and the query type at offset 4. Only
        // query type 0 is answered; any other type is refused as an invalid function.
        const std::uint32_t property = ReadLe(in, 0, 4);
        const std::uint32_t queryType = ReadLe(in, 4, 4);
        if (queryType != 0) return Refuse(kErrorInvalidFunction, systemError);
        // A linked drive's bus type comes from the pass-through's drive setup and overrides the
        // node's own busType.
        std::uint32_t busType = storage.busType;
        if (storage.drive >= 0) {
          busType = tree_.passThrough_->Setup(static_cast<std::size_t>(storage.drive)).busType;
        }
        std::vector<std::uint8_t> reply;
        if (property == kStorageDeviceProperty) {
          reply.assign(kStorageDescriptorBytes, 0);
          // The descriptor reports its own size in both of its first two fields, so a caller that
          // reads the size first sees the full kStorageDescriptorBytes.
          WriteLe(reply, 0, 4, kStorageDescriptorBytes);
          WriteLe(reply, 4, 4, kStorageDescriptorBytes);
          reply[8] = 0x05;  // CD/DVD
          reply[10] = 1;    // removable media
          WriteLe(reply, kStorageBusTypeOffset, 4, busType);
        } else if (property == kStorageAdapterProperty) {
          reply.assign(32, 0);
          WriteLe(reply, 0, 4, 32);
          WriteLe(reply, 4, 4, 32);
          WriteLe(reply, kAdapterMaxTransferOffset, 4, storage.maxTransferLength);
          // Max physical pages is derived from the maximum transfer length as length/4096 + 1. For
          // example, 65536 bytes gives 17 pages.
          WriteLe(reply, 12, 4, storage.maxTransferLength / 4096 + 1);
          WriteLe(reply, 16, 4, 1);
          reply[24] = static_cast<std::uint8_t>(busType);
        } else {
          return Refuse(kErrorInvalidFunction, systemError);
        }
        // A short output buffer is not an error here: the reply is cut to the buffer size, and
        // bytesReturned tells the caller how much was copied.
        const std::size_t count = std::min(reply.size(), out.size());
        std::copy_n(reply.begin(), count, out.begin());
        bytesReturned = static_cast<std::uint32_t>(count);
        return true;
      }
      default:
        return Refuse(kErrorInvalidFunction, systemError);
    }
  }

 private:
  // Stores the error for the caller and returns false, so each refusal is a single return.
  static bool Refuse(std::uint32_t error, std::uint32_t& systemError) {
    systemError = error;
    return false;
  }

  SimDeviceTree& tree_;
  std::size_t node_;
};

// state_ gets one entry more than setup_.nodes, because index 0 is the root. SyncDrives(false)
// then attaches or detaches each linked pass-through drive to match the initial tree, without
// resetting any drive.
SimDeviceTree::SimDeviceTree(SimDeviceTreeSetup setup, SimPassThrough* passThrough)
    : setup_(std::move(setup)), passThrough_(passThrough), state_(setup_.nodes.size() + 1) {
  SyncDrives(false);
}

// An entry point listed in setup_.missingEntries behaves as if the system lacks it. Its method
// then reports call-not-implemented before checking anything else.
bool SimDeviceTree::Has(DeviceTreeEntry entry) const {
  return !setup_.missingEntries.contains(entry);
}

// Records the error as the SetupDi-style last error and returns false. Every successful call of
// that family resets lastError_ to 0.
bool SimDeviceTree::Fail(std::uint32_t error) {
  lastError_ = error;
  return false;
}

// Maps a DevInst to a state index: DevInst 1 is the root (index 0), and DevInst n is index n-1. 0,
// values past the end, and removed nodes give nullopt. With 3 nodes, DevInst 1 to 4 are valid.
std::optional<std::size_t> SimDeviceTree::Node(DevInst node) const {
  if (node == 0 || node > state_.size()) return std::nullopt;
  const std::size_t index = node - 1;
  if (!state_[index].present) return std::nullopt;
  return index;
}

// Searches present nodes only, so a removed device's instance ID is no longer found until
// reenumeration brings it back. The returned value is a state index.
std::optional<std::size_t> SimDeviceTree::FindId(const std::string& id) const {
  if (SameText(id, kRootId)) return 0;
  for (std::size_t i = 0; i < setup_.nodes.size(); ++i) {
    if (state_[i + 1].present && SameText(setup_.nodes[i].instanceId, id)) return i + 1;
  }
  return std::nullopt;
}

// An empty parentId means the node hangs directly under the root. A parentId that names no node
// also falls back to the root. Presence is not checked here; callers check it.
std::optional<std::size_t> SimDeviceTree::ParentIndex(std::size_t node) const {
  if (node == 0) return std::nullopt;
  const std::string& parentId = setup_.nodes[node - 1].parentId;
  if (parentId.empty()) return 0;
  for (std::size_t i = 0; i < setup_.nodes.size(); ++i) {
    if (SameText(setup_.nodes[i].instanceId, parentId)) return i + 1;
  }
  return 0;
}

bool SimDeviceTree::Below(std::size_t node, std::size_t ancestor) const {
  // Bounded by the number of nodes, so a tree whose parents form a loop still ends.
  std::size_t current = node;
  // Walks up the parent chain. It returns true as soon as `ancestor` is reached, and false at the
  // root when the ancestor is neither the root nor on the chain.
  for (std::size_t steps = 0; steps <= state_.size(); ++steps) {
    const auto parent = ParentIndex(current);
    if (!parent) return false;
    if (*parent == ancestor) return true;
    current = *parent;
  }
  return false;
}

// A node is visible when it is present and not stopped, and every ancestor up to the root is
// present. An ancestor that is only stopped does not hide it. If a parent loop runs out the step
// bound, the node counts as visible.
bool SimDeviceTree::Visible(std::size_t node) const {
  if (!state_[node].present || state_[node].stopped) return false;
  std::size_t current = node;
  for (std::size_t steps = 0; steps <= state_.size(); ++steps) {
    const auto parent = ParentIndex(current);
    if (!parent) return true;
    if (!state_[*parent].present) return false;
    current = *parent;
  }
  return true;
}

// Mirrors tree visibility onto the pass-through: a linked drive is attached exactly while its node
// is visible. Nodes with no drive, or with a drive index past DriveCount, are skipped. With
// resetReturning, a drive that just went from detached to attached is reset.
void SimDeviceTree::SyncDrives(bool resetReturning) {
  if (passThrough_ == nullptr) return;
  for (std::size_t i = 0; i < setup_.nodes.size(); ++i) {
    const auto& cdrom = setup_.nodes[i].cdrom;
    if (!cdrom || cdrom->drive < 0) continue;
    const auto drive = static_cast<std::size_t>(cdrom->drive);
    if (drive >= passThrough_->DriveCount()) continue;
    const bool visible = Visible(i + 1);
    const bool was = passThrough_->Attached(drive);
    passThrough_->SetAttached(drive, visible);
    if (visible && !was && resetReturning) passThrough_->Drive(drive).Reset();
  }
}

// Returns nullptr for a handle that was never issued or was already destroyed. Callers turn that
// into invalid-handle or invalid-parameter.
SimDeviceTree::SetState* SimDeviceTree::Set(DeviceSet set) {
  const auto found = sets_.find(set);
  return found == sets_.end() ? nullptr : &found->second;
}

// The info must name a present node that was captured in this set when it was built. A node
// removed since then, or one from another set, is rejected.
bool SimDeviceTree::InSet(const SetState& set, const DeviceInfoData& info,
                          std::size_t& node) const {
  const auto index = Node(info.devInst);
  if (!index) return false;
  if (std::find(set.nodes.begin(), set.nodes.end(), *index) == set.nodes.end()) return false;
  node = *index;
  return true;
}

// Three selection modes. With all classes, every present non-root node is taken. In interface
// mode, only nodes with CD-ROM storage are taken, and only when the requested class is the CD-ROM
// interface class. Otherwise, nodes are taken whose setup class equals classGuid. The membership
// is a snapshot taken now.
DeviceSet SimDeviceTree::GetClassDevs(const Guid* classGuid, std::uint32_t flags) {
  if (!Has(DeviceTreeEntry::kSetupDiGetClassDevsA)) {
    lastError_ = kErrorCallNotImplemented;
    return kInvalidDeviceSet;
  }
  const bool all = (flags & kDigcfAllClasses) != 0;
  const bool interfaces = (flags & kDigcfDeviceInterface) != 0;
  // Without all classes, a class GUID is required. Checking this first keeps the later
  // dereferences of classGuid from seeing null.
  if (!all && classGuid == nullptr) {
    lastError_ = kErrorInvalidParameter;
    return kInvalidDeviceSet;
  }
  SetState set;
  set.interfaces = interfaces;
  if (classGuid != nullptr) set.interfaceClass = *classGuid;
  for (std::size_t i = 1; i < state_.size(); ++i) {
    if (!state_[i].present) continue;
    const SimDeviceNode& node = setup_.nodes[i - 1];
    bool take = all;
    if (!all && interfaces) take = *classGuid == kCdromInterfaceClass && node.cdrom.has_value();
    if (!all && !interfaces) take = node.classGuid == *classGuid;
    if (take) set.nodes.push_back(i);
  }
  // Set, log-conf, res-des and machine handles all come from one counter in steps of 0x10. No two
  // live handles of any kind share a value.
  const DeviceSet handle = nextHandle_;
  nextHandle_ += 0x10;
  sets_.emplace(handle, std::move(set));
  lastError_ = 0;
  return handle;
}

bool SimDeviceTree::EnumDeviceInfo(DeviceSet set, std::uint32_t index, DeviceInfoData& info) {
  if (!Has(DeviceTreeEntry::kSetupDiEnumDeviceInfo)) return Fail(kErrorCallNotImplemented);
  const SetState* state = Set(set);
  if (state == nullptr) return Fail(kErrorInvalidHandle);
  if (index >= state->nodes.size()) return Fail(kErrorNoMoreItems);
  const std::size_t node = state->nodes[index];
  info.classGuid = setup_.nodes[node - 1].classGuid;
  // Reports DevInst as the state index plus one, the inverse of Node().
  info.devInst = static_cast<DevInst>(node + 1);
  lastError_ = 0;
  return true;
}

// Produces no data. It only confirms that `index` names an interface in a set built in interface
// mode for the CD-ROM class; every other case reads as no more items.
bool SimDeviceTree::EnumDeviceInterfaces(DeviceSet set, const Guid& interfaceClass,
                                         std::uint32_t index) {
  if (!Has(DeviceTreeEntry::kSetupDiEnumDeviceInterfaces)) return Fail(kErrorCallNotImplemented);
  const SetState* state = Set(set);
  if (state == nullptr) return Fail(kErrorInvalidHandle);
  if (!state->interfaces || !(interfaceClass == kCdromInterfaceClass) ||
      index >= state->nodes.size()) {
    return Fail(kErrorNoMoreItems);
  }
  lastError_ = 0;
  return true;
}

bool SimDeviceTree::GetDeviceInterfaceDetail(DeviceSet set, const Guid& interfaceClass,
                                             std::uint32_t index, std::size_t bufferBytes,
                                             std::string& devicePath) {
  if (!Has(DeviceTreeEntry::kSetupDiGetDeviceInterfaceDetailA)) {
    return Fail(kErrorCallNotImplemented);
  }
  if (!EnumDeviceInterfaces(set, interfaceClass, index)) return false;
  const SetState* state = Set(set);
  if (state == nullptr) return Fail(kErrorInvalidHandle);
  // EnumDeviceInterfaces has already checked the index, and interface sets hold only nodes with
  // cdrom, so the .at() and the cdrom dereference are in range.
  const std::size_t node = state->nodes.at(index);
  const std::string& path = setup_.nodes[node - 1].cdrom->devicePath;
  // SP_DEVICE_INTERFACE_DETAIL_DATA_A: a 4-byte size field, then the path and its terminator.
  if (4 + path.size() + 1 > bufferBytes) return Fail(kErrorInsufficientBuffer);
  devicePath = path;
  lastError_ = 0;
  return true;
}

bool SimDeviceTree::DestroyDeviceInfoList(DeviceSet set) {
  if (!Has(DeviceTreeEntry::kSetupDiDestroyDeviceInfoList)) return Fail(kErrorCallNotImplemented);
  if (sets_.erase(set) == 0) return Fail(kErrorInvalidHandle);
  lastError_ = 0;
  return true;
}

std::optional<std::vector<std::uint8_t>> SimDeviceTree::PropertyBytes(
    std::size_t index, std::uint32_t property) const {
  if (index == 0) {
    if (property == kSpdrpDeviceDesc) return TextBytes("Root");
    return std::nullopt;
  }
  const SimDeviceNode& node = setup_.nodes[index - 1];
  if (node.missingProperties.contains(property)) return std::nullopt;
  const auto text = [](const std::string& value) -> std::optional<std::vector<std::uint8_t>> {
    if (value.empty()) return std::nullopt;
    return TextBytes(value);
  };
  const auto dword = [](const std::optional<std::uint32_t>& value)
      -> std::optional<std::vector<std::uint8_t>> {
    if (!value) return std::nullopt;
    return DwordBytes(*value);
  };
  switch (property) {
    case kSpdrpDeviceDesc: return text(node.description);
    case kSpdrpHardwareId:
      if (node.hardwareIds.empty()) return std::nullopt;
      return MultiTextBytes(node.hardwareIds);
    case kSpdrpCompatibleIds:
      if (node.compatibleIds.empty()) return std::nullopt;
      return MultiTextBytes(node.compatibleIds);
    case kSpdrpService: return text(node.service);
    case kSpdrpClassGuid: {
      std::string guid = GuidText(node.classGuid);
      for (char& c : guid) c = platform::AsciiLower(c);
      return TextBytes(guid);
    }
    case kSpdrpDriver: return text(node.driverKey);
    case kSpdrpFriendlyName: return text(node.friendlyName);
    case kSpdrpLocationInformation: return text(node.location);
    case kSpdrpPhysicalDeviceObjectName: return text(node.pdoName);
    case kSpdrpUiNumber: return dword(node.uiNumber);
    case kSpdrpBusNumber: return dword(node.busNumber);
    case kSpdrpEnumeratorName: return text(node.enumerator);
    case kSpdrpAddress: return dword(node.address);
    default: return std::nullopt;
  }
}

PropertyRead SimDeviceTree::GetDeviceRegistryProperty(DeviceSet set, const DeviceInfoData& info,
                                                      std::uint32_t property,
                                                      std::size_t bufferBytes) {
  PropertyRead read;
  if (!Has(DeviceTreeEntry::kSetupDiGetDeviceRegistryPropertyA)) {
    read.error = lastError_ = kErrorCallNotImplemented;
    return read;
  }
  const SetState* state = Set(set);
  std::size_t node = 0;
  // An unknown set and a node outside it both report invalid-parameter here, unlike
  // EnumDeviceInfo's invalid-handle.
  if (state == nullptr || !InSet(*state, info, node)) {
    read.error = lastError_ = kErrorInvalidParameter;
    return read;
  }
  // Absent properties report invalid-data and short buffers report insufficient-buffer. The
  // result's error also becomes lastError_, which is 0 on success.
  read = ReadInto(PropertyBytes(node, property), bufferBytes, kErrorInvalidData,
                  kErrorInsufficientBuffer);
  lastError_ = read.error;
  return read;
}

bool SimDeviceTree::GetDeviceInstanceId(DeviceSet set, const DeviceInfoData& info,
                                        std::size_t bufferChars, std::string& id) {
  if (!Has(DeviceTreeEntry::kSetupDiGetDeviceInstanceIdA)) return Fail(kErrorCallNotImplemented);
  const SetState* state = Set(set);
  std::size_t node = 0;
  if (state == nullptr || !InSet(*state, info, node)) return Fail(kErrorInvalidParameter);
  const std::string& text = setup_.nodes[node - 1].instanceId;
  // bufferChars counts the terminator, so an ID of n characters needs n + 1.
  if (text.size() + 1 > bufferChars) return Fail(kErrorInsufficientBuffer);
  id = text;
  lastError_ = 0;
  return true;
}

bool SimDeviceTree::SetClassInstallParams(DeviceSet set, const DeviceInfoData& info,
                                          std::span<const std::uint8_t> params) {
  if (!Has(DeviceTreeEntry::kSetupDiSetClassInstallParamsA)) {
    return Fail(kErrorCallNotImplemented);
  }
  SetState* state = Set(set);
  std::size_t node = 0;
  if (state == nullptr || !InSet(*state, info, node)) return Fail(kErrorInvalidParameter);
  // The header's size field must be that of SP_CLASSINSTALL_HEADER, and a property change block
  // is 20 bytes.
  if (params.size() < 8 || ReadLe(params, 0, 4) != 8) return Fail(kErrorInvalidUserBuffer);
  // Only a property-change header is held to an exact size. Other install functions are stored
  // with any length of 8 bytes or more.
  if (ReadLe(params, 4, 4) == kDifPropertyChange && params.size() != kPropChangeParamsBytes) {
    return Fail(kErrorInvalidUserBuffer);
  }
  // Parameters are kept per set and per node. A new set built for the same device does not see
  // them, and a later call replaces the earlier one.
  state->installParams[node].assign(params.begin(), params.end());
  lastError_ = 0;
  return true;
}

bool SimDeviceTree::CallClassInstaller(std::uint32_t function, DeviceSet set,
                                       const DeviceInfoData& info) {
  if (!Has(DeviceTreeEntry::kSetupDiCallClassInstaller)) return Fail(kErrorCallNotImplemented);
  SetState* state = Set(set);
  if (state == nullptr) return Fail(kErrorInvalidHandle);
  std::size_t node = 0;
  if (!InSet(*state, info, node)) return Fail(kErrorNoSuchDevinst);
  SimDeviceNode& device = setup_.nodes[node - 1];
  // Removal clears presence for the node and every node below it. Their instance IDs stop
  // resolving, any open path handles fail, and SyncDrives detaches linked drives.
  if (function == kDifRemove) {
    if (device.removalRefused) return Fail(kErrorAccessDenied);
    state_[node].present = false;
    for (std::size_t i = 1; i < state_.size(); ++i) {
      if (Below(i, node)) state_[i].present = false;
    }
    ++removals_;
    SyncDrives(false);
    lastError_ = 0;
    return true;
  }
  if (function == kDifPropertyChange) {
    // A property change acts only on parameters stored for this node in this same set, and only
    // when their install function field is a property change. The state change is read from offset
    // 8.
    const auto params = state->installParams.find(node);
    if (params == state->installParams.end() ||
        ReadLe(params->second, 4, 4) != kDifPropertyChange) {
      return Fail(kErrorInvalidParameter);
    }
    const std::uint32_t change = ReadLe(params->second, 8, 4);
    if (change == kDicsStop) state_[node].stopped = true;
    if (change == kDicsStart) state_[node].stopped = false;
    // The reboot flag is set on any property change, start as well as stop, for a device marked
    // stopNeedsRestart. It stays in state_, so it shows through any set.
    if (device.stopNeedsRestart) state_[node].installFlags |= kDiNeedReboot;
    SyncDrives(false);
    lastError_ = 0;
    return true;
  }
  // Any other installer function is declined with the do-default error, and no state changes.
  return Fail(kErrorDiDoDefault);
}

std::optional<std::uint32_t> SimDeviceTree::GetDeviceInstallFlags(DeviceSet set,
                                                                 const DeviceInfoData& info) {
  if (!Has(DeviceTreeEntry::kSetupDiGetDeviceInstallParamsA)) {
    Fail(kErrorCallNotImplemented);
    return std::nullopt;
  }
  const SetState* state = Set(set);
  std::size_t node = 0;
  if (state == nullptr || !InSet(*state, info, node)) {
    Fail(kErrorInvalidParameter);
    return std::nullopt;
  }
  lastError_ = 0;
  return state_[node].installFlags;
}

std::uint32_t SimDeviceTree::LocateDevNode(DevInst& node, const std::string* deviceId,
                                           std::uint32_t /*flags*/) {
  if (!Has(DeviceTreeEntry::kCM_Locate_DevNodeA)) return kCrCallNotImplemented;
  // Passes machine 0, which makes LocateDevNodeEx skip its own entry-point and machine checks.
  return LocateDevNodeEx(node, deviceId, 0, 0);
}

std::uint32_t SimDeviceTree::GetParent(DevInst& parent, DevInst node) {
  if (!Has(DeviceTreeEntry::kCM_Get_Parent)) return kCrCallNotImplemented;
  const auto index = Node(node);
  if (!index) return kCrInvalidDevnode;
  const auto up = ParentIndex(*index);
  // The root has no parent. A parent that has been removed also reports no-such-devnode.
  if (!up || !state_[*up].present) return kCrNoSuchDevnode;
  parent = static_cast<DevInst>(*up + 1);
  return kCrSuccess;
}

std::uint32_t SimDeviceTree::GetDeviceId(DevInst node, std::size_t bufferChars, std::string& id) {
  if (!Has(DeviceTreeEntry::kCM_Get_Device_IDA)) return kCrCallNotImplemented;
  const auto index = Node(node);
  if (!index) return kCrInvalidDevnode;
  // Index 0 has no entry in setup_.nodes, so the root's ID comes from kRootId.
  const std::string text = *index == 0 ? kRootId : setup_.nodes[*index - 1].instanceId;
  if (text.size() + 1 > bufferChars) return kCrBufferSmall;
  id = text;
  return kCrSuccess;
}

PropertyRead SimDeviceTree::GetDevNodeRegistryProperty(DevInst node, std::uint32_t cmProperty,
                                                       std::size_t bufferBytes) {
  PropertyRead read;
  if (!Has(DeviceTreeEntry::kCM_Get_DevNode_Registry_PropertyA)) {
    read.error = kCrCallNotImplemented;
    return read;
  }
  const auto index = Node(node);
  if (!index || cmProperty == 0) {
    read.error = kCrInvalidDevnode;
    return read;
  }
  // CM property numbers are mapped to the SPDRP codes of PropertyBytes by subtracting one. For
  // example, a CM value of 1 reads property 0. cmProperty 0 has no mapping and is rejected before
  // the subtraction.
  return ReadInto(PropertyBytes(*index, cmProperty - 1), bufferBytes, kCrNoSuchValue,
                  kCrBufferSmall);
}

std::uint32_t SimDeviceTree::GetFirstLogConf(LogConf& logConf, DevInst node, std::uint32_t type) {
  if (!Has(DeviceTreeEntry::kCM_Get_First_Log_Conf)) return kCrCallNotImplemented;
  const auto index = Node(node);
  if (!index) return kCrInvalidDevnode;
  // Only the allocated configuration type is answered, and only for a non-root node that has
  // resources. Every other case reads as no log conf, with no handle issued.
  if (type != kAllocLogConf || *index == 0 || setup_.nodes[*index - 1].resources.empty()) {
    return kCrNoMoreLogConf;
  }
  logConf = nextHandle_;
  nextHandle_ += 0x10;
  logConfs_[logConf] = *index;
  return kCrSuccess;
}

std::uint32_t SimDeviceTree::GetNextResDes(ResDes& next, std::uintptr_t current,
                                           std::uint32_t resourceType,
                                           std::uint32_t& resourceId) {
  if (!Has(DeviceTreeEntry::kCM_Get_Next_Res_Des)) return kCrCallNotImplemented;
  std::size_t node = 0;
  std::size_t from = 0;
  // `current` may be a log-conf handle, so enumeration starts at resource 0, or a res-des handle,
  // so it continues after that resource. This lets a caller walk the list by passing back each
  // handle it received.
  if (const auto conf = logConfs_.find(current); conf != logConfs_.end()) {
    node = conf->second;
  } else if (const auto des = resDes_.find(current); des != resDes_.end()) {
    node = des->second.node;
    from = des->second.index + 1;
  } else {
    return kCrInvalidResDes;
  }
  const auto& resources = setup_.nodes[node - 1].resources;
  for (std::size_t i = from; i < resources.size(); ++i) {
    // A resource is memory when flagged so and I/O otherwise. Resources that do not match a
    // requested type are skipped, not counted.
    const std::uint32_t type = resources[i].memory ? kResTypeMem : kResTypeIo;
    if (resourceType != kResTypeAll && resourceType != type) continue;
    // Every step issues a new handle, even for a resource already returned. Each must be freed on
    // its own, or OpenHandles() stays above zero.
    next = nextHandle_;
    nextHandle_ += 0x10;
    resDes_[next] = {node, i};
    resourceId = type;
    return kCrSuccess;
  }
  return kCrNoMoreResDes;
}

std::uint32_t SimDeviceTree::GetResDesData(ResDes resDes, std::span<std::uint8_t> buffer) {
  if (!Has(DeviceTreeEntry::kCM_Get_Res_Des_Data)) return kCrCallNotImplemented;
  const auto des = resDes_.find(resDes);
  if (des == resDes_.end()) return kCrInvalidResDes;
  const SimResource& resource = setup_.nodes[des->second.node - 1].resources[des->second.index];
  // IO_DES is 28 bytes, MEM_DES 32 (byte-packed); an allocated configuration has no range list.
  const std::size_t size = resource.memory ? 32 : 28;
  if (buffer.size() < size) return kCrBufferSmall;
  // The whole record is zeroed before the fields are written, so bytes the code does not set read
  // as 0.
  std::fill_n(buffer.begin(), size, 0);
  WriteLe(buffer, 0, 4, 0);
  WriteLe(buffer, 4, 4, resource.memory ? 0x24 : 0x28);  // IOType_Range / MType_Range
  WriteLe64(buffer, kResDesBaseOffset, resource.base);
  WriteLe64(buffer, kResDesEndOffset, resource.end);
  WriteLe(buffer, kResDesFlagsOffset, 4, resource.flags);
  return kCrSuccess;
}

std::uint32_t SimDeviceTree::FreeResDesHandle(ResDes resDes) {
  if (!Has(DeviceTreeEntry::kCM_Free_Res_Des_Handle)) return kCrCallNotImplemented;
  // Freeing a handle twice, or freeing one from another kind, returns invalid-res-des.
  // OpenHandles() drops only on a successful erase.
  return resDes_.erase(resDes) == 0 ? kCrInvalidResDes : kCrSuccess;
}

std::uint32_t SimDeviceTree::FreeLogConfHandle(LogConf logConf) {
  if (!Has(DeviceTreeEntry::kCM_Free_Log_Conf_Handle)) return kCrCallNotImplemented;
  return logConfs_.erase(logConf) == 0 ? kCrInvalidLogConf : kCrSuccess;
}

// Marks every node below `node` present again, but not `node` itself (callers require it to be
// present) and without clearing any stopped flag. SyncDrives(true) resets each drive that comes
// back.
std::uint32_t SimDeviceTree::Reenumerate(std::size_t node) {
  if (setup_.reenumerationFails) return kCrAccessDenied;
  ++reenumerations_;
  for (std::size_t i = 1; i < state_.size(); ++i) {
    if (Below(i, node)) state_[i].present = true;
  }
  SyncDrives(true);
  return kCrSuccess;
}

std::uint32_t SimDeviceTree::ReenumerateDevNode(DevInst node, std::uint32_t /*flags*/) {
  if (!Has(DeviceTreeEntry::kCM_Reenumerate_DevNode)) return kCrCallNotImplemented;
  const auto index = Node(node);
  if (!index) return kCrInvalidDevnode;
  return Reenumerate(*index);
}

std::uint32_t SimDeviceTree::ConnectMachine(const std::string& machineName, CmMachine& machine) {
  if (!Has(DeviceTreeEntry::kCM_Connect_MachineA)) return kCrCallNotImplemented;
  // An empty name means the local machine. Otherwise the name must be two backslashes followed by
  // setup_.computerName, compared case-insensitively.
  if (!machineName.empty() && !SameText(machineName, "\\\\" + setup_.computerName)) {
    return kCrInvalidMachineName;
  }
  machine = nextHandle_;
  nextHandle_ += 0x10;
  machines_.insert(machine);
  return kCrSuccess;
}

std::uint32_t SimDeviceTree::DisconnectMachine(CmMachine machine) {
  if (!Has(DeviceTreeEntry::kCM_Disconnect_Machine)) return kCrCallNotImplemented;
  return machines_.erase(machine) == 0 ? kCrInvalidMachineName : kCrSuccess;
}

std::uint32_t SimDeviceTree::LocateDevNodeEx(DevInst& node, const std::string* deviceId,
                                             std::uint32_t /*flags*/, CmMachine machine) {
  // Machine 0 is the local machine: the call then skips the Ex entry check and the connection
  // check. A non-zero machine must be a live handle from ConnectMachine.
  if (machine != 0 && !Has(DeviceTreeEntry::kCM_Locate_DevNode_ExA)) return kCrCallNotImplemented;
  if (machine != 0 && !machines_.contains(machine)) return kCrInvalidMachineName;
  // A null or empty device ID locates the root, which is DevInst 1.
  if (deviceId == nullptr || deviceId->empty()) {
    node = 1;
    return kCrSuccess;
  }
  const auto index = FindId(*deviceId);
  if (!index) return kCrNoSuchDevnode;
  node = static_cast<DevInst>(*index + 1);
  return kCrSuccess;
}

std::uint32_t SimDeviceTree::ReenumerateDevNodeEx(DevInst node, std::uint32_t /*flags*/,
                                                  CmMachine machine) {
  if (!Has(DeviceTreeEntry::kCM_Reenumerate_DevNode_Ex)) return kCrCallNotImplemented;
  if (machine != 0 && !machines_.contains(machine)) return kCrInvalidMachineName;
  const auto index = Node(node);
  if (!index) return kCrInvalidDevnode;
  return Reenumerate(*index);
}

std::unique_ptr<DevicePathHandle> SimDeviceTree::OpenDevicePath(const std::string& path,
                                                                std::uint32_t& systemError) {
  for (std::size_t i = 0; i < setup_.nodes.size(); ++i) {
    const auto& cdrom = setup_.nodes[i].cdrom;
    // The first node whose device path matches case-insensitively decides the result. If that node
    // is not visible, the loop stops and the open fails with file-not-found.
    if (!cdrom || cdrom->devicePath.empty() || !SameText(cdrom->devicePath, path)) continue;
    if (!Visible(i + 1)) break;
    if (!cdrom->opens) {
      systemError = kErrorAccessDenied;
      return nullptr;
    }
    if (cdrom->drive >= 0 && passThrough_ != nullptr) {
      const auto drive = static_cast<std::size_t>(cdrom->drive);
      // A linked drive must exist in the pass-through and answer the address query with something
      // other than no-drive; otherwise the open fails with file-not-found. This is how an emulated
      // drive that has gone away makes its path unopenable.
      if (drive >= passThrough_->DriveCount() ||
          passThrough_->QueryScsiAddress(passThrough_->Setup(drive).root).outcome ==
              AddressQuery::kNoDrive) {
        systemError = kErrorFileNotFoundCode;
        return nullptr;
      }
    }
    systemError = 0;
    return std::make_unique<PathHandle>(*this, i + 1);
  }
  systemError = kErrorFileNotFoundCode;
  return nullptr;
}

std::optional<std::uint32_t> SimDeviceTree::ReadMachineDword(const std::string& key,
                                                             const std::string& value) {
  std::string wanted = key;
  // One leading backslash on the key is ignored. Key and value names match case-insensitively, and
  // the first matching value is returned.
  if (!wanted.empty() && wanted.front() == '\\') wanted.erase(0, 1);
  for (const auto& [name, values] : setup_.registry) {
    if (!SameText(name, wanted)) continue;
    for (const auto& [valueName, number] : values) {
      if (SameText(valueName, value)) return number;
    }
  }
  return std::nullopt;
}

std::optional<std::string> SimDeviceTree::ComputerName() { return setup_.computerName; }

std::optional<std::string> SimDeviceTree::TempFolder() { return setup_.tempFolder; }

// True only while the device is present in the tree, the same rule FindId applies.
bool SimDeviceTree::Present(const std::string& instanceId) const {
  return FindId(instanceId).has_value();
}

bool SimDeviceTree::Stopped(const std::string& instanceId) const {
  // An instance ID that is absent gives false, not an error.
  const auto index = FindId(instanceId);
  return index && state_[*index].stopped;
}

std::size_t SimDeviceTree::OpenHandles() const {
  // Counts the set, log-conf, res-des and machine handles not yet freed or destroyed, so a test
  // can check that the code under test released everything. Path handles from OpenDevicePath are
  // not counted.
  return sets_.size() + logConfs_.size() + resDes_.size() + machines_.size();
}

}  // namespace zerdix::sim
