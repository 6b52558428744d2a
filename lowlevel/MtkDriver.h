// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "data/DriveEntry.h"
#include "lowlevel/MtkFlashParameter.h"
#include "lowlevel/ParallelFlashChips.h"
#include "platform/CdromDevices.h"
#include "platform/Clock.h"
#include "platform/DriverHost.h"
#include "platform/FileSystem.h"
#include "platform/KernelDriver.h"
#include "platform/PciConfig.h"
#include "platform/ServiceControl.h"

namespace zerdix::lowlevel {

// Result codes of RunFlash (the result byte the worker reads).
inline constexpr std::uint8_t kMtkSucceeded = 0;
inline constexpr std::uint8_t kMtkEnterFlashFailed = 1;
inline constexpr std::uint8_t kMtkReadFailed = 8;
inline constexpr std::uint8_t kMtkWriteFailed = 9;
inline constexpr std::uint8_t kMtkEraseFailed = 10;
inline constexpr std::uint8_t kMtkVerifyFailed = 11;
inline constexpr std::uint8_t kMtkChipNotIdentified = 13;
inline constexpr std::uint8_t kMtkPreserveBeyondChip = 17;
inline constexpr std::uint8_t kMtkImageLargerThanChip = 18;
inline constexpr std::uint8_t kMtkBackupNotSaved = 19;
// The CD-ROM devices could not be stopped: the run ended before its first request to the drive.
inline constexpr std::uint8_t kMtkCdromsNotStopped = 20;

inline constexpr std::size_t kMtkSlots = 8;
inline constexpr std::size_t kMtkPages = 32;
inline constexpr std::size_t kMtkPageBytes = 0x8000;
inline constexpr std::size_t kMtkIdentifyBytes = 520;
inline constexpr std::size_t kMtkReadBlockBytes = 256;
inline constexpr std::size_t kMtkChunkBytes = 128;

// One row of the fixed slot table: slot = channel x 2 + position.
struct MtkSlot {
  std::uint16_t ioBase;
  std::uint32_t irq;  // kept, never sent
  std::uint8_t driveSelect;
};
[[nodiscard]] const std::array<MtkSlot, kMtkSlots>& MtkSlotTable();

// The size of the NT-family driver file, as the program carries it and writes it out.
inline constexpr std::size_t kNtDriverBytes = 17'536;

// The driver image the package carries for each system family. They are outside components the
// PC maker supplies when the package is built; an empty span means the package has none.
struct MtkDriverImages {
  std::span<const std::uint8_t> ntDriver;   // MTK.SYS
  std::span<const std::uint8_t> vxdDriver;  // MTKVXD.VXD
};

// The seams the engine works through.
struct MtkEnvironment {
  platform::KernelDriverChannel& channel;
  platform::ServiceControl& services;
  platform::FileSystem& files;
  platform::DriverHost& host;
  // The CD-ROM devices stopped for a run on the NT family; null when there is no device manager
  // (the driver then does not open there).
  platform::CdromDevices* cdroms;
  platform::Clock& clock;
  bool ntFamily = true;  // from OSInfo: every request uses the code of this family
  MtkDriverImages images;
};

// The kernel-driver flash path: installs and opens the flash chip driver, finds the ATAPI drives
// on the four IDE channels, and erases, programs and verifies a drive's parallel flash chip byte by
// byte through the driver (or reads it back into a file). Every wait is a bounded retry through
// the clock.
class MtkDriver final : private platform::PciConfigAccess {
 public:
  explicit MtkDriver(MtkEnvironment environment);
  ~MtkDriver() override;
  MtkDriver(const MtkDriver&) = delete;
  MtkDriver& operator=(const MtkDriver&) = delete;

  // Writes and installs the driver, opens it and detects the drives. 1 when the driver is open,
  // 0 when not (LastError() holds the system's reason, OpenProblem() a text).
  int Open();
  [[nodiscard]] bool IsOpen() const { return device_.IsOpen(); }
  void DetectDevices();
  // Makes `slot` current and tells the driver; the first byte of its reply (non-zero: accepted).
  std::uint8_t SelectDevice(int slot);
  [[nodiscard]] int PresentDeviceCount() const;
  [[nodiscard]] const data::DriveEntry* DeviceEntry(int slot) const;
  [[nodiscard]] const data::DriveEntry* CurrentDeviceEntry() const;
  // The entry of the (n+1)-th present slot in slot order, or null.
  [[nodiscard]] const data::DriveEntry* PresentDeviceEntry(int n) const;
  void RefreshCurrentDevice();
  void SetFlashParameter(const _MTKFLASH_PARAMETER& param);
  // Runs the whole step sequence; the outcome is Result().
  void RunFlash();

  [[nodiscard]] std::uint8_t Result() const { return result_; }
  void ResetResult() { result_ = 0; }
  [[nodiscard]] std::uint32_t LastError() const { return lastError_; }
  [[nodiscard]] const std::string& OpenProblem() const { return openProblem_; }
  [[nodiscard]] int CurrentSlot() const { return currentSlot_; }
  // What identification found (valid after a run reached it).
  [[nodiscard]] std::size_t ChipIndex() const { return chipIndex_; }
  [[nodiscard]] bool SecondProbeUsed() const { return secondProbe_; }
  [[nodiscard]] bool SpecialControllerFound() const { return sisFound_; }

 private:
  // Sends `request` with this family's code; 0 when the family has no such request, the device is
  // closed or the driver failed it.
  int Send(platform::MtkRequest request, std::span<const std::uint8_t> in,
           std::span<std::uint8_t> out, std::span<std::uint8_t> transfer = {});
  // Tries `attempt` up to `tries` times with `interval` between tries; true at the first success.
  bool Retry(int tries, std::chrono::milliseconds interval, const std::function<bool()>& attempt);
  void Sleep(std::chrono::milliseconds duration);
  void Message(const std::string& text);
  void Log(const std::string& line);

  bool InstallDriverFile();
  void InstallService();
  bool OpenDriverOnce();
  std::uint8_t ChangeDevice(std::uint16_t base, std::uint8_t select, std::uint32_t partner);
  bool ProbeSlot(std::size_t slot, std::uint16_t base, std::uint8_t select);
  void ClearSlot(std::size_t slot);

  std::uint32_t ReadConfig(std::uint32_t address) override;
  void WriteConfig(std::uint32_t address, std::uint32_t value) override;
  void DetectSiSChip();
  void RecordPCIData();
  void SetSiSTimming();
  void RestorePCIData();
  void GetDMAMode();
  void SetDMAMode();

  bool EnterFlash();
  bool IdentifyFlash();
  bool EraseFlash();
  bool ReadFlashBlock(std::uint32_t address);
  bool WriteFlashChunk(std::uint32_t address);
  bool VerifyFlashChunk(std::uint32_t address);
  bool ReadFlashByte(std::uint32_t address, std::uint8_t& value);
  // The whole chip into `out`; false when a block could not be read.
  bool ReadWholeChip(std::vector<std::uint8_t>& out);
  // Saves `bytes` to `path` and logs its digest; false when the file could not be written.
  bool SaveChipCopy(const std::string& path, std::span<const std::uint8_t> bytes);
  std::uint8_t WriteFlash();
  std::uint8_t BackupFlash();
  [[nodiscard]] const ParallelFlashChip& Chip() const;

  MtkEnvironment env_;
  std::string tempDirectory_;
  std::string tempDriverFile_;
  std::string systemDriverFile_;
  platform::KernelDriverDevice device_;
  std::array<std::uint8_t, kMtkIdentifyBytes> identify_{};

  std::uint16_t currentBase_ = 0x1F0;
  std::uint8_t currentSelect_ = 0xA0;
  int currentSlot_ = 0;

  bool sisFound_ = false;
  std::uint32_t sisAddress_ = 0;
  std::uint32_t sisSaved40_ = 0;
  std::uint32_t sisSaved44_ = 0;

  std::uint8_t multiwordMode_ = 0;
  bool multiwordValid_ = false;
  std::uint8_t ultraMode_ = 0;
  bool ultraValid_ = false;

  std::array<std::uint8_t, kMtkReadBlockBytes> readBuffer_{};

  // Run parameters.
  _MTKFLASH_PARAMETER param_;
  std::uint32_t length_ = 0;
  std::uint32_t startOffset_ = 0;
  std::vector<std::uint8_t> pagesBuffer_;  // 32 pages the page pointers point into
  std::array<std::uint8_t*, kMtkPages> pages_{};
  std::uint8_t pageIndex_ = 0;
  std::uint16_t pageOffset_ = 0;
  ParallelChipKind chipKind_ = ParallelChipKind::kPageWrite;
  std::size_t chipIndex_ = kUnknownParallelChipRow;
  std::uint8_t runMode_ = 0;  // 1 back up to a file, 2 write
  bool preserve_ = false;
  std::uint32_t preserveStart_ = 0;
  std::uint32_t preserveLength_ = 0;
  bool secondProbe_ = false;

  std::array<bool, kMtkSlots> present_{};
  std::array<std::array<char, 25>, kMtkSlots> vendorProduct_{};
  std::array<std::array<char, 5>, kMtkSlots> revision_{};
  std::array<data::DriveEntry, kMtkSlots> entries_{};

  std::uint8_t result_ = 0;
  std::uint32_t lastError_ = 0;
  std::string openProblem_;
};

}  // namespace zerdix::lowlevel
