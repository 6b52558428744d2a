// SPDX-License-Identifier: MIT
#pragma once

// The SCSI pass-through on Linux: optical drives found through sysfs and driven with the SG_IO
// ioctl. The parts that decide something (reading sysfs, building the request, reading the reply)
// are plain C++ on plain values, so that they can be checked against a fake sysfs tree and captured
// replies; only LinuxSgIo.cpp touches the kernel.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ScsiPassThrough.h"
#include "platform/linux/LinuxDevices.h"

namespace zerdix::platform {

// System errors a Linux seam reports besides those of ScsiDevice.h (the same Windows error space).
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;

// The bus a drive hangs on, as sysfs shows it.
enum class LinuxBus { kAta, kSata, kUsb, kScsi };
[[nodiscard]] const char* LinuxBusName(LinuxBus bus);
// The storage bus type of the storage descriptor for `bus`: a parallel ATA drive is a packet
// device (ATAPI, 2), SATA 11, USB 7, anything else SCSI (1).
[[nodiscard]] std::uint32_t StorageBusTypeOf(LinuxBus bus);

// One CD/DVD drive as sysfs describes it.
struct LinuxDrive {
  std::string root;        // the device node commands go to: /dev/srN, or /dev/sgN without sr
  std::string blockName;   // "sr0"; empty for a drive only the generic driver knows
  std::string genericName; // "sg1"; empty when the generic driver is not loaded
  ScsiAddress address;     // host:channel:target:lun
  bool addressKnown = false;
  LinuxBus bus = LinuxBus::kScsi;
  bool removable = true;
  // The largest transfer one command may move (the queue's max_sectors_kb); 0 when unknown.
  std::uint32_t maxTransferBytes = 0;
};

// Reads "h:c:t:l"; nullopt unless it is four numbers that fit the address fields.
[[nodiscard]] std::optional<ScsiAddress> ParseScsiAddress(const std::string& text);

// The CD/DVD drives under `sysRoot` (normally "/sys"), in the order of their device numbers:
// every /sys/class/block/sr*, then every type-5 device of /sys/class/scsi_generic that has no sr
// node. Device nodes are named under `devRoot` (normally "/dev").
[[nodiscard]] std::vector<LinuxDrive> FindLinuxDrives(const std::filesystem::path& sysRoot,
                                                      const std::filesystem::path& devRoot);

// --- SG_IO -------------------------------------------------------------------------------------

// The values of sg_io_hdr's dxfer_direction.
enum class SgDirection : int { kNone = -1, kToDevice = -2, kFromDevice = -3 };

// What goes into sg_io_hdr for one command.
struct SgIoCommand {
  SgDirection direction = SgDirection::kNone;
  std::span<const std::uint8_t> cdb;
  std::uint8_t* data = nullptr;
  std::uint32_t dataLength = 0;
  std::uint32_t timeoutMs = 0;
};

inline constexpr std::size_t kSgSenseBytes = 64;

// What came back: the ioctl's own result, then the fields of sg_io_hdr the kernel filled in.
struct SgIoReply {
  int ioctlErrno = 0;  // 0 when the ioctl returned 0
  std::uint8_t status = 0;  // the SCSI status byte
  std::uint16_t hostStatus = 0;
  std::uint16_t driverStatus = 0;
  std::int32_t resid = 0;
  std::uint8_t senseLength = 0;  // sb_len_wr
  std::array<std::uint8_t, kSgSenseBytes> sense{};
  std::uint32_t durationMs = 0;
};

// Host and driver codes of the Linux SCSI midlayer.
inline constexpr std::uint16_t kDidOk = 0x00;
inline constexpr std::uint16_t kDidNoConnect = 0x01;
inline constexpr std::uint16_t kDidBusBusy = 0x02;
inline constexpr std::uint16_t kDidTimeOut = 0x03;
inline constexpr std::uint16_t kDidBadTarget = 0x04;
inline constexpr std::uint16_t kDidAbort = 0x05;
inline constexpr std::uint16_t kDidError = 0x07;
inline constexpr std::uint16_t kDidReset = 0x08;
inline constexpr std::uint16_t kDriverSense = 0x08;
inline constexpr std::uint16_t kDriverTimeout = 0x06;
inline constexpr std::uint16_t kDriverMask = 0x0F;

// The sg_io_hdr fields for `request`, or nullopt (with `error`) when the request cannot be sent as
// it stands: an unknown direction, a transfer longer than its buffer or than the drive's limit
// (`maxTransferBytes`, 0 for none). A no-data command moves nothing whatever its length says.
[[nodiscard]] std::optional<SgIoCommand> BuildSgIoCommand(const ScsiRequest& request,
                                                          std::uint32_t maxTransferBytes,
                                                          std::uint32_t& error);

// The layered outcome of a reply to a command that asked for `requested` bytes.
[[nodiscard]] ScsiOutcome MapSgIoReply(const SgIoReply& reply, std::uint32_t requested);

// Sense data in fixed format (key at byte 2, ASC/ASCQ at 12/13), whichever format the device sent:
// descriptor-format sense (response code 72h/73h) is rewritten, fixed format copied. Bytes past
// `length` are not read.
[[nodiscard]] std::array<std::uint8_t, kSenseAreaBytes> FixedFormatSense(
    std::span<const std::uint8_t> sense, std::size_t length);

// The Windows error code for an errno of open or ioctl.
[[nodiscard]] std::uint32_t SystemErrorOfErrno(int error);

// --- The seam ----------------------------------------------------------------------------------

// What the pass-through needs of the kernel; tests put fakes in its place.
struct LinuxIo {
  // Opens a device node for commands; returns a descriptor or -1 with `error` set to errno.
  std::function<int(const std::string& path, int& error)> open;
  std::function<void(int fd)> close;
  std::function<SgIoReply(int fd, const SgIoCommand& command)> sgIo;
};

// The kernel's own: open(2) with O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC and ioctl(SG_IO).
[[nodiscard]] LinuxIo SystemLinuxIo();

class LinuxPassThrough final : public ScsiPassThrough {
 public:
  // `deviceIo` writes sysfs for RemoveDrive and RescanDrives; without it they are not offered.
  LinuxPassThrough(std::filesystem::path sysRoot, std::filesystem::path devRoot, LinuxIo io,
                   LinuxDeviceIo deviceIo = {});

  std::optional<std::vector<std::string>> ListCdromRoots() override;
  AddressResult QueryScsiAddress(const std::string& root) override;
  OpenResult OpenRoot(const std::string& root) override;
  OpenResult OpenPath(const std::string& path) override;
  bool QueryStorageDescriptor(const std::string& root,
                              std::span<std::uint8_t, kStorageDescriptorBytes> buffer) override;
  // The drive's SCSI device deleted (its address kept), then "channel target lun" written into
  // its host's scan attribute.
  bool RemoveDrive(const std::string& root) override;
  bool RescanDrives() override;

  // The drives of the last ListCdromRoots (listing them when there was none yet); only
  // ListCdromRoots changes them.
  [[nodiscard]] const std::vector<LinuxDrive>& Drives();
  // The drive whose device node is `root`, from a fresh look at sysfs; nullopt when gone.
  [[nodiscard]] std::optional<LinuxDrive> FindDrive(const std::string& root);

 private:
  std::filesystem::path sysRoot_;
  std::filesystem::path devRoot_;
  LinuxIo io_;
  LinuxDeviceIo deviceIo_;
  std::optional<std::vector<LinuxDrive>> drives_;
  std::vector<std::string> removed_;  // "h:c:t:l" of the drives RemoveDrive took
};

}  // namespace zerdix::platform
