// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CdromDevices.h"
#include "platform/DeviceTree.h"
#include "platform/FileSystem.h"
#include "platform/MessagePump.h"
#include "platform/ScsiPassThrough.h"
#include "platform/System.h"

namespace zerdix::device {

// One ancestor of a device, as the device tree describes it.
struct DevNodeInfo {
  platform::Guid classGuid;
  std::string driverKey;
  std::string deviceDescription;
  std::string deviceId;
  std::string friendlyName;
  std::string location;
  std::string service;
  std::uint8_t busNumber = 0;
  bool busNumberValid = false;
  std::uint8_t uiNumber = 0;
  bool uiNumberValid = false;
  std::uint8_t addressHigh = 0;  // bits 16-23 of the bus address (PCI device)
  bool addressHighValid = false;
  std::uint8_t addressLow = 0;  // bits 0-7 (PCI function, IDE channel)
  bool addressLowValid = false;
  std::uint16_t vendorId = 0;  // PCI vendor or USB vendor; 0 when the id does not say
  std::uint16_t productId = 0;  // PCI device or USB product
};

// A port or memory range: base and length.
struct IoRange {
  std::uint32_t base = 0;
  std::uint32_t length = 0;
  friend bool operator==(const IoRange&, const IoRange&) = default;
};

inline constexpr std::size_t kMaxIoRanges = 6;

// One device of the inventory or of a controller list (mRegData).
struct RegData {
  bool ide = false;                 // enumerator "IDE"
  std::vector<DevNodeInfo> parents;  // ancestors, parent first, ending at the root
  std::string devicePath;           // CD-ROM inventory only
  std::string instanceId;
  std::string deviceDescription;
  std::string enumerator;
  std::string physicalDeviceObjectName;
  std::string driverKey;
  std::string location;
  std::string hardwareIds;  // the first 260 bytes of the multi-string (NULs kept)
  std::string compatibleIds;
  std::string friendlyName;
  std::string service;
  platform::Guid classGuid;
  std::uint32_t UIAddress = 0;
  bool addressValid = false;
  std::array<std::uint8_t, 8> scsiAddress{};  // SCSI_ADDRESS: length, port, path, target, lun
  std::uint8_t deviceNumber = 0;
  std::uint8_t busType = 0;
  std::uint8_t channelNumber = 0;
  bool channelNumberValid = false;
  bool taken = false;
  // Transfer modes: each the highest set bit of its registry value as a one-bit mask, or -1.
  std::int32_t currentMode = 0;
  std::int32_t allowedMode = 0;
  std::int32_t userAllowedMode = 0;
  bool ioValid = false;
  std::uint32_t ioKind = 0;
  IoRange commandBlock;
  IoRange controlBlock;
  bool memoryPresent = false;
  std::uint32_t memoryCount = 0;
  std::array<IoRange, kMaxIoRanges> memory{};
  std::uint32_t maxTransferLength = 0;

  [[nodiscard]] std::uint8_t Port() const { return scsiAddress[4]; }
  [[nodiscard]] std::uint8_t Path() const { return scsiAddress[5]; }
  [[nodiscard]] std::uint8_t Target() const { return scsiAddress[6]; }
  [[nodiscard]] std::uint8_t Lun() const { return scsiAddress[7]; }
};

// A range as the configuration manager allocates it: first and last address.
struct IoDescriptor {
  std::uint64_t IOD_Alloc_Base = 0;
  std::uint64_t IOD_Alloc_End = 0;
};

// The ranges of one device node (GetDevInstConfig): command blocks (8 ports) with the control
// block found after each, and memory ranges; at most kMaxIoRanges of each.
struct tMyIOResource {
  std::uint8_t ioCount = 0;
  std::array<IoDescriptor, kMaxIoRanges> IO_Addr{};
  std::array<IoDescriptor, kMaxIoRanges> controlBlocks{};
  std::uint8_t memCount = 0;
  std::array<IoDescriptor, kMaxIoRanges> Mem_Addr{};
};

// Records of a controller list.
inline constexpr std::size_t kControllerListRecords = 16;

// A drive as the drive list knows it: its address and its product text (INQUIRY bytes 16-31).
struct DriveIdentity {
  std::int16_t adapter = 0;
  std::int16_t path = 0;
  std::int16_t target = 0;
  std::int16_t lun = 0;
  std::string product;
};

struct DevMgrEnvironment {
  platform::DeviceTree& tree;
  platform::ScsiPassThrough& passThrough;  // lists the CD-ROM drive letters
  platform::System& system;
  platform::FileSystem& files;
  platform::MessagePump& pump;
};

// The program's view of the device tree: the CD/DVD inventory with each drive's address, parents
// and the port and memory ranges it hangs off, the channels' transfer modes, the IDE and SCSI
// controllers, removal of devices and enumeration of the tree again. Every step leaves a line in
// one of two debug traces: "C:\\DEBUG.TXT" and DEBUG.TXT in the temporary folder. No operation
// throws; a failure returns 0 (or false, or a count of 0). Without the setup API and the
// configuration manager every operation fails at once.
class TDevMgr final : public platform::CdromDevices {
 public:
  static constexpr char kRootTracePath[] = "C:\\DEBUG.TXT";
  static constexpr char kTraceName[] = "DEBUG.TXT";

  explicit TDevMgr(const DevMgrEnvironment& environment);
  ~TDevMgr() override;
  TDevMgr(const TDevMgr&) = delete;
  TDevMgr& operator=(const TDevMgr&) = delete;

  // 0 when every entry point the device manager needs is bound, 1 otherwise.
  [[nodiscard]] int CheckSystemSupport();
  // Builds the CD-ROM inventory; false when unsupported.
  bool LoadCdromInventory();
  [[nodiscard]] int RecordCount() const { return static_cast<int>(mRegData.size()); }
  [[nodiscard]] const std::vector<RegData>& Records() const { return mRegData; }
  [[nodiscard]] std::uint16_t CdromLetterCount() const { return cdromLetters_; }

  // The CD-ROM devices into `records` (at most its size), sorted by SCSI address, with their
  // parents and ranges; the number of records filled.
  int GetCdRomRegistryInfo(std::span<RegData> records);
  // The devices of an interface class, with their device paths; the number filled.
  int GetGuidRegistryInfo(const platform::Guid& interfaceClass, std::span<RegData> records);
  // The devices whose driver key lies under a setup class; the number filled.
  int GetGuidRegistryInfoByDriver(const platform::Guid& setupClass, std::span<RegData> records);
  // The ranges of a device node's configuration of `type`; true when a command block or a
  // memory range was found.
  bool GetDevInstConfig(platform::DevInst node, std::uint32_t type, tMyIOResource& result);
  bool GetDevInstConfigById(const std::string& instanceId, tMyIOResource& result);
  // The channels' transfer modes into the inventory; true when every read succeeded.
  bool LoadTxModeSetting();
  // Removes the device with instance id `instanceId`; false when none matched or it failed.
  bool RemoveDeviceById(const std::string& instanceId);
  // Removes the CD-ROM device with that id, or with an empty id every CD-ROM device (then true
  // only when each one was removed).
  bool RemoveCdromDevices(const std::string& instanceId);
  bool ReenumerateDevice(const std::string& instanceId);
  // Has the whole device tree enumerated again.
  bool RescanDevices() override;
  void AppendDebugText(std::string_view text);

  // platform::CdromDevices.
  [[nodiscard]] bool Available() override { return CheckSystemSupport() == 0; }
  bool StopCdromDevices() override;
  bool StartCdromDevices() override;
  bool RemoveCdromDevices() override { return RemoveCdromDevices(std::string()); }
  bool ReenumerateControllers() override;
  // Each controller of the setup class with its I/O port ranges (from its allocated
  // configuration; a controller whose configuration cannot be read has none).
  [[nodiscard]] std::vector<std::vector<platform::PortRange>> ControllerPortRanges(
      const platform::Guid& setupClass) override;

  // The inventory record of a drive, found by its identity: the record with the drive's address;
  // where several records share it (or none has a valid address), the one whose device id or
  // name carries the product. Null when no record, or more than one, fits: the list's row and
  // the inventory's position are never taken for each other.
  [[nodiscard]] const RegData* FindRecord(const DriveIdentity& drive) const;
  // The node to remove after an update of `drive`, so that the system reads it afresh: its IDE
  // channel when every device on that channel is an optical drive, otherwise the drive's own
  // node (on a SATA/AHCI, SCSI or USB controller the parent carries other devices, the system
  // disk among them). Empty when the drive is not in the inventory.
  [[nodiscard]] std::string NodeToRemoveAfterUpdate(const DriveIdentity& drive);

  // The chain of ancestors of a device, parent first.
  [[nodiscard]] std::vector<DevNodeInfo> BuildNodeChain(const std::string& deviceId);

  // Limits that keep every walk over the tree finite.
  static constexpr std::size_t kMaxChainDepth = 64;
  static constexpr std::size_t kMaxDescriptors = 256;
  static constexpr std::size_t kMaxSetElements = 4096;
  static constexpr int kMaxBufferGrowth = 4;

 private:
  void Trace(std::string_view text);  // "C:\\DEBUG.TXT"
  bool RemoveMatching(platform::DeviceSet set, const std::string& instanceId);
  bool ChangeCdromState(std::uint32_t stateChange);
  std::string ReadGrowing(platform::DeviceSet set, const platform::DeviceInfoData& info,
                          std::uint32_t property, std::string_view name, bool rawMulti);
  std::string ReadFixed(platform::DeviceSet set, const platform::DeviceInfoData& info,
                        std::uint32_t property, std::size_t bufferBytes, bool rawMulti = false);
  void ReadScsiData(RegData& record);
  std::string StoreRanges(RegData& record, const tMyIOResource& ranges, bool parentRanges);
  bool ReenumerateClass(const platform::Guid& setupClass);

  platform::DeviceTree& tree_;
  platform::ScsiPassThrough& passThrough_;
  platform::System& system_;
  platform::FileSystem& files_;
  platform::MessagePump& pump_;
  std::string tempTracePath_;

  std::vector<RegData> mRegData;
  std::uint16_t cdromLetters_ = 0;
  bool ntPlatform_ = false;
  std::uint32_t major_ = 0;
  std::uint32_t minor_ = 0;
  std::uint32_t platformId_ = 0;
  std::uint8_t productType_ = 0;
};

// The single-bit mask of the highest set bit of a transfer-mode value; -1 stays -1, 0 stays 0.
[[nodiscard]] std::int32_t HighestBitMask(std::uint32_t value);
// Vendor and device (product) ids from a PCI ("VEN_xxxx", "DEV_xxxx") or USB ("VID_xxxx",
// "PID_xxxx") device id; both 0 when the id names none or its digits are not hexadecimal.
void ParseVendorDevice(const std::string& deviceId, std::uint16_t& vendorId,
                       std::uint16_t& productId);
// The inventory order: records with a SCSI address by port, path, target and lun (a later record
// wins on equal addresses), then those without, as they were.
void RearrangeByAddress(std::span<RegData> records);

}  // namespace zerdix::device
