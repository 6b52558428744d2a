// SPDX-License-Identifier: MIT
#include "device/TDevMgr.h"

#include <algorithm>
#include <cstdio>

#include "platform/AsciiText.h"
#include "platform/ByteOrder.h"

namespace zerdix::device {

using namespace zerdix::platform;

namespace {

// Text properties are read into buffers of this size: TextField keeps at most 259 characters and
// MultiField at most 260 bytes.
constexpr std::size_t kTextChars = 260;
constexpr std::size_t kDevicePathBytes = 512;
constexpr std::size_t kDriverBufferBytes = 512;
// The SCSI address reply is read into this buffer, but it is accepted only when exactly
// kScsiAddressBytes come back.
constexpr std::size_t kScsiAddressReplyBytes = 2048;
// A zero-filled query of this size asks for property 0 with a standard query; the descriptor is
// read back into a buffer of the same size.
constexpr std::size_t kStandardQueryBytes = 40;
// RescanDevices truncates the computer name to this many characters.
constexpr std::size_t kComputerNameChars = 258;
// Compared with the product type in LoadTxModeSetting to tell the workstation edition of version
// 6.0.
constexpr std::uint8_t kWorkstation = 1;

// printf-style formatting of one trace line.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  // snprintf cuts a longer line at 1023 characters and always ends it with a NUL.
  char line[1024];
  std::snprintf(line, sizeof line, format, args...);
  return line;
}

// A text field of the records: up to the first NUL, at most 259 characters.
std::string TextField(std::span<const std::uint8_t> bytes) {
  // Stops at the first NUL or once 259 characters are kept; for example, the bytes "AB\0CD" give
  // "AB".
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (byte == 0 || text.size() + 1 >= kTextChars) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

// A multi-string field: its first 260 bytes, separators kept, the closing NULs dropped.
std::string MultiField(std::span<const std::uint8_t> bytes) {
  // Interior NULs between strings are kept and only the trailing ones dropped; for example,
  // "A\0B\0\0" gives "A\0B".
  std::string text(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(bytes.size(), kTextChars)));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// A failed read gives an empty field, never the bytes of a partial read.
std::string Field(const PropertyRead& read, bool rawMulti) {
  if (!read.ok) return {};
  return rawMulti ? MultiField(read.data) : TextField(read.data);
}

// The low 32-bit half comes first, then the high half, shifted up 32 bits.
std::uint64_t ReadLe64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return ReadLe(bytes, offset, 4) | (std::uint64_t{ReadLe(bytes, offset + 4, 4)} << 32);
}

// A failed read or one shorter than 4 bytes gives no value.
std::optional<std::uint32_t> Dword(const PropertyRead& read) {
  if (!read.ok || read.data.size() < 4) return std::nullopt;
  return ReadLe(read.data, 0, 4);
}

// Needs exactly four hex digits at offset, in either case; for example, "10aF" gives 0x10AF. On a
// non-hex character it returns false with value holding only the digits read so far.
bool HexWord(const std::string& text, std::size_t offset, std::uint16_t& value) {
  if (offset + 4 > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = text[offset + i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = static_cast<std::uint16_t>((value << 4) | digit);
  }
  return true;
}

// The ordering key of RearrangeByAddress: port * 4096 + path * 256 + target * 16 + lun. For
// example, port 1, path 0, target 1, lun 0 gives 4112.
std::uint32_t AddressKey(const RegData& record) {
  return std::uint32_t{record.Port()} * 4096 + std::uint32_t{record.Path()} * 256 +
         std::uint32_t{record.Target()} * 16 + record.Lun();
}

}  // namespace

// All ones gives -1 and zero gives 0; any other value keeps only its highest set bit. For example,
// 0x1F gives 0x10 and 0x0300 gives 0x0200.
std::int32_t HighestBitMask(std::uint32_t value) {
  if (value == 0xFFFFFFFF) return -1;
  if (value == 0) return 0;
  std::uint32_t mask = 0x80000000;
  while ((value & mask) == 0) mask >>= 1;
  return static_cast<std::int32_t>(mask);
}

// VEN_ and DEV_ are tried before the USB form with VID_ and PID_, and only the first occurrence of
// each marker counts. Both outputs stay 0 unless both words parse; for example,
// "PCI\VEN_1234&DEV_ABCD" gives 0x1234 and 0xABCD.
void ParseVendorDevice(const std::string& deviceId, std::uint16_t& vendorId,
                       std::uint16_t& productId) {
  vendorId = 0;
  productId = 0;
  const std::string id = platform::UpperCase(deviceId);
  std::size_t vendor = std::string::npos;
  std::size_t device = std::string::npos;
  if (id.find("VEN_") != std::string::npos && id.find("DEV_") != std::string::npos) {
    vendor = id.find("VEN_") + 4;
    device = id.find("DEV_") + 4;
  } else if (id.find("USB") != std::string::npos && id.find("VID_") != std::string::npos &&
             id.find("PID_") != std::string::npos) {
    vendor = id.find("VID_") + 4;
    device = id.find("PID_") + 4;
  } else {
    return;
  }
  std::uint16_t v = 0;
  std::uint16_t d = 0;
  if (!HexWord(id, vendor, v) || !HexWord(id, device, d)) return;
  vendorId = v;
  productId = d;
}

// A selection sort over the records with valid addresses, lowest key first. Because of "<=",
// records with equal keys come out last-first. Records without an address follow in their original
// order. The taken flag is scratch and ends true on every record.
void RearrangeByAddress(std::span<RegData> records) {
  std::vector<RegData> sorted;
  sorted.reserve(records.size());
  for (RegData& record : records) record.taken = false;
  // Repeatedly take the untaken record with the smallest address; "<=" lets a later record with
  // the same address win.
  for (;;) {
    std::size_t best = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].taken || !records[i].addressValid) continue;
      if (best == records.size() || AddressKey(records[i]) <= AddressKey(records[best])) best = i;
    }
    if (best == records.size()) break;
    records[best].taken = true;
    sorted.push_back(records[best]);
  }
  for (RegData& record : records) {
    if (!record.taken) {
      record.taken = true;
      sorted.push_back(record);
    }
  }
  std::move(sorted.begin(), sorted.end(), records.begin());
}

TDevMgr::TDevMgr(const DevMgrEnvironment& environment)
    : tree_(environment.tree),
      passThrough_(environment.passThrough),
      system_(environment.system),
      files_(environment.files),
      pump_(environment.pump) {
  // The temporary trace goes in the temp folder, or the program folder when there is none, with a
  // backslash ensured before the name. A trace left from an earlier run is removed.
  std::string folder = tree_.TempFolder().value_or(system_.ProgramFolder());
  if (folder.empty() || folder.back() != '\\') folder.push_back('\\');
  tempTracePath_ = folder + kTraceName;
  files_.Remove(tempTracePath_);
  // Version(true) is tried first and Version(false) only if it gives nothing. With neither, the
  // version fields keep their initial values and the platform does not count as NT.
  std::optional<OsVersion> version = system_.Version(true);
  if (!version) version = system_.Version(false);
  if (version) {
    major_ = version->major;
    minor_ = version->minor;
    platformId_ = version->platformId;
    productType_ = version->productType;
    ntPlatform_ = version->platformId == OsVersion::kPlatformNt;
  }
  const std::string first = "Constructor ok \n";
  // The root trace is written whole with the first line, and the result is ignored.
  static_cast<void>(files_.WriteAll(
      kRootTracePath, std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size())));
}

TDevMgr::~TDevMgr() { Trace("Deconstructor ok \n"); }

// Trace lines go to the root trace, while AppendDebugText lines go to the temporary trace in the
// temp or program folder.
void TDevMgr::Trace(std::string_view text) {
  // A trace that cannot be opened loses its line; the operation goes on.
  if (auto file = files_.OpenForAppend(kRootTracePath)) static_cast<void>(file->WriteLine(text));
}

void TDevMgr::AppendDebugText(std::string_view text) {
  if (auto file = files_.OpenForAppend(tempTracePath_)) static_cast<void>(file->WriteLine(text));
}

// Returns 1 at the first required entry point the tree lacks and 0 when all are present. Every
// public operation below returns false when the result is nonzero.
int TDevMgr::CheckSystemSupport() {
  Trace("Check sysytem support\n");
  for (const DeviceTreeEntryInfo& info : DeviceTreeEntries()) {
    switch (info.entry) {
      // Not tested: the log-configuration and resource-descriptor functions, and the machine
      // connection only the whole-tree rescan needs.
      case DeviceTreeEntry::kCM_Get_First_Log_Conf:
      case DeviceTreeEntry::kCM_Get_Next_Log_Conf:
      case DeviceTreeEntry::kCM_Get_Next_Res_Des:
      case DeviceTreeEntry::kCM_Get_Res_Des_Data:
      case DeviceTreeEntry::kCM_Free_Res_Des_Handle:
      case DeviceTreeEntry::kCM_Free_Log_Conf_Handle:
      case DeviceTreeEntry::kCM_Connect_MachineA:
      case DeviceTreeEntry::kCM_Disconnect_Machine:
      case DeviceTreeEntry::kSetupDiGetDeviceInstallParamsA:
      case DeviceTreeEntry::kCount:
        continue;
      default:
        if (!tree_.Has(info.entry)) return 1;
    }
  }
  Trace("Check sysytem support ok\n");
  return 0;
}

bool TDevMgr::LoadCdromInventory() {
  if (CheckSystemSupport() != 0) return false;
  std::uint16_t letters = 0;
  // One record is allocated per CD-ROM root, capped at 0xFFFF. When the roots cannot be listed
  // there are no records, and the lookup then fills nothing.
  if (const auto roots = passThrough_.ListCdromRoots()) {
    letters = static_cast<std::uint16_t>(std::min<std::size_t>(roots->size(), 0xFFFF));
  }
  cdromLetters_ = letters;
  mRegData.clear();
  Trace("new memory for mRegData\n");
  std::vector<RegData> records(letters);
  Trace("call GetCdRomRegistryInfo\n");
  const int count = GetCdRomRegistryInfo(records);
  // A negative count is treated as 0, and the records beyond those found are dropped.
  records.resize(static_cast<std::size_t>(std::max(count, 0)));
  mRegData = std::move(records);
  Trace("call LoadTxModeSetting\n");
  // A failed timing-mode read does not fail the inventory.
  static_cast<void>(LoadTxModeSetting());
  return true;
}

// The IDE flag is set from the enumerator even when the device cannot be opened. The four queries
// are independent: each stores its field only when it succeeds and returns enough bytes.
void TDevMgr::ReadScsiData(RegData& record) {
  std::uint32_t error = 0;
  const auto handle = tree_.OpenDevicePath(record.devicePath, error);
  if (record.enumerator == "IDE") record.ide = true;
  if (!handle) return;
  std::uint32_t returned = 0;
  std::vector<std::uint8_t> reply(kScsiAddressReplyBytes);
  if (handle->IoControl(kIoctlScsiGetAddress, {}, reply, returned, error) &&
      returned == kScsiAddressBytes) {
    std::copy_n(reply.begin(), kScsiAddressBytes, record.scsiAddress.begin());
    record.addressValid = true;
  }
  std::array<std::uint8_t, kStorageDeviceNumberBytes> number{};
  if (handle->IoControl(kIoctlStorageGetDeviceNumber, {}, number, returned, error) &&
      returned >= 8) {
    // The device number is read from offset 4 of the reply and truncated to 8 bits.
    record.deviceNumber = static_cast<std::uint8_t>(ReadLe(number, 4, 4));
  }
  std::array<std::uint8_t, kStandardQueryBytes> query{};  // property 0, standard query
  std::array<std::uint8_t, kStandardQueryBytes> descriptor{};
  if (handle->IoControl(kIoctlStorageQueryProperty, query, descriptor, returned, error) &&
      returned > kStorageBusTypeOffset) {
    record.busType = descriptor[kStorageBusTypeOffset];
  }
  std::array<std::uint8_t, kStoragePropertyQueryBytes> adapterQuery{};
  // The adapter query names the adapter property in its first four bytes and leaves the rest zero.
  WriteLe(adapterQuery, 0, 4, kStorageAdapterProperty);
  std::vector<std::uint8_t> adapter(kStorageAdapterReplyBytes);
  if (handle->IoControl(kIoctlStorageQueryProperty, adapterQuery, adapter, returned, error) &&
      returned >= kAdapterMaxTransferOffset + 4) {
    record.maxTransferLength = ReadLe(adapter, kAdapterMaxTransferOffset, 4);
  }
}

// Builds the log text of the ranges and stores them in the record. Memory ranges are kept as base
// and length, up to kMaxIoRanges, across calls. A port range is chosen by position, and
// parentRanges changes only the log heading.
std::string TDevMgr::StoreRanges(RegData& record, const tMyIOResource& ranges,
                                 bool parentRanges) {
  std::string lines = Format(parentRanges ? "Port IO Resource (%d)\n" : "IO Resource (%d)\n",
                             static_cast<int>(ranges.ioCount));
  for (std::size_t t = 0; t < ranges.ioCount; ++t) {
    lines += Format("tMyIOResource.IO_Addr[t].IOD_Alloc_Base = %lX\n",
                    static_cast<unsigned long>(ranges.IO_Addr[t].IOD_Alloc_Base));
    lines += Format("tMyIOResource.IO_Addr[t].IOD_Alloc_End = %lX\n",
                    static_cast<unsigned long>(ranges.IO_Addr[t].IOD_Alloc_End));
  }
  lines += Format("Mem IO Resource (%d)\n", static_cast<int>(ranges.memCount));
  for (std::size_t t = 0; t < ranges.memCount; ++t) {
    lines += Format("tMyIOResource.Mem_Addr[t].IOD_Alloc_Base = %lX\n",
                    static_cast<unsigned long>(ranges.Mem_Addr[t].IOD_Alloc_Base));
    lines += Format("tMyIOResource.Mem_Addr[t].IOD_Alloc_End = %lX\n",
                    static_cast<unsigned long>(ranges.Mem_Addr[t].IOD_Alloc_End));
    if (record.memoryCount < kMaxIoRanges) {
      const IoDescriptor& range = ranges.Mem_Addr[t];
      record.memory[record.memoryCount++] = {
          static_cast<std::uint32_t>(range.IOD_Alloc_Base),
          static_cast<std::uint32_t>(range.IOD_Alloc_End - range.IOD_Alloc_Base + 1)};
      record.memoryPresent = true;
    }
  }
  // With one port range, that range is taken; with several, the one at UIAddress, if it exists.
  // With none, or with UIAddress past the count, no command block is set.
  std::size_t chosen = kMaxIoRanges;
  if (ranges.ioCount == 1) chosen = 0;
  if (ranges.ioCount > 1 && record.UIAddress < ranges.ioCount) chosen = record.UIAddress;
  if (chosen < kMaxIoRanges) {
    const IoDescriptor& command = ranges.IO_Addr[chosen];
    const IoDescriptor& control = ranges.controlBlocks[chosen];
    record.commandBlock = {static_cast<std::uint32_t>(command.IOD_Alloc_Base),
                           static_cast<std::uint32_t>(command.IOD_Alloc_End -
                                                      command.IOD_Alloc_Base + 1)};
    // A control block is stored only when its base is nonzero; otherwise the record keeps whatever
    // control block it had.
    if (control.IOD_Alloc_Base != 0) {
      record.controlBlock = {static_cast<std::uint32_t>(control.IOD_Alloc_Base),
                             static_cast<std::uint32_t>(control.IOD_Alloc_End -
                                                        control.IOD_Alloc_Base + 1)};
    }
    record.ioValid = true;
    record.ioKind = 2;
  }
  return lines;
}

// Fills the records from the CD-ROM interface class, adds their SCSI data and sorts them by
// address. Then, for each record, it locates the parent node, builds the ancestor chain, reads the
// address and channel number, and finds port ranges. Those come from the parent, then the
// grandparent, then the legacy channel defaults. It returns the number of interface records found.
int TDevMgr::GetCdRomRegistryInfo(std::span<RegData> records) {
  Trace("call GetGuidRegistryInfo(CdRomClassGuid)\n");
  const int found = GetGuidRegistryInfo(kCdromInterfaceClass, records);
  if (found <= 0) return 0;
  const auto count = static_cast<std::size_t>(found);
  const std::span<RegData> used = records.first(count);

  Trace("call GetScsiAddr\n");
  for (RegData& record : used) ReadScsiData(record);
  Trace(Format("dwCount = %d\n", found));

  Trace("Rearrange Array\n");
  RearrangeByAddress(used);
  Trace("Rearrange Array ok\n");

  // Five rounds of pending events are processed before the controller scans.
  for (int i = 0; i < 5; ++i) pump_.ProcessPending();
  // Both controller scans write into the same list, and only their counts reach the trace.
  std::vector<RegData> controllers(kControllerListRecords);
  Trace("call GetGuidRegistryInfoByDriver(GUID_DEVCLASS_HDC)\n");
  Trace(Format("dwCountDriver = %d\n", GetGuidRegistryInfoByDriver(kHdcSetupClass, controllers)));
  Trace("call GetGuidRegistryInfoByDriver(GUID_DEVCLASS_SCSIADAPTER)\n");
  Trace(Format("dwCountDriverScsi = %d\n",
               GetGuidRegistryInfoByDriver(kScsiAdapterSetupClass, controllers)));

  for (std::size_t j = 0; j < count; ++j) {
    RegData& record = used[j];
    const int jj = static_cast<int>(j);
    Trace(Format("call fpCM_Locate_DevNode ... j=%d\n", jj));
    DevInst node = 0;
    // A record whose node or parent cannot be found is skipped and keeps no ranges or chain.
    if (tree_.LocateDevNode(node, &record.instanceId, 0) != kCrSuccess) continue;
    Trace(Format("call fpCM_Get_Parent ... j=%d\n", jj));
    DevInst parent = 0;
    if (tree_.GetParent(parent, node) != kCrSuccess) continue;
    record.parents = BuildNodeChain(record.instanceId);
    Trace(Format("call fpCM_Get_Device_ID ... j=%d\n", jj));
    std::string parentId;
    static_cast<void>(tree_.GetDeviceId(parent, kTextChars, parentId));
    Trace(Format("call fpCM_Get_DevNode_Registry_Property ... j=%d\n", jj));
    if (const auto address =
            Dword(tree_.GetDevNodeRegistryProperty(parent, CmProperty(kSpdrpAddress), 4))) {
      // Only the low byte of the parent's address property becomes UIAddress.
      record.UIAddress = *address & 0xFF;
    }
    Trace(Format("Check UINumber ... j=%d\n", jj));
    // The nearest ancestor with a valid UI number gives the channel number.
    for (const DevNodeInfo& ancestor : record.parents) {
      if (!ancestor.uiNumberValid) continue;
      record.channelNumber = ancestor.uiNumber;
      record.channelNumberValid = true;
      break;
    }
    // For an enumerator starting with SCSI, the path id replaces the parent's address. This
    // happens before any range is chosen, so StoreRanges picks by it.
    if (record.enumerator.rfind("SCSI", 0) == 0) record.UIAddress = record.Path();

    tMyIOResource ranges;
    std::string lines = Format("call GetDevInstConfig ... j=%d\n", jj);
    // Ranges found on the parent end this record's work, and the grandparent is never asked.
    if (GetDevInstConfig(parent, kAllocLogConf, ranges)) {
      lines += StoreRanges(record, ranges, true);
      Trace(lines);
      AppendDebugText(Format("regData[%d].UIAddress = %d\n", jj,
                             static_cast<int>(record.UIAddress)));
      continue;
    }
    lines += "IO Address not found \n";
    DevInst grandparent = 0;
    const bool haveGrandparent = tree_.GetParent(grandparent, parent) == kCrSuccess;
    lines += "Get parent for IO Address \n";
    // The grandparent's ranges are tried next. Only when that fails are channel 0 devices under a
    // PCI IDE channel given the legacy ports: address 0 gets 0x1F0 and 0x3F6, address 1 gets 0x170
    // and 0x376, and any other address gets nothing.
    if (haveGrandparent && GetDevInstConfig(grandparent, kAllocLogConf, ranges)) {
      lines += StoreRanges(record, ranges, false);
    } else if (record.channelNumber == 0 &&
               platform::UpperCase(parentId).find("PCIIDE\\IDECHANNEL") != std::string::npos) {
      // A channel in compatibility mode decodes the legacy ports without reporting them.
      if (record.UIAddress == 0) {
        record.commandBlock = {0x1F0, 8};
        record.controlBlock = {0x3F6, 1};
        record.ioValid = true;
        record.ioKind = 2;
      } else if (record.UIAddress == 1) {
        record.commandBlock = {0x170, 8};
        record.controlBlock = {0x376, 1};
        record.ioValid = true;
        record.ioKind = 2;
      }
    }
    Trace(lines);
  }
  return found;
}

// The first read passes size 0, and each later one the size the failed read asked for, for at most
// kMaxBufferGrowth rounds. Any error other than an insufficient buffer gives an empty field at
// once.
std::string TDevMgr::ReadGrowing(DeviceSet set, const DeviceInfoData& info,
                                 std::uint32_t property, std::string_view name, bool rawMulti) {
  AppendDebugText("call fpSetupDiGetDeviceRegistryProperty " + std::string(name) + "\n");
  std::size_t size = 0;
  // The size a failed read asks for is tried a few times only: a value that keeps growing (or a
  // size that is never enough) must not hold the program in this loop.
  for (int round = 0; round < kMaxBufferGrowth; ++round) {
    const PropertyRead read = tree_.GetDeviceRegistryProperty(set, info, property, size);
    if (read.ok) return Field(read, rawMulti);
    AppendDebugText(Format("Last Error = %ld\n", static_cast<long>(read.error)));
    if (read.error != kErrorInsufficientBuffer) return {};
    AppendDebugText("ERROR_INSUFFICIENT_BUFFER found\n");
    AppendDebugText(Format("Buffer needed = %ld\n", static_cast<long>(read.requiredBytes)));
    size = read.requiredBytes;
  }
  return {};
}

// One read with a fixed buffer; a value larger than bufferBytes gives an empty field.
std::string TDevMgr::ReadFixed(DeviceSet set, const DeviceInfoData& info, std::uint32_t property,
                               std::size_t bufferBytes, bool rawMulti) {
  return Field(tree_.GetDeviceRegistryProperty(set, info, property, bufferBytes), rawMulti);
}

// Two passes over one set: the interface pass fills devicePath by interface index, and the device
// pass fills the other fields by device index, so the two are paired only by their index. An
// interface whose detail fails still counts, with its path left empty.
int TDevMgr::GetGuidRegistryInfo(const Guid& interfaceClass, std::span<RegData> records) {
  AppendDebugText("call fpSetupDiGetClassDevs\n");
  const DeviceSet set = tree_.GetClassDevs(&interfaceClass, kDigcfPresent | kDigcfDeviceInterface);
  if (set == kInvalidDeviceSet) return 0;
  AppendDebugText("Enter while loop\n");
  std::size_t paths = 0;
  while (paths < records.size()) {
    const auto index = static_cast<std::uint32_t>(paths);
    AppendDebugText("call fpSetupDiEnumDeviceInterfaces\n");
    if (!tree_.EnumDeviceInterfaces(set, interfaceClass, index)) break;
    AppendDebugText("call fpSetupDiGetDeviceInterfaceDetail\n");
    std::string path;
    if (tree_.GetDeviceInterfaceDetail(set, interfaceClass, index, kDevicePathBytes, path)) {
      records[paths].devicePath = path;
    }
    ++paths;
    AppendDebugText(Format("nCount = %d\n", static_cast<int>(paths)));
  }
  std::size_t count = 0;
  DeviceInfoData info;
  while (count < records.size() &&
         tree_.EnumDeviceInfo(set, static_cast<std::uint32_t>(count), info)) {
    RegData& record = records[count];
    static_cast<void>(tree_.GetDeviceId(info.devInst, kTextChars, record.instanceId));
    record.deviceDescription = ReadGrowing(set, info, kSpdrpDeviceDesc, "SPDRP_DEVICEDESC", false);
    record.enumerator =
        ReadGrowing(set, info, kSpdrpEnumeratorName, "SPDRP_ENUMERATOR_NAME", false);
    record.physicalDeviceObjectName = ReadGrowing(set, info, kSpdrpPhysicalDeviceObjectName,
                                                  "SPDRP_PHYSICAL_DEVICE_OBJECT_NAME", false);
    record.driverKey = ReadGrowing(set, info, kSpdrpDriver, "SPDRP_DRIVER", false);
    record.service = ReadGrowing(set, info, kSpdrpService, "SPDRP_SERVICE", false);
    record.location =
        ReadGrowing(set, info, kSpdrpLocationInformation, "SPDRP_LOCATION_INFORMATION", false);
    record.hardwareIds = ReadGrowing(set, info, kSpdrpHardwareId, "SPDRP_HARDWAREID", true);
    record.compatibleIds =
        ReadGrowing(set, info, kSpdrpCompatibleIds, "SPDRP_COMPATIBLEIDS", true);
    record.friendlyName = ReadGrowing(set, info, kSpdrpFriendlyName, "SPDRP_FRIENDLYNAME", false);
    const std::string guid = ReadFixed(set, info, kSpdrpClassGuid, kTextChars);
    // A GUID shorter than 38 characters, the braced form's length, or one that does not parse
    // leaves classGuid unchanged.
    if (guid.size() >= 38) {
      if (const auto parsed = ParseGuid(guid)) {
        record.classGuid = *parsed;
      }
    }
    ++count;
  }
  // The last error is read before the set is destroyed. An error other than none or no more items
  // gives 0, although the records were already written.
  const std::uint32_t lastError = tree_.LastError();
  AppendDebugText("call fpSetupDiDestroyDeviceInfoList\n");
  tree_.DestroyDeviceInfoList(set);
  if (lastError != 0 && lastError != kErrorNoMoreItems) return 0;
  return static_cast<int>(count);
}

// Scans every present device of every class and keeps those whose uppercased driver key contains
// the class GUID text. The scan goes on after the list is full, so the last error still reflects
// the end of the enumeration. Each kept record is reset before being filled.
int TDevMgr::GetGuidRegistryInfoByDriver(const Guid& setupClass, std::span<RegData> records) {
  Trace("call fpSetupDiGetClassDevs\n");
  const DeviceSet set = tree_.GetClassDevs(nullptr, kDigcfPresent | kDigcfAllClasses);
  if (set == kInvalidDeviceSet) return 0;
  const std::string classText = GuidText(setupClass);
  std::size_t count = 0;
  DeviceInfoData info;
  // Every device of the system is looked at, but only as many as fit are kept.
  for (std::uint32_t i = 0; i < kMaxSetElements; ++i) {
    Trace("call fpSetupDiEnumDeviceInfo\n");
    if (!tree_.EnumDeviceInfo(set, i, info)) break;
    const int ii = static_cast<int>(i);
    Trace(Format("call fpSetupDiGetDeviceRegistryProperty(SPDRP_DRIVER)...i=%d\n", ii));
    const std::string driver = ReadFixed(set, info, kSpdrpDriver, kDriverBufferBytes);
    Trace(Format("DRIVER = %s...i=%d\n", driver.c_str(), ii));
    // The uppercased driver key is compared with GuidText exactly as GuidText returns it, so a
    // match depends on GuidText's case.
    if (platform::UpperCase(driver).find(classText) == std::string::npos || count >= records.size()) continue;
    RegData& record = records[count++];
    record = RegData{};
    record.driverKey = driver;
    Trace("call SetupDiGetDeviceInstanceId\n");
    static_cast<void>(tree_.GetDeviceInstanceId(set, info, kTextChars, record.instanceId));
    Trace(Format("DeviceInstanceID = %s\n", record.instanceId.c_str()));
    // Each row pairs a property with its trace line and the RegData member it fills, so the loop
    // below reads all seven in table order.
    struct Read {
      std::uint32_t property;
      const char* line;
      std::string RegData::*field;
      bool multi;
    };
    static constexpr Read kReads[] = {
        {kSpdrpDeviceDesc, "call fpSetupDiGetDeviceRegistryProperty(SPDRP_DEVICEDESC)\n",
         &RegData::deviceDescription, false},
        {kSpdrpEnumeratorName, "call fpSetupDiGetDeviceRegistryProperty(SPDRP_ENUMERATOR_NAME)\n",
         &RegData::enumerator, false},
        {kSpdrpPhysicalDeviceObjectName,
         "call fpSetupDiGetDeviceRegistryProperty(SPDRP_PHYSICAL_DEVICE_OBJECT_NAME)\n",
         &RegData::physicalDeviceObjectName, false},
        {kSpdrpLocationInformation,
         "call fpSetupDiGetDeviceRegistryProperty(SPDRP_LOCATION_INFORMATION)\n",
         &RegData::location, false},
        {kSpdrpHardwareId, "call fpSetupDiGetDeviceRegistryProperty(SPDRP_HARDWAREID)\n",
         &RegData::hardwareIds, true},
        {kSpdrpCompatibleIds, "call fpSetupDiGetDeviceRegistryProperty(SPDRP_COMPATIBLEIDS)\n",
         &RegData::compatibleIds, true},
        {kSpdrpFriendlyName, "call fpSetupDiGetDeviceRegistryProperty(SPDRP_FRIENDLYNAME)\n",
         &RegData::friendlyName, false},
    };
    for (const Read& read : kReads) {
      Trace(read.line);
      record.*read.field = ReadFixed(set, info, read.property, kTextChars, read.multi);
    }
  }
  const std::uint32_t lastError = tree_.LastError();
  Trace("call fpSetupDiDestroyDeviceInfoList\n");
  tree_.DestroyDeviceInfoList(set);
  if (lastError != 0 && lastError != kErrorNoMoreItems) return 0;
  return static_cast<int>(count);
}

// Walks the resource descriptors of the node's first logical configuration. A port range spanning
// 8 bytes is a command block; one of at most 4 bytes becomes the control block of the latest
// command block, only while 1 to 6 command blocks exist. Descriptors with flag bit 0x2 are memory.
// It returns true when any range was found.
bool TDevMgr::GetDevInstConfig(DevInst node, std::uint32_t type, tMyIOResource& result) {
  result = tMyIOResource{};
  AppendDebugText("<< ========== Enter GetDevInstConfig ========== >>\n");
  AppendDebugText(" Call fpCM_Get_First_Log_Conf\n");
  LogConf logConf = 0;
  const std::uint32_t first = tree_.GetFirstLogConf(logConf, node, type);
  if (first != kCrSuccess) {
    AppendDebugText(Format(" Return error code = %lX\n", static_cast<unsigned long>(first)));
    return false;
  }
  AppendDebugText(" Call While loop fpCM_Get_Next_Res_Des \n");
  // The walk starts from the logical configuration handle itself.
  std::uintptr_t current = logConf;
  std::array<std::uint8_t, kResDesReadBytes> data{};
  for (std::size_t walked = 0; walked < kMaxDescriptors; ++walked) {
    ResDes next = 0;
    std::uint32_t resourceId = 0;
    if (tree_.GetNextResDes(next, current, kResTypeAll, resourceId) != kCrSuccess) break;
    // Each previous descriptor handle is freed once the next one is obtained; the logical
    // configuration handle is freed only at the end.
    if (current != logConf) {
      AppendDebugText(" Call fpCM_Free_Res_Des_Handle\n");
      tree_.FreeResDesHandle(current);
    }
    current = next;
    AppendDebugText(" Call fpCM_Get_Res_Des_Data\n");
    // Cleared so that bytes a short data read leaves untouched read as zero.
    data.fill(0);
    if (tree_.GetResDesData(next, data) != kCrSuccess) break;
    const std::uint64_t base = ReadLe64(data, kResDesBaseOffset);
    const std::uint64_t end = ReadLe64(data, kResDesEndOffset);
    const std::uint32_t flags = ReadLe(data, kResDesFlagsOffset, 4);
    // A descriptor with a zero base or end is skipped.
    if (base == 0 || end == 0) continue;
    if ((flags & 0x2) == 0) {
      // For example, 0x1F0 to 0x1F7 has end - base of 7 and is a command block, while 0x3F6 to
      // 0x3F6 has 0 and becomes its control block.
      if (end - base == 7) {
        if (result.ioCount < kMaxIoRanges) result.IO_Addr[result.ioCount++] = {base, end};
      } else if (end >= base && end - base <= 3 && result.ioCount > 0 && result.ioCount < 7) {
        result.controlBlocks[result.ioCount - 1] = {base, end};
      }
    } else if (result.memCount < kMaxIoRanges) {
      result.Mem_Addr[result.memCount++] = {base, end};
    }
  }
  // The last descriptor handle, if any, is freed along with the configuration.
  if (current != logConf) {
    AppendDebugText(" Call fpCM_Free_Res_Des_Handle\n");
    tree_.FreeResDesHandle(current);
  }
  tree_.FreeLogConfHandle(logConf);
  return result.ioCount > 0 || result.memCount > 0;
}

bool TDevMgr::GetDevInstConfigById(const std::string& instanceId, tMyIOResource& result) {
  result = tMyIOResource{};
  DevInst node = 0;
  if (tree_.LocateDevNode(node, &instanceId, 0) != kCrSuccess) return false;
  return GetDevInstConfig(node, kAllocLogConf, result);
}

// Returns the ancestors nearest first, stopping where a node or its parent cannot be found, or at
// kMaxChainDepth. Each entry is filled from the node's registry properties first; when its class
// is known, the matching element of that setup class overwrites and extends them.
std::vector<DevNodeInfo> TDevMgr::BuildNodeChain(const std::string& deviceId) {
  std::vector<DevNodeInfo> chain;
  std::string current = deviceId;
  // A tree whose parents lead round in a circle would never reach the root: the chain stops at
  // a depth no real tree has.
  while (chain.size() < kMaxChainDepth) {
    DevInst node = 0;
    DevInst parent = 0;
    if (tree_.LocateDevNode(node, &current, 0) != kCrSuccess) break;
    if (tree_.GetParent(parent, node) != kCrSuccess) break;
    DevNodeInfo info;
    static_cast<void>(tree_.GetDeviceId(parent, kTextChars, info.deviceId));
    info.deviceDescription = Field(
        tree_.GetDevNodeRegistryProperty(parent, CmProperty(kSpdrpDeviceDesc), kTextChars), false);
    info.driverKey = Field(
        tree_.GetDevNodeRegistryProperty(parent, CmProperty(kSpdrpDriver), kTextChars), false);
    const std::string guid = Field(
        tree_.GetDevNodeRegistryProperty(parent, CmProperty(kSpdrpClassGuid), kTextChars), false);
    bool classKnown = false;
    if (guid.size() >= 38) {
      if (const auto parsed = ParseGuid(guid)) {
        info.classGuid = *parsed;
        classKnown = true;
      }
    }
    ParseVendorDevice(info.deviceId, info.vendorId, info.productId);
    if (classKnown) {
      const DeviceSet set = tree_.GetClassDevs(&info.classGuid, kDigcfPresent);
      if (set != kInvalidDeviceSet) {
        DeviceInfoData element;
        for (std::uint32_t i = 0; i < kMaxSetElements && tree_.EnumDeviceInfo(set, i, element);
             ++i) {
          std::string id;
          // Instance ids are compared case-insensitively, and the first matching element is used.
          if (!tree_.GetDeviceInstanceId(set, element, kTextChars, id) ||
              platform::UpperCase(id) != platform::UpperCase(info.deviceId)) {
            continue;
          }
          if (const auto bus =
                  Dword(tree_.GetDeviceRegistryProperty(set, element, kSpdrpBusNumber, 4))) {
            info.busNumber = static_cast<std::uint8_t>(*bus);
            info.busNumberValid = true;
          }
          if (const auto ui =
                  Dword(tree_.GetDeviceRegistryProperty(set, element, kSpdrpUiNumber, 4))) {
            info.uiNumber = static_cast<std::uint8_t>(*ui);
            info.uiNumberValid = true;
          }
          info.driverKey = ReadFixed(set, element, kSpdrpDriver, kTextChars);
          info.deviceDescription = ReadFixed(set, element, kSpdrpDeviceDesc, kTextChars);
          info.friendlyName = ReadFixed(set, element, kSpdrpFriendlyName, kTextChars);
          info.location = ReadFixed(set, element, kSpdrpLocationInformation, kTextChars);
          if (const auto address =
                  Dword(tree_.GetDeviceRegistryProperty(set, element, kSpdrpAddress, 4))) {
            // Bits 16 to 23 of the address become the high part and bits 0 to 7 the low part; for
            // example, 0x00020001 gives high 2 and low 1.
            info.addressHigh = static_cast<std::uint8_t>(*address >> 16);
            info.addressHighValid = true;
            info.addressLow = static_cast<std::uint8_t>(*address);
            info.addressLowValid = true;
          }
          info.service = ReadFixed(set, element, kSpdrpService, kTextChars);
          break;
        }
        tree_.DestroyDeviceInfoList(set);
      }
    }
    // The next round looks up the parent just recorded.
    current = info.deviceId;
    chain.push_back(std::move(info));
  }
  return chain;
}

bool TDevMgr::LoadTxModeSetting() {
  bool all = true;
  const bool vista = major_ == 6 && minor_ == 0 && productType_ == kWorkstation;
  const auto read = [&](const std::string& key, const std::string& name, std::int32_t& field) {
    const auto value = tree_.ReadMachineDword(key, name);
    if (!value) {
      all = false;
      return;
    }
    field = HighestBitMask(*value);
  };
  for (RegData& record : mRegData) {
    if (!record.ide || !record.addressValid || record.parents.empty()) continue;
    const DevNodeInfo& parent = record.parents.front();
    if (vista) {
      if (record.memoryCount != 0) continue;
      const std::string key = "\\SYSTEM\\CurrentControlSet\\Enum\\" + parent.deviceId +
                              "\\Device Parameters\\Target" + std::to_string(record.Target());
      read(key, "DeviceTimingMode", record.currentMode);
      read(key, "DeviceTimingModeSupported", record.allowedMode);
      // On this platform the same supported-modes value fills both the allowed and the
      // user-allowed mode.
      read(key, "DeviceTimingModeSupported", record.userAllowedMode);
      continue;
    }
    if (record.Target() > 1) continue;
    const std::string position = record.Target() == 0 ? "Master" : "Slave";
    const std::string key = "\\SYSTEM\\CurrentControlSet\\Control\\Class\\" + parent.driverKey;
    read(key, position + "DeviceTimingMode", record.currentMode);
    read(key, position + "DeviceTimingModeAllowed", record.allowedMode);
    read(key, "User" + position + "DeviceTimingModeAllowed", record.userAllowedMode);
  }
  return all;
}

// With an empty id every element of the set is removed; with an id, only elements whose device id
// matches exactly, stopping at the first successful removal. The set is destroyed on every path,
// so the caller must not use it afterwards.
bool TDevMgr::RemoveMatching(DeviceSet set, const std::string& instanceId) {
  Trace(Format("hDevInfoSet: %X\n", static_cast<unsigned>(set)));
  Trace(Format("sTargetDrvId: %s\n", instanceId.c_str()));
  Trace(Format("DeviceInfoData.cbSize: %d\n", static_cast<int>(kDeviceInfoDataSize)));
  // The stop parameters are set on each element before removal; a failure to set them is only
  // traced and the removal is still attempted.
  const auto params = PropChangeParams(kDicsStop);
  DeviceInfoData info;
  bool everyRemoved = true;
  for (std::uint32_t i = 0; i < kMaxSetElements && tree_.EnumDeviceInfo(set, i, info); ++i) {
    if (!instanceId.empty()) {
      std::string id;
      if (tree_.GetDeviceId(info.devInst, kTextChars, id) != kCrSuccess || id != instanceId) {
        continue;
      }
    }
    if (!tree_.SetClassInstallParams(set, info, params)) {
      Trace(Format("fpSetupDiSetClassInstallParams FAIL, error : %X\n",
                   static_cast<unsigned>(tree_.LastError())));
    }
    if (tree_.CallClassInstaller(kDifRemove, set, info)) {
      Trace("fpSetupDiCallClassInstaller OK\n");
      if (!instanceId.empty()) {
        tree_.DestroyDeviceInfoList(set);
        return true;
      }
    } else {
      Trace("fpSetupDiCallClassInstaller FAIL\n");
      everyRemoved = false;
    }
  }
  tree_.DestroyDeviceInfoList(set);
  // One id: found and removed (above). Every CD-ROM: true only when each of them was removed.
  return instanceId.empty() && everyRemoved;
}

bool TDevMgr::RemoveDeviceById(const std::string& instanceId) {
  if (CheckSystemSupport() != 0) return false;
  // The set covers every present device of every class, so any instance id can be removed.
  const DeviceSet set = tree_.GetClassDevs(nullptr, kDigcfPresent | kDigcfAllClasses);
  if (set == kInvalidDeviceSet) return false;
  return RemoveMatching(set, instanceId);
}

bool TDevMgr::RemoveCdromDevices(const std::string& instanceId) {
  if (CheckSystemSupport() != 0) return false;
  const DeviceSet set =
      tree_.GetClassDevs(&kCdromInterfaceClass, kDigcfPresent | kDigcfDeviceInterface);
  if (set == kInvalidDeviceSet) return false;
  return RemoveMatching(set, instanceId);
}

// Sends the state change to every CD-ROM of the current profile. A failed step, unreadable install
// flags or a needed reboot makes the result false, and the remaining devices are still changed.
bool TDevMgr::ChangeCdromState(std::uint32_t stateChange) {
  if (CheckSystemSupport() != 0) return false;
  const DeviceSet set = tree_.GetClassDevs(
      &kCdromInterfaceClass, kDigcfPresent | kDigcfProfile | kDigcfDeviceInterface);
  if (set == kInvalidDeviceSet) return false;
  const auto params = PropChangeParams(stateChange);
  bool all = true;
  DeviceInfoData info;
  for (std::uint32_t i = 0; i < kMaxSetElements && tree_.EnumDeviceInfo(set, i, info); ++i) {
    if (!tree_.SetClassInstallParams(set, info, params) ||
        !tree_.CallClassInstaller(kDifPropertyChange, set, info)) {
      all = false;
      continue;
    }
    const auto flags = tree_.GetDeviceInstallFlags(set, info);
    if (!flags || (*flags & kDiNeedReboot) != 0) all = false;
  }
  tree_.DestroyDeviceInfoList(set);
  return all;
}

bool TDevMgr::StopCdromDevices() { return ChangeCdromState(kDicsStop); }

bool TDevMgr::StartCdromDevices() { return ChangeCdromState(kDicsStart); }

// Locates the node by instance id and asks only it to be enumerated again.
bool TDevMgr::ReenumerateDevice(const std::string& instanceId) {
  if (CheckSystemSupport() != 0) return false;
  DevInst node = 0;
  if (tree_.LocateDevNode(node, &instanceId, 0) != kCrSuccess) return false;
  return tree_.ReenumerateDevNode(node, 0) == kCrSuccess;
}

bool TDevMgr::ReenumerateClass(const Guid& setupClass) {
  std::vector<RegData> controllers(kControllerListRecords);
  const int count = GetGuidRegistryInfoByDriver(setupClass, controllers);
  bool all = true;
  // A controller that fails does not stop the others, but makes the result false.
  for (int i = 0; i < count; ++i) {
    if (!ReenumerateDevice(controllers[static_cast<std::size_t>(i)].instanceId)) all = false;
  }
  return all;
}

bool TDevMgr::ReenumerateControllers() {
  if (CheckSystemSupport() != 0) return false;
  // Both classes are always enumerated again, even when the first fails.
  const bool hdc = ReenumerateClass(kHdcSetupClass);
  const bool scsi = ReenumerateClass(kScsiAdapterSetupClass);
  return hdc && scsi;
}

bool TDevMgr::RescanDevices() {
  if (CheckSystemSupport() != 0) return false;
  if (!tree_.Has(DeviceTreeEntry::kCM_Connect_MachineA)) return false;
  // The machine is named in the "\\\\name" form; with no name it is "\\\\" alone.
  std::string name = tree_.ComputerName().value_or("");
  if (name.size() > kComputerNameChars) name.resize(kComputerNameChars);
  const std::string machineName = "\\\\" + name;
  Trace(Format("Before RescanPC: %s\n", machineName.c_str()));
  CmMachine machine = 0;
  if (tree_.ConnectMachine(machineName, machine) != kCrSuccess) return false;
  DevInst root = 0;
  // A null device id locates the root node, so the whole tree is enumerated again. The machine is
  // disconnected whether or not this succeeded.
  bool done = tree_.LocateDevNodeEx(root, nullptr, 0, machine) == kCrSuccess &&
              tree_.ReenumerateDevNodeEx(root, 0, machine) == kCrSuccess;
  if (tree_.Has(DeviceTreeEntry::kCM_Disconnect_Machine)) tree_.DisconnectMachine(machine);
  if (!done) return false;
  Trace(Format("RescanPC OK: %s\n", machineName.c_str()));
  return true;
}

namespace {

// Trims spaces at both ends, turns inner spaces into underscores and uppercases the rest; for
// example, "  ab c  " gives "AB_C", and all spaces give an empty string.
std::string ProductInId(std::string_view product) {
  const auto first = product.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::string text(product.substr(first, product.find_last_not_of(' ') - first + 1));
  for (char& c : text) {
    c = c == ' ' ? '_' : platform::AsciiUpper(c);
  }
  return text;
}

bool IsIdeChannel(const DevNodeInfo& node) {
  // True only for a controller-class node whose uppercased id contains \IDECHANNEL\.
  return node.classGuid == kHdcSetupClass && platform::UpperCase(node.deviceId).find("\\IDECHANNEL\\") !=
                                                 std::string::npos;
}

}  // namespace

// A unique exact address match wins. Otherwise the product decides, among the tied records or,
// when none matched, among the records with unknown address. The product must appear in the
// uppercased instance id or in the friendly name treated the same way, and exactly one record may
// match; two matches or an empty product give null.
const RegData* TDevMgr::FindRecord(const DriveIdentity& drive) const {
  std::vector<const RegData*> byAddress;
  for (const RegData& record : mRegData) {
    if (record.addressValid && record.Port() == drive.adapter && record.Path() == drive.path &&
        record.Target() == drive.target && record.Lun() == drive.lun) {
      byAddress.push_back(&record);
    }
  }
  if (byAddress.size() == 1) return byAddress.front();
  // Tied or unknown addresses: the product decides, among the tied records or, when no record
  // has the address, among those whose address is unknown.
  std::vector<const RegData*> pool = byAddress;
  if (pool.empty()) {
    for (const RegData& record : mRegData) {
      if (!record.addressValid) pool.push_back(&record);
    }
  }
  const std::string product = ProductInId(drive.product);
  if (product.empty()) return nullptr;
  const RegData* found = nullptr;
  for (const RegData* record : pool) {
    if (platform::UpperCase(record->instanceId).find(product) == std::string::npos &&
        ProductInId(record->friendlyName).find(product) == std::string::npos) {
      continue;
    }
    if (found != nullptr) return nullptr;
    found = record;
  }
  return found;
}

// Gives an empty string when the drive has no record, and the drive's instance id unless its
// nearest ancestor is an IDE channel. The channel's id is given only when it has at least one
// child and every child has the CD-ROM setup class.
std::string TDevMgr::NodeToRemoveAfterUpdate(const DriveIdentity& drive) {
  const RegData* record = FindRecord(drive);
  if (record == nullptr) return {};
  if (record->parents.empty() || !IsIdeChannel(record->parents.front())) {
    return record->instanceId;
  }
  // Every device below the channel must be an optical drive; one that cannot be told keeps the
  // channel in place.
  const std::string channel = platform::UpperCase(record->parents.front().deviceId);
  const DeviceSet set = tree_.GetClassDevs(nullptr, kDigcfPresent | kDigcfAllClasses);
  // When the device list cannot be made, only the drive itself is given.
  if (set == kInvalidDeviceSet) return record->instanceId;
  bool onlyOptical = true;
  int children = 0;
  DeviceInfoData info;
  for (std::uint32_t i = 0; i < kMaxSetElements && tree_.EnumDeviceInfo(set, i, info); ++i) {
    DevInst parent = 0;
    std::string parentId;
    if (tree_.GetParent(parent, info.devInst) != kCrSuccess ||
        tree_.GetDeviceId(parent, kTextChars, parentId) != kCrSuccess ||
        platform::UpperCase(parentId) != channel) {
      continue;
    }
    ++children;
    const auto guid = ParseGuid(ReadFixed(set, info, kSpdrpClassGuid, kTextChars));
    if (!guid || *guid != kCdromSetupClass) onlyOptical = false;
  }
  tree_.DestroyDeviceInfoList(set);
  return onlyOptical && children > 0 ? record->parents.front().deviceId : record->instanceId;
}

// Gives one list per controller found, in scan order, empty when its configuration cannot be read.
// Only command-block port ranges are listed; reversed ranges and ranges starting above 0xFFFF are
// skipped.
std::vector<std::vector<platform::PortRange>> TDevMgr::ControllerPortRanges(
    const Guid& setupClass) {
  std::vector<std::vector<platform::PortRange>> controllers;
  std::vector<RegData> records(kControllerListRecords);
  const int count = GetGuidRegistryInfoByDriver(setupClass, records);
  for (int i = 0; i < count; ++i) {
    std::vector<platform::PortRange>& ranges = controllers.emplace_back();
    tMyIOResource resources;
    if (!GetDevInstConfigById(records[static_cast<std::size_t>(i)].instanceId, resources)) {
      continue;
    }
    for (std::size_t r = 0; r < resources.ioCount; ++r) {
      const IoDescriptor& io = resources.IO_Addr[r];
      if (io.IOD_Alloc_End < io.IOD_Alloc_Base || io.IOD_Alloc_Base > 0xFFFF) continue;
      ranges.push_back({static_cast<std::uint16_t>(io.IOD_Alloc_Base),
                        static_cast<std::uint32_t>(io.IOD_Alloc_End - io.IOD_Alloc_Base + 1)});
    }
  }
  return controllers;
}

}  // namespace zerdix::device
