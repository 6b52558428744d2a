// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ScsiRequestBlocks.h"

namespace zerdix::platform {

// A class or interface GUID in its binary form.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  friend bool operator==(const Guid&, const Guid&) = default;
};

// "{4D36E965-E325-11CE-BFC1-08002BE10318}": braces, upper case.
[[nodiscard]] std::string GuidText(const Guid& guid);
// The text form, with braces (38 characters) or without (36), either case; nullopt when
// malformed.
[[nodiscard]] std::optional<Guid> ParseGuid(std::string_view text);

// The classes the device manager asks for.
inline constexpr Guid kCdromInterfaceClass{
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
inline constexpr Guid kCdromSetupClass{
    0x4D36E965, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr Guid kHdcSetupClass{
    0x4D36E96A, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr Guid kScsiAdapterSetupClass{
    0x4D36E97B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr Guid kSystemSetupClass{
    0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr Guid kUsbSetupClass{
    0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The entry points of the Setup API ("Setupapi.dll") and the configuration manager
// ("cfgmgr32.dll") the device manager binds by name. The order is that of the two lists; the
// machine-connection pair comes last, needed only to enumerate the whole tree again.
enum class DeviceTreeEntry : std::uint8_t {
  kSetupDiGetClassDevsA,
  kSetupDiEnumDeviceInfo,
  kSetupDiEnumDeviceInterfaces,
  kSetupDiGetDeviceInterfaceDetailA,
  kSetupDiDestroyDeviceInfoList,
  kSetupDiGetDeviceRegistryPropertyA,
  kSetupDiGetClassImageIndex,
  kSetupDiCallClassInstaller,
  kSetupDiSetClassInstallParamsA,
  kSetupDiOpenClassRegKey,
  kSetupDiGetClassImageList,
  kSetupDiDestroyClassImageList,
  kSetupDiGetDeviceInstanceIdA,
  kSetupDiGetDeviceInstallParamsA,
  kCM_Get_Device_IDA,
  kCM_Get_Child,
  kCM_Get_DevNode_Registry_PropertyA,
  kCM_Get_Sibling,
  kCM_Get_Parent,
  kCM_Get_DevNode_Status,
  kCM_Locate_DevNodeA,
  kCM_Locate_DevNode_ExA,
  kCM_Reenumerate_DevNode,
  kCM_Reenumerate_DevNode_Ex,
  kCM_Get_First_Log_Conf,
  kCM_Get_Next_Log_Conf,
  kCM_Get_Next_Res_Des,
  kCM_Get_Res_Des_Data,
  kCM_Free_Res_Des_Handle,
  kCM_Free_Log_Conf_Handle,
  kCM_Connect_MachineA,
  kCM_Disconnect_Machine,
  kCount,
};
inline constexpr std::size_t kDeviceTreeEntryCount = static_cast<std::size_t>(DeviceTreeEntry::kCount);

struct DeviceTreeEntryInfo {
  DeviceTreeEntry entry;
  std::string_view name;  // the exported name
  bool setupApi;          // true: Setupapi.dll, false: cfgmgr32.dll
};
// Every entry point, in enum order.
[[nodiscard]] std::span<const DeviceTreeEntryInfo, kDeviceTreeEntryCount> DeviceTreeEntries();

// Handles, as the two APIs hand them out. A device set of kInvalidDeviceSet was not created.
using DeviceSet = std::uintptr_t;
using DevInst = std::uint32_t;
using LogConf = std::uintptr_t;
using ResDes = std::uintptr_t;
using CmMachine = std::uintptr_t;
inline constexpr DeviceSet kInvalidDeviceSet = ~DeviceSet{0};

// One element of a device set (SP_DEVINFO_DATA without its size field). `reserved` is the set's
// own reference to the element: hand back what the enumeration gave.
struct DeviceInfoData {
  Guid classGuid;
  DevInst devInst = 0;
  std::uintptr_t reserved = 0;
};
// The size field a caller puts into SP_DEVINFO_DATA on this build (28 for 32-bit, 32 for 64-bit).
inline constexpr std::uint32_t kDeviceInfoDataSize = sizeof(void*) == 8 ? 32 : 28;

// Flags of the device-set query.
inline constexpr std::uint32_t kDigcfPresent = 0x2;
inline constexpr std::uint32_t kDigcfAllClasses = 0x4;
inline constexpr std::uint32_t kDigcfProfile = 0x8;
inline constexpr std::uint32_t kDigcfDeviceInterface = 0x10;

// Device registry properties of the Setup API (SPDRP_*). The configuration manager's codes
// (CM_DRP_*) are these plus one.
enum DeviceProperty : std::uint32_t {
  kSpdrpDeviceDesc = 0x00,
  kSpdrpHardwareId = 0x01,
  kSpdrpCompatibleIds = 0x02,
  kSpdrpService = 0x04,
  kSpdrpClassGuid = 0x08,
  kSpdrpDriver = 0x09,
  kSpdrpFriendlyName = 0x0C,
  kSpdrpLocationInformation = 0x0D,
  kSpdrpPhysicalDeviceObjectName = 0x0E,
  kSpdrpUiNumber = 0x10,
  kSpdrpBusNumber = 0x15,
  kSpdrpEnumeratorName = 0x16,
  kSpdrpAddress = 0x1C,
};
[[nodiscard]] constexpr std::uint32_t CmProperty(DeviceProperty property) { return property + 1; }

// Class installer functions and the property-change parameters.
inline constexpr std::uint32_t kDifRemove = 0x05;
inline constexpr std::uint32_t kDifPropertyChange = 0x12;
inline constexpr std::uint32_t kDicsStart = 0x04;
inline constexpr std::uint32_t kDicsStop = 0x05;
inline constexpr std::uint32_t kDicsFlagConfigSpecific = 0x02;
inline constexpr std::size_t kPropChangeParamsBytes = 20;
// Install flag: the change takes effect only after a restart.
inline constexpr std::uint32_t kDiNeedReboot = 0x100;

// The SP_PROPCHANGE_PARAMS block: header (size 8, install function), state change, scope, profile.
[[nodiscard]] std::array<std::uint8_t, kPropChangeParamsBytes> PropChangeParams(
    std::uint32_t stateChange);

// Configuration-manager results (CR_*).
inline constexpr std::uint32_t kCrSuccess = 0x00;
inline constexpr std::uint32_t kCrInvalidDevnode = 0x05;
inline constexpr std::uint32_t kCrNoSuchDevnode = 0x0D;
inline constexpr std::uint32_t kCrNoMoreLogConf = 0x0E;
inline constexpr std::uint32_t kCrNoMoreResDes = 0x0F;
inline constexpr std::uint32_t kCrFailure = 0x13;
inline constexpr std::uint32_t kCrBufferSmall = 0x1A;
inline constexpr std::uint32_t kCrNoSuchValue = 0x25;
inline constexpr std::uint32_t kCrInvalidMachineName = 0x2F;
inline constexpr std::uint32_t kCrAccessDenied = 0x33;
inline constexpr std::uint32_t kCrCallNotImplemented = 0x34;

// Log configuration type and resource types.
inline constexpr std::uint32_t kAllocLogConf = 2;
inline constexpr std::uint32_t kResTypeAll = 0;
inline constexpr std::uint32_t kResTypeMem = 1;
inline constexpr std::uint32_t kResTypeIo = 2;
// Resource descriptor data (IO_DES / MEM_DES, byte-packed): count, type, 64-bit allocated base
// and end, flags. The device manager reads the first 68 bytes of each descriptor.
inline constexpr std::size_t kResDesBaseOffset = 8;
inline constexpr std::size_t kResDesEndOffset = 16;
inline constexpr std::size_t kResDesFlagsOffset = 24;
inline constexpr std::size_t kResDesReadBytes = 68;
// Descriptor flags: I/O ports (fIOD_IO) and 32-bit memory (fMD_32).
inline constexpr std::uint32_t kIoDescriptorIo = 0x01;
inline constexpr std::uint32_t kMemDescriptor32 = 0x02;

// System errors the two APIs report.
inline constexpr std::uint32_t kErrorInvalidData = 13;
inline constexpr std::uint32_t kErrorCallNotImplemented = 120;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;
inline constexpr std::uint32_t kErrorInvalidUserBuffer = 0x6F8;
inline constexpr std::uint32_t kErrorNoSuchDevinst = 0xE000020B;
inline constexpr std::uint32_t kErrorInvalidClassInstaller = 0xE000020D;
inline constexpr std::uint32_t kErrorDiDoDefault = 0xE000020E;
inline constexpr std::uint32_t kErrorNotDisableable = 0xE0000231;

// Device I/O controls the device manager sends to a CD-ROM's device path.
// (IOCTL_SCSI_GET_ADDRESS and IOCTL_STORAGE_QUERY_PROPERTY are in ScsiRequestBlocks.h.)
inline constexpr std::uint32_t kIoctlStorageGetDeviceNumber = 0x2D1080;
inline constexpr std::uint32_t kStorageDeviceProperty = 0;
inline constexpr std::uint32_t kStorageAdapterProperty = 1;
inline constexpr std::size_t kScsiAddressBytes = 8;           // Length, PortNumber, PathId, TargetId, Lun
inline constexpr std::size_t kStorageDeviceNumberBytes = 12;  // DeviceType, DeviceNumber, PartitionNumber
inline constexpr std::size_t kStoragePropertyQueryBytes = 12;
inline constexpr std::size_t kStorageAdapterReplyBytes = 512;
inline constexpr std::size_t kAdapterMaxTransferOffset = 8;

// A device opened by its path (GENERIC_READ, shared read/write, existing).
class DevicePathHandle {
 public:
  virtual ~DevicePathHandle() = default;
  // DeviceIoControl: false (with the system error) on failure; `bytesReturned` is what was
  // written into `out`.
  [[nodiscard]] virtual bool IoControl(std::uint32_t code, std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                                       std::uint32_t& systemError) = 0;
};

// A property read: on success `data` holds the value; on failure `error` says why and, for
// kErrorInsufficientBuffer / kCrBufferSmall, `requiredBytes` how large a buffer must be.
struct PropertyRead {
  bool ok = false;
  std::uint32_t error = 0;
  std::uint32_t requiredBytes = 0;
  std::vector<std::uint8_t> data;
};

// The device-tree seam: the part of the Setup API and the configuration manager the device
// manager calls, one operation per entry point and with that entry point's contract. An operation
// whose entry point is not bound (see Has) fails: the Setup API ones with last error
// kErrorCallNotImplemented, the configuration manager's with kCrCallNotImplemented. Every operation
// reports failure instead of throwing.
class DeviceTree {
 public:
  virtual ~DeviceTree() = default;

  // Whether the library exporting `entry` was loaded and the name was found in it.
  [[nodiscard]] virtual bool Has(DeviceTreeEntry entry) const = 0;

  // Setup API. Failures leave their reason in LastError().
  [[nodiscard]] virtual DeviceSet GetClassDevs(const Guid* classGuid, std::uint32_t flags) = 0;
  [[nodiscard]] virtual bool EnumDeviceInfo(DeviceSet set, std::uint32_t index,
                                            DeviceInfoData& info) = 0;
  // The index-th interface of `interfaceClass` in the set; true when it exists.
  [[nodiscard]] virtual bool EnumDeviceInterfaces(DeviceSet set, const Guid& interfaceClass,
                                                  std::uint32_t index) = 0;
  // The device path of that interface, into a detail buffer of `bufferBytes` (size field
  // included); fails with kErrorInsufficientBuffer when the path does not fit.
  [[nodiscard]] virtual bool GetDeviceInterfaceDetail(DeviceSet set, const Guid& interfaceClass,
                                                      std::uint32_t index,
                                                      std::size_t bufferBytes,
                                                      std::string& devicePath) = 0;
  virtual bool DestroyDeviceInfoList(DeviceSet set) = 0;
  [[nodiscard]] virtual PropertyRead GetDeviceRegistryProperty(DeviceSet set,
                                                               const DeviceInfoData& info,
                                                               std::uint32_t property,
                                                               std::size_t bufferBytes) = 0;
  [[nodiscard]] virtual bool GetDeviceInstanceId(DeviceSet set, const DeviceInfoData& info,
                                                 std::size_t bufferChars, std::string& id) = 0;
  [[nodiscard]] virtual bool SetClassInstallParams(DeviceSet set, const DeviceInfoData& info,
                                                   std::span<const std::uint8_t> params) = 0;
  [[nodiscard]] virtual bool CallClassInstaller(std::uint32_t function, DeviceSet set,
                                                const DeviceInfoData& info) = 0;
  // The install flags of SP_DEVINSTALL_PARAMS; nullopt on failure.
  [[nodiscard]] virtual std::optional<std::uint32_t> GetDeviceInstallFlags(
      DeviceSet set, const DeviceInfoData& info) = 0;
  [[nodiscard]] virtual std::uint32_t LastError() const = 0;

  // Configuration manager: each returns its CR_* code. A null `deviceId` locates the root.
  [[nodiscard]] virtual std::uint32_t LocateDevNode(DevInst& node, const std::string* deviceId,
                                                    std::uint32_t flags) = 0;
  [[nodiscard]] virtual std::uint32_t GetParent(DevInst& parent, DevInst node) = 0;
  [[nodiscard]] virtual std::uint32_t GetDeviceId(DevInst node, std::size_t bufferChars,
                                                  std::string& id) = 0;
  [[nodiscard]] virtual PropertyRead GetDevNodeRegistryProperty(DevInst node,
                                                                std::uint32_t cmProperty,
                                                                std::size_t bufferBytes) = 0;
  [[nodiscard]] virtual std::uint32_t GetFirstLogConf(LogConf& logConf, DevInst node,
                                                      std::uint32_t type) = 0;
  // The descriptor after `current` (a log configuration or a descriptor) of `resourceType`.
  [[nodiscard]] virtual std::uint32_t GetNextResDes(ResDes& next, std::uintptr_t current,
                                                    std::uint32_t resourceType,
                                                    std::uint32_t& resourceId) = 0;
  // The descriptor's data into `buffer` (which must hold all of it).
  [[nodiscard]] virtual std::uint32_t GetResDesData(ResDes resDes,
                                                    std::span<std::uint8_t> buffer) = 0;
  virtual std::uint32_t FreeResDesHandle(ResDes resDes) = 0;
  virtual std::uint32_t FreeLogConfHandle(LogConf logConf) = 0;
  [[nodiscard]] virtual std::uint32_t ReenumerateDevNode(DevInst node, std::uint32_t flags) = 0;
  // Remote-capable forms: a connection to a machine ("\\NAME"), located root, re-enumeration.
  [[nodiscard]] virtual std::uint32_t ConnectMachine(const std::string& machineName,
                                                     CmMachine& machine) = 0;
  virtual std::uint32_t DisconnectMachine(CmMachine machine) = 0;
  [[nodiscard]] virtual std::uint32_t LocateDevNodeEx(DevInst& node, const std::string* deviceId,
                                                      std::uint32_t flags,
                                                      CmMachine machine) = 0;
  [[nodiscard]] virtual std::uint32_t ReenumerateDevNodeEx(DevInst node, std::uint32_t flags,
                                                           CmMachine machine) = 0;

  // What else the device manager asks of the system: a device path opened for I/O controls
  // (nullptr, with the system error, when it cannot be opened), a DWORD value under
  // HKEY_LOCAL_MACHINE (`key` as "\\SYSTEM\\..."; nullopt when the key or value is missing or not
  // a DWORD), the computer name and the temporary folder (nullopt when the query fails).
  [[nodiscard]] virtual std::unique_ptr<DevicePathHandle> OpenDevicePath(
      const std::string& path, std::uint32_t& systemError) = 0;
  [[nodiscard]] virtual std::optional<std::uint32_t> ReadMachineDword(const std::string& key,
                                                                      const std::string& value) = 0;
  [[nodiscard]] virtual std::optional<std::string> ComputerName() = 0;
  [[nodiscard]] virtual std::optional<std::string> TempFolder() = 0;
};

// The system's own device tree: on Windows the setup API and the configuration manager, loaded
// and bound by name; elsewhere a tree without them, every entry point missing.
[[nodiscard]] std::unique_ptr<DeviceTree> CreateSystemDeviceTree();

}  // namespace zerdix::platform
