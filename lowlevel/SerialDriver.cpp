// SPDX-License-Identifier: MIT
// The serial-flash driver: its device table, the flash sequence and the vendor flash mode. The SPI
// side (bridge registers, chip commands, erase and program) is in SerialDriverSpi.cpp.
#include <algorithm>
#include <chrono>

#include "lowlevel/SerialDriver.h"

namespace zerdix::lowlevel {
namespace {

namespace tf = taskfile;

// The driver that Current() returns. The constructor sets it, and the destructor clears it only
// while it still points at the dying driver, so a driver made later stays current.
TSerialDriver* currentDriver = nullptr;

// The primary and secondary legacy ATA channels, probed first. DetectDevices later skips
// controller ranges that start at either base, so these two channels are not probed twice.
constexpr std::array<std::uint16_t, 2> kLegacyChannels{0x1F0, 0x170};
// A controller port range of exactly eight ports is taken as a task-file channel; DetectDevices
// ignores ranges of any other length.
constexpr std::uint32_t kChannelPorts = 8;
// To enter flash mode, this key goes to the sector-number register and kFlashModeEnter to the
// command register. With 30 tries 50 ms apart, the attempt gives up after about 1.5 s.
constexpr std::uint8_t kFlashModeKey = 0x2A;
constexpr std::uint8_t kFlashModeEnter = 0x80;
constexpr std::uint8_t kFlashModeLeave = 0x81;
constexpr int kFlashModeTries = 30;

// A status of 0x71 to 0x73 counts as flash mode. CheckFlashType accepts only 0x72 and 0x73, so
// 0x71 passes EnterFlashMode and then fails the type check.
bool IsFlashModeStatus(std::uint8_t status) { return status >= 0x71 && status <= 0x73; }

// Uses the environment's clock when one is given, else the real clock. PumpOf below does the same
// with the message pump.
platform::Clock& ClockOf(const SerialDriverEnvironment& env) {
  return env.clock != nullptr ? *env.clock : platform::RealClock();
}
platform::MessagePump& PumpOf(const SerialDriverEnvironment& env) {
  return env.pump != nullptr ? *env.pump : platform::NoMessages();
}

// substr clips `count`, so a 20-character text gives a 12-character product and an empty revision;
// a start past the end gives an empty string instead of an exception.
std::string Field(const std::string& text, std::size_t from, std::size_t count) {
  return from < text.size() ? text.substr(from, count) : std::string();
}

}  // namespace

// Maps the chip's reported manufacturer byte to a family. For example, 0xEF gives kWinbond, which
// EraseSpiFlash handles by clearing the status register first and then running a chip or block
// erase.
SpiFamily SpiFamilyOf(std::uint8_t manufacturerId) {
  switch (manufacturerId) {
    case 0xBF: return SpiFamily::kSst;
    case 0x1F: return SpiFamily::kAtmel;
    case 0xEF: return SpiFamily::kWinbond;
    case 0x9D: return SpiFamily::kPmc;
    case 0xC2: return SpiFamily::kMacronix;
    case 0x01: return SpiFamily::kSpansion;
    default: return SpiFamily::kGeneric;  // 0x20 and every other maker
  }
}

// atapi_ is built from env_'s clock and pump after env_ has taken the moved environment; this
// works because env_ is declared before atapi_ in the class.
TSerialDriver::TSerialDriver(SerialDriverEnvironment environment)
    : env_(std::move(environment)), atapi_(ClockOf(env_), PumpOf(env_)) {
  // Among other things, this sizes readBack_ to one 256-byte chunk before any program call.
  ResetEngine();
  currentDriver = this;
}

TSerialDriver::~TSerialDriver() {
  // When the port library never loaded, there is nothing to give back and no 3 s wait.
  if (cdromDevices_ != nullptr) {
    // The drives go back to the system: the controllers and the tree enumerated again when the
    // CD-ROMs were removed, else the controllers alone.
    if (cdromsTakenAway_) {
      cdromsTakenAway_->GiveBack();
    } else {
      static_cast<void>(cdromDevices_->ReenumerateControllers());
    }
    atapi_.clock().Sleep(std::chrono::seconds(3));
  }
  // Clears the engine port that LoadPortLibrary pointed at port_, the object this driver owns.
  SetEnginePort(nullptr);
  if (currentDriver == this) currentDriver = nullptr;
}

TSerialDriver* TSerialDriver::Current() { return currentDriver; }

// Each call replaces port_. The result reflects only whether the environment supplied a CD-ROM
// device manager; it does not reflect the port's readiness, which IsPortReady reports.
bool TSerialDriver::LoadPortLibrary() {
  port_ = std::make_unique<TNtPort>(env_.openPortLibrary);
  SetEnginePort(port_.get());
  cdromDevices_ = env_.cdroms;
  return cdromDevices_ != nullptr;
}

bool TSerialDriver::IsPortReady() const { return port_ != nullptr && port_->Ready(); }

std::string TSerialDriver::PortError() const { return port_ != nullptr ? port_->Error() : ""; }

void TSerialDriver::DetectDevices(bool removeCdRoms) {
  // The table, the count and the selection are cleared on every call, so entries from an earlier
  // detection never survive, even when this call returns early.
  devices_ = {};
  deviceCount_ = 0;
  currentIndex_ = -1;
  if (cdromDevices_ == nullptr) return;
  if (removeCdRoms) {
    // Removed once for the engine's life; a later detection reports that first result.
    if (!cdromsTakenAway_) {
      // Taken away once for the driver's life; the destructor hands the same object back.
      cdromsTakenAway_.emplace(*cdromDevices_, platform::CdromHandOver::kRemoveReenumerate);
    }
    cdRomsRemoved_ = cdromsTakenAway_->TakenAway();
    releaseFailed_ = !cdRomsRemoved_;
    if (!cdRomsRemoved_) {
      // The system's CD-ROM driver may still own the channels: no register is touched, and what
      // was removed before the failure is given back at once.
      cdromsTakenAway_->GiveBack();
      return;
    }
  }
  // Without removeCdRoms, probing happens only when an earlier call took the CD-ROMs away
  // successfully.
  if (!cdRomsRemoved_) return;

  auto probe = [&](std::uint16_t base) {
    // A channel a system driver still owns is never touched.
    if (!cdromDevices_->MayTouchChannel(base)) return;
    // The slave is probed before the master, so on a channel with both devices the slave gets the
    // lower table index.
    constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 2> kPositions{
        {{tf::kSelectSlave, 1}, {tf::kSelectMaster, 0}}};
    for (const auto& [select, position] : kPositions) {
      std::string text;
      if (!atapi_.IdentifyPortDevice(base, select, text)) continue;
      // The table has room for 16 devices; further ones are not recorded.
      if (deviceCount_ >= static_cast<int>(kPortDeviceSlots)) continue;
      // Each identified device takes the next free slot. DeviceEntry relies on count and slot
      // order staying in step.
      PortDeviceEntry& entry = devices_[static_cast<std::size_t>(deviceCount_++)];
      entry.identification = text;
      entry.ioBase = base;
      entry.position = position;
      entry.present = 1;
      // The identification text is laid out as 8 vendor, 16 product and 4 revision characters.
      entry.vendor = Field(text, 0, 8);
      entry.product = Field(text, 8, 16);
      entry.revision = Field(text, 24, 4);
    }
  };

  // Probing runs in this order: legacy channels, then the other eight-port ranges of IDE
  // controllers, then those of SCSI adapters. The SCSI ranges are not compared with the legacy
  // bases.
  for (const std::uint16_t base : kLegacyChannels) probe(base);
  const auto ide = cdromDevices_->ControllerPortRanges(platform::kHdcSetupClass);
  // These counts are of controllers and adapters, not of channels or devices.
  ideControllers_ = static_cast<int>(ide.size());
  for (const auto& ranges : ide) {
    for (const platform::PortRange& range : ranges) {
      if (range.length != kChannelPorts) continue;
      if (std::find(kLegacyChannels.begin(), kLegacyChannels.end(), range.start) !=
          kLegacyChannels.end()) {
        continue;
      }
      probe(range.start);
    }
  }
  const auto scsi = cdromDevices_->ControllerPortRanges(platform::kScsiAdapterSetupClass);
  scsiAdapters_ = static_cast<int>(scsi.size());
  for (const auto& ranges : scsi) {
    for (const platform::PortRange& range : ranges) {
      if (range.length == kChannelPorts) probe(range.start);
    }
  }
  // The first device found becomes current; with none found, the index stays -1 and RunFlash
  // reports kSerialFlashNoDevice.
  if (deviceCount_ > 0) currentIndex_ = 0;
}

bool TSerialDriver::SelectDevice(int index) {
  if (index < 0 || index >= deviceCount_) return false;
  currentIndex_ = index;
  return true;
}

const PortDeviceEntry* TSerialDriver::DeviceEntry(int index) const {
  if (index < 0 || index >= deviceCount_) return nullptr;
  const PortDeviceEntry& entry = devices_[static_cast<std::size_t>(index)];
  // An in-range slot is still reported absent unless its present flag is set.
  return entry.present != 0 ? &entry : nullptr;
}

const PortDeviceEntry* TSerialDriver::CurrentDeviceEntry() const {
  return DeviceEntry(currentIndex_);
}

void TSerialDriver::Step(std::string_view text) {
  // Progress text is dropped when no handler is attached.
  if (OnMessage) OnMessage(text);
}

void TSerialDriver::ResetEngine() {
  ioBase_ = 0;
  select_ = 0;
  bridgeOffset_ = 0;
  preservedChecksum_ = 0;
  // 0xFF marks no bridge kind chosen yet; CheckFlashType sets 0 or 1.
  bridgeKind_ = 0xFF;
  readyStatus_ = 0;
  family_ = SpiFamily::kGeneric;
  commandCount_ = 0;
  commandRegisters_ = {};
  commandBytes_ = {};
  chunkBytes_ = 256;
  flashLength_ = 0;
  preserved_ = {};
  progress_ = 0;
  chip_ = {};
  chipFound_ = false;
  verify_ = 1;
  driveType_ = 0;
  backupPath_.clear();
  preservedBuffer_.clear();
  // ProgramPage and ProgramAutoIncrement read a whole chunk back into this buffer, so it must hold
  // chunkBytes_ bytes.
  readBack_.assign(chunkBytes_, 0);
  // With no register functions, every bridge access fails until CheckFlashType sets them.
  writeRegister_ = nullptr;
  readRegister_ = nullptr;
}

// The sequence runs in this order: check release and device, reset, select drive, clear unit
// attention, unlock, choose preserved area, enter flash mode, identify chip, program, leave flash
// mode. ResultCode() ends with the code of the step that stopped it.
bool TSerialDriver::RunFlash(bool noPreserve) {
  // The drives' registers are the engine's only while the system's CD-ROM driver is away.
  if (!cdRomsRemoved_) {
    result_ = kSerialFlashDrivesNotReleased;
    return false;
  }
  if (currentIndex_ < 0 || currentIndex_ >= deviceCount_) {
    result_ = kSerialFlashNoDevice;
    return false;
  }
  result_ = kSerialFlashOk;
  Step("Initial variable ...");
  // The reset comes after the checks and before the entry is read; the device table is not engine
  // state, so the selected entry survives it.
  ResetEngine();
  const PortDeviceEntry& entry = devices_[static_cast<std::size_t>(currentIndex_)];
  ioBase_ = entry.ioBase;
  if (ioBase_ == 0) {
    result_ = kSerialFlashNoIoBase;
    return false;
  }
  // Table position 1 is the slave.
  select_ = entry.position != 0 ? tf::kSelectSlave : tf::kSelectMaster;
  atapi_.SetCurrentDrive(ioBase_, select_);
  atapi_.SetTimeoutSeconds(1.0);

  Step("Clear unit attention ...");
  (void)atapi_.ClearUnitAttention(2.0, std::chrono::milliseconds(300));
  Step("Unlock low level flash ...");
  (void)atapi_.UnlockLowLevelFlash();
  if (noPreserve) {
    preserved_ = {};
  } else {
    Step("Auto judge skip area ...");
    driveType_ = atapi_.JudgeDriveType();
    // The area is chosen from the image size and drive type before the chip is known;
    // ProgramSpiFlash later clips it to the chip's length.
    preserved_ = SkipAreaFor(static_cast<std::uint32_t>(image_.size()), driveType_);
  }

  Step("Entering flash mode ...");
  // The drive never reached flash mode, so there is nothing to leave.
  if (!EnterFlashMode()) {
    result_ = kSerialFlashNoFlashMode;
    return false;
  }
  Step("Checking flash type ...");
  if (!CheckFlashType()) {
    result_ = kSerialFlashNoChip;
    Step("Leaving flash mode ...");
    // Flash mode is left even when no known chip answered, so the drive is not left in the vendor
    // mode.
    LeaveFlashMode();
    return false;
  }
  Step("Updating ...");
  // The result code is kept, and flash mode is left whatever the outcome.
  const std::int32_t code = ProgramSpiFlash();
  Step("Leaving flash mode ...");
  LeaveFlashMode();
  result_ = code;
  return code == kSerialFlashOk;
}

void TSerialDriver::SelectDrive() {
  // Every register sequence starts by writing the drive-select register, so that the chosen device
  // on a two-device channel takes the following writes.
  EngineOutByte(static_cast<std::uint16_t>(ioBase_ + tf::kDriveSelect), select_);
}

bool TSerialDriver::EnterFlashMode() {
  SelectDrive();
  // The 200 ms wait after selecting gives the drive time before the first enter attempt.
  Pause(std::chrono::milliseconds(200));
  for (int attempt = 0; attempt < kFlashModeTries; ++attempt) {
    EngineOutByte(static_cast<std::uint16_t>(ioBase_ + tf::kSectorNumber), kFlashModeKey);
    EngineOutByte(static_cast<std::uint16_t>(ioBase_ + tf::kCommand), kFlashModeEnter);
    Pause(std::chrono::milliseconds(50));
    if (IsFlashModeStatus(EngineInByte(static_cast<std::uint16_t>(ioBase_ + tf::kCommand)))) {
      return true;
    }
  }
  return false;
}

void TSerialDriver::LeaveFlashMode() {
  SelectDrive();
  // The leave command is sent only while the status still shows flash mode.
  if (IsFlashModeStatus(EngineInByte(static_cast<std::uint16_t>(ioBase_ + tf::kCommand)))) {
    EngineOutByte(static_cast<std::uint16_t>(ioBase_ + tf::kCommand), kFlashModeLeave);
  }
}

bool TSerialDriver::CheckFlashType() {
  // Kind-0 register access is the default and is kept for status 0x72.
  writeRegister_ = &TSerialDriver::WriteRegisterKind0;
  readRegister_ = &TSerialDriver::ReadRegisterKind0;
  SelectDrive();
  const std::uint8_t status = EngineInByte(static_cast<std::uint16_t>(ioBase_ + tf::kCommand));
  if (status == 0x72) {
    bridgeKind_ = 0;
    // Kind 0 addresses bridge registers at 0x8800 plus the index; WriteRegisterKind0 adds the same
    // offset.
    bridgeOffset_ = 0x8800;
    // WaitBridgeReady treats this status value as "bridge ready", so it must match the status seen
    // here.
    readyStatus_ = 0x72;
  } else if (status == 0x73) {
    bridgeKind_ = 1;
    bridgeOffset_ = 0;
    readyStatus_ = 0x73;
    writeRegister_ = &TSerialDriver::WriteRegisterKind1;
    readRegister_ = &TSerialDriver::ReadRegisterKind1;
  } else {
    return false;
  }
  // Runs only after the register functions are set, because identification talks through them.
  return IdentifySpiFlash();
}

}  // namespace zerdix::lowlevel
