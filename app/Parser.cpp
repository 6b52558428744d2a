// SPDX-License-Identifier: MIT
// The flash worker: its thread, the start pause, the image preparation, the path choice and the
// steps after a command-path download.
#include "app/Parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <system_error>

#include "app/UpdatePlan.h"
#include "app/VerifyReadBack.h"
#include "data/DownloadCodes.h"
#include "data/DriveVendorCodes.h"
#include "data/ImageFormats.h"
#include "data/ImageScramble.h"
#include "device/AtapiDevice.h"
#include "lowlevel/SerialDriver.h"
#include "lowlevel/MtkDriver.h"

namespace zerdix::app {

namespace {

namespace img = data::image;
namespace dl = data::download;

// The session attaches its end handler after the start; the pause also lets the drive settle
// from the session's tray and unit commands.
constexpr double kStartPauseSeconds = 2.0;
constexpr int kReadyWaitSeconds = 60;
// The legacy model's download runs with the tray open.
constexpr double kTrayOpenLimitSeconds = 5.0;
constexpr double kTrayPollMilliseconds = 250.0;
// A NARV drive programs its flash after the last chunk; a standard download's drive restarts.
constexpr double kNarvProgrammingSeconds = 9.0;
constexpr double kAfterStandardDownloadSeconds = 1.0;
// Identification tries of the revision check: a drive that has just restarted may answer blank.
constexpr int kRecheckIdentifyTries = device::AtapiDevice::kIdentifyTries;

// Post-flash step A: a marker written into the drive's settings at a base that depends on the
// drive class; DVD-ROM drives (class 2) also clear four bytes and set one.
constexpr std::array<std::uint8_t, 4> kResetAMarker{'M', 'T', 'B', 'F'};
constexpr std::uint16_t kResetABaseCdRom = 0x000;
constexpr std::uint16_t kResetABaseDvdRom = 0x1D0;
constexpr std::uint16_t kResetABaseOther = 0x3D0;
constexpr int kClassCdRom = 1;
constexpr int kClassDvdRom = 2;
constexpr int kClassUnknownDvd = 4;
constexpr std::array<std::uint16_t, 4> kResetAClass2Cleared{60, 61, 62, 63};
constexpr std::uint16_t kResetAClass2FlagAddress = 53;
constexpr std::uint8_t kResetAClass2Flag = 0x99;

// Post-flash step B: one no-data vendor command, DF 0A 00 00 F0, the guard bytes in 10-11.

// The power option's settings.
struct SettingWrite {
  std::uint16_t address;
  std::uint8_t value;
};
constexpr std::array<SettingWrite, 9> kPowerOptionSettings{{
    {0x1CC8, 0xFF},
    {0x1CC9, 0xFF},
    {0x1CCA, 0xFF},
    {0x1CCB, 0xFF},
    {0x1A8, 0xFF},
    {0x1A9, 0xFF},
    {0x1AA, 0xFF},
    {0x1AB, 0xFF},
    {0x1AC, 0x7F},
}};

// Blanks trimmed off both ends, upper-cased.
std::string Normalised(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return out;
}

}  // namespace

Parser::Parser(const _STRUCT_THREAD_PARAMETER& parameter, platform::Clock& clock,
               platform::MessagePump& pump)
    : parameter_(parameter), timer_(clock, pump), stopwatch_(clock, pump) {
  if (parameter_.useKernelDriverPath) {
    path_ = Path::kKernelDriver;
    mtkDriver_ = parameter_.mtkDriver;
  } else if (parameter_.usePortIoPath) {
    path_ = Path::kPortIo;
    serialDriver_ = parameter_.serialDriver;
  } else {
    path_ = Path::kCommand;
    drive_ = parameter_.drive;
  }
}

Parser::~Parser() {
  Join();
}

bool Parser::Start(FinishedHandler onFinished) {
  if (thread_.joinable() || finished_.load()) return false;
  onFinished_ = std::move(onFinished);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Parser::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Parser::Run() noexcept {
  try {
    Execute();
  } catch (...) {
    // Whatever stopped the work half-way, the drive was not shown to be updated.
    if (path_ == Path::kCommand) {
      if (drive_ != nullptr && drive_->WorkerResult().FlashResult() == kFlashSucceeded) SetResult(kFlashFailed);
    } else if (engineResult_ == 0) {
      engineResult_ = kEngineUnavailable;
    }
  }
  if (onFinished_) {
    try {
      onFinished_(*this);
    } catch (...) {
      // The handler's own failure stays on this thread.
    }
  }
  finished_.store(true);
}

int Parser::Result() const {
  if (path_ != Path::kCommand) return engineResult_;
  return drive_ != nullptr ? drive_->WorkerResult().FlashResult() : kFlashFailed;
}

void Parser::WriteStepLog(std::string_view text) {
  if (!parameter_.logEnabled || parameter_.logFile == nullptr) return;
  std::string line(text);
  line += " \n";
  parameter_.logFile->Write(line);
  parameter_.logFile->Flush();
}

std::span<std::uint8_t> Parser::Image() const {
  if (parameter_.image == nullptr || parameter_.imageSize <= 0) return {};
  return {parameter_.image, static_cast<std::size_t>(parameter_.imageSize)};
}

std::span<const std::uint8_t> Parser::ExternalProfile() const {
  if (parameter_.profileData == nullptr || parameter_.profileSize <= 0) return {};
  return {parameter_.profileData, static_cast<std::size_t>(parameter_.profileSize)};
}

void Parser::SetResult(std::uint8_t code) {
  if (drive_ != nullptr) drive_->WorkerResult().SetFlashResult(code);
}

void Parser::WaitReady() {
  static_cast<void>(drive_->WaitReady(kReadyWaitSeconds));
}

void Parser::Execute() {
  timer_.WaitSeconds(kStartPauseSeconds);

  bool legacyModel = false;
  switch (path_) {
    case Path::kKernelDriver:
      engineResult_ = 0;
      if (mtkDriver_ != nullptr) mtkDriver_->ResetResult();
      break;
    case Path::kPortIo:
      break;
    case Path::kCommand:
      // Without a drive there is nothing to flash; Result() reports the failure.
      if (drive_ == nullptr) return;
      legacyModel = IsLegacyModel();
      // The session has already marked a drive it gave up on.
      if (parameter_.skipRun) return;
      // A drive the update could not open (another program holds it, or it has left the system)
      // is sent nothing: the log names the system error instead of commands that never went out.
      if (!drive_->DriveOpen()) {
        WriteStepLog("OPEN=0,ERR=" + std::to_string(drive_->LastOpenError()));
        SetResult(kFlashFailed);
        return;
      }
      SetResult(kFlashSucceeded);
      drive_->WorkerResult().SetUnverified(false);
      break;
  }

  if (!PrepareImage(legacyModel)) {
    // Nothing may be sent: a failure before the first command.
    if (path_ == Path::kCommand) {
      WriteStepLog("ER=1");
      SetResult(kFlashFailed);
    } else {
      engineResult_ = kEngineUnavailable;
    }
    WriteStepLog("E_OF_PAR=1");
    return;
  }

  switch (path_) {
    case Path::kKernelDriver:
      if (mtkDriver_ == nullptr) {
        // No engine on this machine: the drive is not touched.
        WriteStepLog("KD:NA=1");
        engineResult_ = kEngineUnavailable;
        break;
      }
      RunKernelDriverPath();
      break;
    case Path::kPortIo:
      if (serialDriver_ == nullptr) {
        WriteStepLog("PIO:NA=1");
        engineResult_ = kEngineUnavailable;
        break;
      }
      RunPortIoPath();
      break;
    case Path::kCommand:
      // A revision or verify failure ends the thread without its end token.
      if (!RunCommandPath(legacyModel)) return;
      break;
  }
  WriteStepLog("E_OF_PAR=1");
}

// The engine reports progress and steps through the session's callbacks and keeps its result.
void Parser::RunPortIoPath() {
  serialDriver_->OnProgress = parameter_.mtkParameter.OnProgress;
  serialDriver_->OnMessage = [onMessage = parameter_.mtkParameter.OnMessage](std::string_view text) {
    if (onMessage) onMessage(std::string(text));
  };
  serialDriver_->SetImage(Image());
  static_cast<void>(serialDriver_->RunFlash(true));
  engineResult_ = serialDriver_->ResultCode();
}

void Parser::RunKernelDriverPath() {
  _MTKFLASH_PARAMETER param = parameter_.mtkParameter;
  param.Image = parameter_.image;
  param.ImageSize = Image().size();
  // The engine's own log lines (the backup and its digest) go to the run log.
  if (!param.OnLog) param.OnLog = [this](const std::string& line) { WriteStepLog(line); };
  mtkDriver_->SetFlashParameter(param);
  mtkDriver_->RunFlash();
  engineResult_ = mtkDriver_->Result();
}

bool Parser::IsLegacyModel() const {
  const device::DriveEntry* row = drive_->CurrentDeviceEntry();
  const std::string_view display =
      row != nullptr ? device::FieldText(row->vendorProduct)
                     : device::FieldText(drive_->CurrentIdentification().vendorProduct);
  return display.find(img::kLegacyModelProduct) != std::string_view::npos;
}

bool Parser::PrepareImage(bool legacyModel) {
  const std::span<std::uint8_t> image = Image();
  if (image.empty()) return false;
  if (image.size() == img::kR1MainImageSize &&
      img::HasFamilyCodeAt(image, img::kR1FamilyCodeOffset)) {
    WriteStepLog("R1");
    return true;
  }
  if (image.size() == img::kR1FullImageSize &&
      img::HasFamilyCodeAt(image, img::kR1FullFamilyCodeOffset)) {
    WriteStepLog("R2");
    return true;
  }
  WriteStepLog("R3");
  const data::scramble::UnscrambleConditions conditions{
      .imageSize = image.size(),
      .platformFamilyImage = false,
      .legacyModel = legacyModel,
      .usePortIoPath = parameter_.usePortIoPath,
      .bootContinuation = parameter_.bootContinuation,
      .imageFromFile = parameter_.imageFromFile,
      .narvImage = parameter_.narvImage,
  };
  if (!data::scramble::WorkerUnscrambles(conditions)) return true;
  // An image still scrambled would be flashed as it is and leave the drive unusable.
  if (parameter_.scrambleTable == nullptr) return false;
  data::scramble::ApplyScramble(image,
                                std::span<const std::uint8_t, kScrambleTableBytes>(
                                    parameter_.scrambleTable, kScrambleTableBytes),
                                static_cast<std::uint8_t>(parameter_.scrambleByte & 0xFF));
  return true;
}

bool Parser::RunCommandPath(bool legacyModel) {
  if (parameter_.verifyAfterFlash) {
    const auto image = Image();
    verifyImage_.assign(image.begin(), image.end());
  }
  WriteStepLog("BW");
  if (!DownloadOnCommandPath(legacyModel)) {
    WriteStepLog("ER=1");
    SetResult(kFlashFailed);
    return true;
  }
  return AfterDownload();
}

bool Parser::DownloadOnCommandPath(bool legacyModel) {
  const std::span<std::uint8_t> image = Image();
  if (image.size() == img::kTwoBankSize) {
    // A drive whose flash chip cannot be identified takes its image through F2.
    if (drive_->ReadFlashChipIdBytes()) {
      return drive_->DownloadW1(image, nullptr, false, {}, kW1ChunkBytes,
                                parameter_.updateBootFirmware);
    }
    return drive_->DownloadF2(image);
  }
  if (legacyModel) return LegacyModelDownload();
  WriteStepLog("W1");
  return StandardDownload();
}

bool Parser::LegacyModelDownload() {
  static_cast<void>(drive_->EjectTray());
  stopwatch_.Start(true);
  bool open = drive_->IsTrayOpen();
  while (!open && stopwatch_.Lap() < kTrayOpenLimitSeconds) {
    timer_.WaitMilliseconds(kTrayPollMilliseconds);
    open = drive_->IsTrayOpen();
  }
  stopwatch_.Stop();
  if (!open) return false;
  const bool downloaded = drive_->DownloadLegacy(Image());
  static_cast<void>(drive_->LoadTray());
  return downloaded;
}

bool Parser::StandardDownload() {
  const std::span<std::uint8_t> image = Image();
  const bool bootCode = parameter_.updateBootFirmware;
  if (parameter_.narvImage) {
    const bool downloaded = drive_->DownloadNarv(image);
    timer_.WaitSeconds(kNarvProgrammingSeconds);
    if (!downloaded) {
      WriteStepLog("W1:B=0");
      return false;
    }
  } else if (img::IsPlatformFamilyImage(image)) {
    if (!drive_->DownloadR1(image, parameter_.restartClass, bootCode, kPlatformChunkBytes)) {
      WriteStepLog("W1:R1:R=0");
      return false;
    }
  } else if (!device::AtapiDevice::HasPlatformTrailer(image.size())) {
    WriteStepLog("W1:W1");
    if (!drive_->DownloadW1(image, parameter_.logFile, parameter_.logEnabled, ExternalProfile(),
                            kW1ChunkBytes, bootCode)) {
      WriteStepLog("W1:W1:W=0");
      return false;
    }
  } else if (!drive_->DownloadO1(image, bootCode, kPlatformChunkBytes)) {
    WriteStepLog("W1:O1:O=0");
    if (!drive_->DownloadR1(image, parameter_.restartClass, bootCode, kPlatformChunkBytes)) {
      WriteStepLog("W1:O1:R1:R=0");
      return false;
    }
  }

  timer_.WaitSeconds(kAfterStandardDownloadSeconds);
  WaitReady();
  static_cast<void>(drive_->UnlockVendorCommands(true));
  if (parameter_.signatureFlag) {
    WaitReady();
    static_cast<void>(drive_->RegisterHandshake());
  }
  WriteStepLog("W1:W1:W=1");
  return true;
}

bool Parser::AfterDownload() {
  WaitReady();
  static_cast<void>(drive_->UnlockVendorCommands(true));
  WriteStepLog("ER=0");

  if (parameter_.trayCycles > 0) {
    WaitReady();
    for (int cycle = 0; cycle < parameter_.trayCycles; ++cycle) {
      static_cast<void>(drive_->EjectTray());
      static_cast<void>(drive_->LoadTray());
    }
  }
  if (parameter_.recheckRevision) {
    WaitReady();
    if (!RevisionMatches()) {
      SetResult(kFlashFailed);
      return false;
    }
  }
  if (parameter_.verifyAfterFlash &&
      !VerifyReadBack(*drive_, verifyImage_,
                      FlashPartsOf(verifyImage_, parameter_.narvImage,
                                   parameter_.updateBootFirmware),
                      parameter_.updateBootFirmware)) {
    SetResult(kVerifyMismatch);
    return false;
  }
  if (!parameter_.verifyAfterFlash) {
    // Nothing read the flash back: the update is reported, but as unverified. A revision recheck
    // does not make it verified: a drive that programmed a wrong byte still reports the new
    // revision from its identification record.
    drive_->WorkerResult().SetUnverified(true);
    WriteStepLog("UNVERIFIED=1");
  }
  if (parameter_.postFlashResetA) PostFlashResetA();
  if (parameter_.postFlashResetB) PostFlashResetB();
  if (parameter_.powerOption) PowerOptionSettings();
  return true;
}

bool Parser::RevisionMatches() {
  // A drive that no longer identifies itself has not shown its new revision.
  bool identified = false;
  for (int attempt = 0; attempt < kRecheckIdentifyTries && !identified; ++attempt) {
    // A drive that has just come up may need a moment before it shows its identification.
    if (attempt > 0) timer_.WaitMilliseconds(device::AtapiDevice::kIdentifyRetryPauseMs);
    identified = drive_->Identify();
  }
  if (!identified || parameter_.expectedRevision == nullptr) return false;
  const device::DriveEntry& id = drive_->CurrentIdentification();
  std::string_view revision = device::FieldText(id.revision);
  if (parameter_.longRevisions && !device::FieldText(id.extendedRevision).empty()) {
    revision = device::FieldText(id.extendedRevision);
  }
  return Normalised(revision) == Normalised(parameter_.expectedRevision);
}

void Parser::PostFlashResetA() {
  WaitReady();
  const int driveClass = drive_->DriveClass();
  std::uint16_t base = kResetABaseOther;
  if (driveClass == kClassCdRom) {
    base = kResetABaseCdRom;
  } else if (driveClass == kClassDvdRom || driveClass == kClassUnknownDvd) {
    base = kResetABaseDvdRom;
  }
  // The results of these writes are not looked at: the step is a best effort.
  for (std::size_t i = 0; i < kResetAMarker.size(); ++i) {
    static_cast<void>(
        drive_->WriteSettingByte(static_cast<std::uint16_t>(base + i), kResetAMarker[i], 0, 0));
  }
  if (driveClass == kClassDvdRom) {
    for (const std::uint16_t address : kResetAClass2Cleared) {
      static_cast<void>(drive_->WriteSettingByte(address, 0, 0, 0));
    }
    static_cast<void>(drive_->WriteSettingByte(kResetAClass2FlagAddress, kResetAClass2Flag, 0, 0));
  }
  static_cast<void>(drive_->SettingsWriteEnd());
}

void Parser::PostFlashResetB() {
  WaitReady();
  if (!drive_->PostFlashReset()) SetResult(kFlashFailed);
}

void Parser::PowerOptionSettings() {
  WaitReady();
  if (!drive_->SettingsWriteBegin()) {
    SetResult(kSettingsWriteRefused);
    WriteStepLog("KP=0");
    return;
  }
  WaitReady();
  bool allWritten = true;
  for (const SettingWrite& setting : kPowerOptionSettings) {
    allWritten = drive_->WriteSettingByte(setting.address, setting.value, 0, 0) && allWritten;
  }
  allWritten = drive_->SettingsWriteEnd() && allWritten;
  if (!allWritten) {
    SetResult(kSettingsWriteFailed);
    WriteStepLog("KP_E2=0");
  }
  WaitReady();
  if (!drive_->RegisterHandshake()) WriteStepLog("KP_REG=0");
  WriteStepLog("KP=1");
}

}  // namespace zerdix::app
