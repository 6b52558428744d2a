// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/NtPort.h"
#include "lowlevel/PortAtapi.h"
#include "lowlevel/SerialFlashChips.h"
#include "platform/CdromDevices.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MessagePump.h"

namespace zerdix::lowlevel {

// One row of the port-I/O device table.
struct PortDeviceEntry {
  std::string identification;  // vendor, product, revision (28 characters) or "ABNORMAL DEVICE"
  std::string vendor;          // 8 characters
  std::string product;         // 16 characters
  std::string revision;        // 4 characters
  std::uint16_t position = 0;  // 1 slave, 0 master
  std::uint16_t ioBase = 0;
  std::uint8_t present = 0;
};

inline constexpr std::size_t kPortDeviceSlots = 16;

// Outcome of RunFlash, kept in the driver.
enum SerialFlashResult : std::int32_t {
  kSerialFlashOk = 0,
  kSerialFlashNoIoBase = 1,
  kSerialFlashNoDevice = 2,
  kSerialFlashNoFlashMode = 3,
  kSerialFlashNoChip = 4,
  kSerialFlashEraseFailed = 5,
  kSerialFlashVerifyFailed = 6,
  // The CD-ROMs could not be taken from the system: no register of the drive was touched.
  kSerialFlashDrivesNotReleased = 7,
};

// Chip families, from the manufacturer identifier the chip reports.
enum class SpiFamily : std::uint8_t {
  kGeneric = 1,
  kSst = 2,
  kAtmel = 3,
  kWinbond = 6,
  kSpansion = 7,
  kPmc = 8,
  kMacronix = 9,
};
[[nodiscard]] SpiFamily SpiFamilyOf(std::uint8_t manufacturerId);

// What the driver needs from the machine.
struct SerialDriverEnvironment {
  platform::Clock* clock = nullptr;
  platform::MessagePump* pump = nullptr;
  PortLibraryOpener openPortLibrary;
  // The CD-ROM devices removed while the engine owns the drives' registers, and the controllers'
  // port ranges; without them the engine finds no drive.
  platform::CdromDevices* cdroms = nullptr;
  // Where the chip's contents are saved before it is erased; no file system means no flash.
  platform::FileSystem* files = nullptr;
  std::string backupFolder = ".";
  // Receives lines for the run log (backup file and its SHA-256); may be empty.
  std::function<void(std::string_view)> log;
};

// The SPI operations the engine asks of the command buffer.
enum class SpiOp : std::uint8_t {
  kSectorErase,
  kChipErase,
  kEnableWriteStatus,
  kWriteStatusEnableSst,
  kWriteEnable,
  kWriteDisable,
  kReadStatus,
  kWriteStatus,
  kRead,
  kFastRead,
  kPageProgram,
  kAutoIncrementProgram,
  kAutoIncrementWord,
};

// The serial-flash engine: programs a drive's SPI flash chip through the drive's task-file
// registers, which a vendor sequence turns into a bridge to the chip's bus. One driver exists at a
// time; it owns the engine's state and is the engine's current driver while it lives.
class TSerialDriver {
 public:
  explicit TSerialDriver(SerialDriverEnvironment environment);
  // Brings the controllers back (when CD-ROMs were removed) and waits 3 s for them.
  ~TSerialDriver();
  TSerialDriver(const TSerialDriver&) = delete;
  TSerialDriver& operator=(const TSerialDriver&) = delete;

  [[nodiscard]] static TSerialDriver* Current();

  std::function<void(int)> OnProgress;
  std::function<void(std::string_view)> OnMessage;

  // Creates the port object and the device manager; false when either cannot be created.
  [[nodiscard]] bool LoadPortLibrary();
  [[nodiscard]] bool IsPortReady() const;
  // Why the port library is not ready (empty when it is or was never loaded).
  [[nodiscard]] std::string PortError() const;
  // Builds the device table; selects entry 0 when any device was found. With `removeCdRoms` the
  // CD-ROMs are first taken from the system; when that fails (ReleaseFailed()) they are given
  // back at once and no register is touched. Without the CD-ROMs taken away nothing is probed.
  void DetectDevices(bool removeCdRoms);
  [[nodiscard]] bool ReleaseFailed() const { return releaseFailed_; }
  [[nodiscard]] bool SelectDevice(int index);
  [[nodiscard]] const PortDeviceEntry* DeviceEntry(int index) const;
  [[nodiscard]] const PortDeviceEntry* CurrentDeviceEntry() const;
  void SetImage(std::span<const std::uint8_t> image) { image_ = image; }
  // The flash sequence; true on success. ResultCode() then holds 0-6.
  [[nodiscard]] bool RunFlash(bool noPreserve);

  [[nodiscard]] std::int32_t ResultCode() const { return result_; }
  [[nodiscard]] int DeviceCount() const { return deviceCount_; }
  [[nodiscard]] int CurrentIndex() const { return currentIndex_; }
  [[nodiscard]] int IdeControllerCount() const { return ideControllers_; }
  [[nodiscard]] int ScsiAdapterCount() const { return scsiAdapters_; }
  // What the last run found and chose, for the log and for tests.
  [[nodiscard]] const SerialFlashChip& ChipRecord() const { return chip_; }
  [[nodiscard]] SpiFamily Family() const { return family_; }
  [[nodiscard]] std::uint8_t BridgeKind() const { return bridgeKind_; }
  [[nodiscard]] SkipArea PreservedArea() const { return preserved_; }
  [[nodiscard]] std::uint8_t DriveType() const { return driveType_; }
  [[nodiscard]] std::uint16_t PreservedChecksum() const { return preservedChecksum_; }
  [[nodiscard]] const std::string& BackupPath() const { return backupPath_; }
  [[nodiscard]] PortAtapi& Atapi() { return atapi_; }

  // Bridge and SPI access; public so that the bench and tests can drive the bridge directly.
  [[nodiscard]] bool WaitBridgeReady();
  [[nodiscard]] bool WriteBridgeRegister(std::uint16_t reg, std::uint8_t value);
  // A bridge register's value; 0xFF when the bridge did not answer (ReadBridgeRegisterChecked
  // tells the two apart).
  [[nodiscard]] std::uint8_t ReadBridgeRegister(std::uint16_t reg);
  [[nodiscard]] bool ReadBridgeRegisterChecked(std::uint16_t reg, std::uint8_t& value);
  [[nodiscard]] bool SetTransfer(std::uint16_t readCount, std::uint16_t writeCount);
  [[nodiscard]] bool StartTransfer();

 private:
  void ResetEngine();
  void Step(std::string_view text);
  void SelectDrive();
  [[nodiscard]] bool EnterFlashMode();
  void LeaveFlashMode();
  [[nodiscard]] bool CheckFlashType();
  [[nodiscard]] bool IdentifySpiFlash();
  [[nodiscard]] bool PrepareSpiCommand(SpiOp op);
  [[nodiscard]] bool SendSpiCommand();
  [[nodiscard]] bool RunCommand(SpiOp op, std::uint16_t readCount, std::uint16_t writeCount);
  [[nodiscard]] bool SpiWriteEnable();
  [[nodiscard]] bool WriteDisable();
  [[nodiscard]] std::uint8_t ReadSpiStatus();
  [[nodiscard]] bool WaitSpiStatus(std::uint8_t value);
  void WaitSpiIdle();
  [[nodiscard]] bool WriteStatus(std::uint8_t value);
  std::uint8_t UnprotectSpiFlash(std::uint8_t value);
  [[nodiscard]] bool WriteAddress(std::uint16_t firstRegister, std::uint32_t address);
  [[nodiscard]] bool ReadChip(std::uint32_t address, std::span<std::uint8_t> out, bool fast);
  // The chip read twice, both reads whole and equal; false otherwise.
  [[nodiscard]] bool ReadChipTwice(std::uint32_t address, std::span<std::uint8_t> out);
  // Reads the preserved area; false when it could not be read faithfully.
  [[nodiscard]] bool ReadSkipArea();
  [[nodiscard]] bool SaveBackup();
  [[nodiscard]] bool EraseSpiFlash();
  [[nodiscard]] bool ChipEraseSequence(bool unprotectFirst);
  [[nodiscard]] std::int32_t ProgramSpiFlash();
  [[nodiscard]] bool ProgramPage(std::uint32_t address, std::span<const std::uint8_t> data);
  [[nodiscard]] bool ProgramAutoIncrement(std::uint32_t address, std::span<const std::uint8_t> data);
  [[nodiscard]] bool WordAutoIncrement() const;
  void Pause(std::chrono::nanoseconds interval) { atapi_.Pause(interval); }

  SerialDriverEnvironment env_;
  PortAtapi atapi_;
  std::unique_ptr<TNtPort> port_;
  platform::CdromDevices* cdromDevices_ = nullptr;  // set once the port library is loaded
  std::optional<platform::CdromsTakenAway> cdromsTakenAway_;
  bool cdRomsRemoved_ = false;
  bool releaseFailed_ = false;

  int ideControllers_ = 0;
  int scsiAdapters_ = 0;
  int currentIndex_ = -1;
  int deviceCount_ = 0;
  std::int32_t result_ = 0;
  std::array<PortDeviceEntry, kPortDeviceSlots> devices_{};

  // Engine state, cleared by ResetEngine (the image stays).
  std::uint16_t ioBase_ = 0;
  std::uint8_t select_ = 0;
  std::uint16_t bridgeOffset_ = 0;
  std::uint16_t preservedChecksum_ = 0;
  std::uint8_t bridgeKind_ = 0xFF;
  std::uint8_t readyStatus_ = 0;
  SpiFamily family_ = SpiFamily::kGeneric;
  std::uint8_t commandCount_ = 0;
  std::array<std::uint32_t, 6> commandRegisters_{};
  std::array<std::uint8_t, 8> commandBytes_{};
  std::uint32_t chunkBytes_ = 256;
  std::uint32_t flashLength_ = 0;
  SkipArea preserved_;
  std::uint32_t progress_ = 0;
  std::vector<std::uint8_t> preservedBuffer_;
  std::vector<std::uint8_t> readBack_;
  SerialFlashChip chip_;
  bool chipFound_ = false;
  std::uint8_t verify_ = 1;
  std::uint8_t driveType_ = 0;
  std::string backupPath_;
  std::span<const std::uint8_t> image_;

  bool (TSerialDriver::*writeRegister_)(std::uint16_t, std::uint8_t) = nullptr;
  bool (TSerialDriver::*readRegister_)(std::uint16_t, std::uint8_t&) = nullptr;
  [[nodiscard]] bool WriteRegisterKind0(std::uint16_t reg, std::uint8_t value);
  [[nodiscard]] bool ReadRegisterKind0(std::uint16_t reg, std::uint8_t& value);
  [[nodiscard]] bool WriteRegisterKind1(std::uint16_t reg, std::uint8_t value);
  [[nodiscard]] bool ReadRegisterKind1(std::uint16_t reg, std::uint8_t& value);
};

}  // namespace zerdix::lowlevel
