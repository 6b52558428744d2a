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

#include "data/DriveReplies.h"
#include "device/CommandTemplates.h"
#include "device/DriveEntry.h"
#include "device/LogSink.h"
#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "platform/ScsiPassThrough.h"
#include "platform/System.h"
#include "services/DriveAuth.h"
#include "services/HiTimer.h"

namespace zerdix::device {

// The outcome of the last command.
struct CommandResult {
  static constexpr std::uint8_t kFailed = 0;  // transport failure or time-out
  static constexpr std::uint8_t kSuccess = 1;
  static constexpr std::uint8_t kCheckCondition = 2;  // the drive answered with sense data

  std::uint8_t status = kFailed;
  std::uint8_t senseKey = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  double elapsedSeconds = 0.0;
  std::uint32_t bytesTransferred = 0;
  bool timedOut = false;
  platform::Cdb cdb{};
};

// The worker's result area: the flash worker leaves its result code here (0 success; 42, 208,
// 215, 220 failures).
class WorkerResultArea {
 public:
  [[nodiscard]] std::uint8_t FlashResult() const { return flashResult_; }
  void SetFlashResult(std::uint8_t code) { flashResult_ = code; }
  // The update succeeded without the flash being read back: the package turned off the verify, so
  // at most the revision the drive reports was checked, which a wrong byte elsewhere leaves as new.
  [[nodiscard]] bool Unverified() const { return unverified_; }
  void SetUnverified(bool unverified) { unverified_ = unverified; }
  // Records the failure `code` and returns false: `return area.Fail(code);`.
  [[nodiscard]] bool Fail(std::uint8_t code) {
    flashResult_ = code;
    return false;
  }

 private:
  std::uint8_t flashResult_ = 0;
  bool unverified_ = false;
};

// What the owner sets for the download protocols.
struct DownloadSettings {
  std::uint32_t chunkSize = 0;  // transfer chunk; the owner stores 4096 or the package's size
  bool bootCode = false;        // the boot code is written too
  bool keepMode = false;        // R1: the drive stays in download mode (restart class)
  // W1: the log the download writes to (none: no log).
  LogSink* log = nullptr;
};

// Where a download protocol leaves the step it reached: -1 none, else the codes of the W1 body.
class DownloadResult {
 public:
  static constexpr std::int32_t kNoStep = -1;
  [[nodiscard]] std::int32_t ErrorStep() const { return step_; }
  void SetStep(std::int32_t step) { step_ = step; }
  // Records the failed step and returns false: `return result.Fail(step);`.
  [[nodiscard]] bool Fail(std::int32_t step) {
    step_ = step;
    return false;
  }

 private:
  std::int32_t step_ = kNoStep;
};

// What an AtapiDevice uses of the machine. Of the system it needs only to know whether it runs as
// a 32-bit program on 64-bit Windows.
struct AtapiEnvironment {
  platform::ScsiPassThrough& passThrough;
  platform::System& system;
  platform::Clock& clock;
  platform::MessagePump& pump;
  // Whether every open of a drive (the scan's included) sends the vendor unlock. An owner that
  // talks to drives of other makers turns it off and unlocks only the drives it means to command
  // with vendor opcodes: on another maker's drive the same opcode may mean something else.
  bool unlockOnOpen = true;
};

// A drive object of the command path: the table of the machine's optical drives (found and
// identified at construction), one open drive at a time, 12-byte commands with their outcome in
// CommandResult, the two 64 KiB data buffers, the command log, and the drive command set.
//
// Operations return true (1) for success and false (0) for failure; the detail is in
// commandResult(). Used by one thread at a time.
class AtapiDevice {
 public:
  static constexpr int kDriveRows = 16;
  static constexpr std::size_t kBufferBytes = 65536;
  static constexpr std::int16_t kNoDriveOpen = 127;
  static constexpr std::int16_t kOpenFailed = -1;
  // The time limit of every command. A command that takes longer is a drive that hangs; the
  // longest a download's command works (a flash erase and write) is well under it, and it is the
  // limit Debian's sg3_utils gives a WRITE BUFFER.
  static constexpr std::uint32_t kCommandTimeoutSeconds = 300;
  static constexpr int kExtendedRevisionMode = 1;
  // Bounds of the otherwise endless waits.
  static constexpr int kUnitAttentionLimit = 16;
  static constexpr int kUnboundedWaitSeconds = 600;
  static constexpr int kIdentifyTries = 10;
  // IdentifyUntilReady tries at most this often, and no further try starts once
  // kUnboundedWaitSeconds have passed since the first.
  static constexpr int kIdentifyUntilReadyTries = 1000;
  // The pause before each further identification try: a drive coming up after a restart needs
  // tens to hundreds of milliseconds, and tries back to back only keep its firmware busy.
  static constexpr int kIdentifyRetryPauseMs = 100;
  static constexpr int kReadyPollMs = 300;

  // Scans with the command log written to `log` (none: no log).
  AtapiDevice(const AtapiEnvironment& environment, LogSink* log);
  // Scans without a log; mode kExtendedRevisionMode also reads the extended revision.
  AtapiDevice(const AtapiEnvironment& environment, int mode);
  ~AtapiDevice();
  AtapiDevice(const AtapiDevice&) = delete;
  AtapiDevice& operator=(const AtapiDevice&) = delete;

  // --- Transport ---------------------------------------------------------------------------------
  // Runs a command on the open drive: 1 when it completed with good status. CommandResult holds the
  // status (2 with sense for CHECK CONDITION, 0 for a transport failure or time-out), the sense, the
  // bytes moved, the elapsed time and the CDB. A trace line goes to the log.
  [[nodiscard]] bool ExecuteCdb(const platform::Cdb& cdb, std::uint8_t direction,
                                std::uint32_t length);
  // Makes row `index` the current drive (-1: the current one again, only while it is open) and
  // unlocks its vendor commands. An empty path opens the row's root.
  [[nodiscard]] bool OpenDrive(int index, const std::string& path = {});
  void CloseDrive();

  [[nodiscard]] int DriveCount() const { return driveCount_; }
  [[nodiscard]] int CurrentIndex() const { return currentIndex_; }
  // The row when index < drive count and the row is present, else null.
  [[nodiscard]] DriveEntry* DeviceEntry(int index);
  [[nodiscard]] const DriveEntry* DeviceEntry(int index) const;
  [[nodiscard]] DriveEntry* CurrentDeviceEntry();
  [[nodiscard]] bool RowPresent(int index) const;
  [[nodiscard]] const std::array<DriveEntry, kDriveRows>& DriveTable() const { return table_; }

  // The data buffers (empty if their allocation failed).
  [[nodiscard]] std::span<std::uint8_t> InBuffer() { return {inBuffer_.get(), inCapacity_}; }
  [[nodiscard]] std::span<std::uint8_t> OutBuffer() { return {outBuffer_.get(), outCapacity_}; }

  [[nodiscard]] const CommandResult& commandResult() const { return result_; }
  // The data the last data-in command really brought: InBuffer's first bytesTransferred bytes.
  [[nodiscard]] std::span<const std::uint8_t> Reply() const;
  // The last extended identification read, as the drive sent it (none when the read failed or the
  // reply was short).
  [[nodiscard]] const std::optional<data::reply::ExtendedIdentification>& ExtendedData() const {
    return extended_;
  }
  [[nodiscard]] bool SenseIs(std::uint8_t senseKey, std::uint8_t asc) const;
  [[nodiscard]] bool SenseKeyIs(std::uint8_t senseKey) const;

  // The storage descriptor of `root` (bus type at byte 28; 7 is USB).
  [[nodiscard]] bool QueryStorageDescriptor(
      const std::string& root, std::span<std::uint8_t, platform::kStorageDescriptorBytes> buffer);

  // Writes `text` to `log` and, unless the last command succeeded and the text is not a command
  // trace request ("CDB_LOG"), the trace line of the last command.
  void WriteLogLine(LogSink* log, std::string_view text) const;
  void WriteLogLine(std::string_view text) const { WriteLogLine(log_, text); }
  [[nodiscard]] LogSink* Log() const { return log_; }

  // --- State the owner and the workers use -------------------------------------------------------
  [[nodiscard]] platform::ScsiAddress CurrentAddress() const { return currentAddress_; }
  [[nodiscard]] const DriveEntry& CurrentIdentification() const { return current_; }
  [[nodiscard]] bool ExtendedRevisionModeOn() const { return extendedRevisionMode_; }
  [[nodiscard]] bool Wow64() const { return wow64_; }
  [[nodiscard]] bool NoDataQuirk() const { return noDataQuirk_; }
  [[nodiscard]] std::uint32_t LastSystemError() const { return lastSystemError_; }
  [[nodiscard]] std::uint32_t LastOpenError() const { return lastOpenError_; }
  // Whether a drive is open for commands (OpenDrive succeeded and nothing closed it since).
  [[nodiscard]] bool DriveOpen() const { return device_ != nullptr; }
  [[nodiscard]] std::uint32_t CommandTimeoutSeconds() const { return timeoutSeconds_; }
  // Whether an open sends the vendor unlock by itself (AtapiEnvironment::unlockOnOpen). Without
  // it, identification reads the extended revision (a vendor command) only from a drive the
  // owner has unlocked since it opened it; any other drive's extended revision is its revision.
  [[nodiscard]] bool UnlocksOnOpen() const { return unlockOnOpen_; }
  [[nodiscard]] services::DriveAuth& Auth() { return auth_; }
  [[nodiscard]] platform::Clock& Clock() { return clock_; }
  [[nodiscard]] platform::MessagePump& Pump() { return pump_; }
  [[nodiscard]] services::HiTimer& WaitTimer() { return waitTimer_; }

  // The settings the owner keeps for the downloads, the worker's result area and the step the
  // last download reached.
  void SetDownloadSettings(const DownloadSettings& settings) { downloadSettings_ = settings; }
  [[nodiscard]] const DownloadSettings& StoredDownloadSettings() const { return downloadSettings_; }
  [[nodiscard]] WorkerResultArea& WorkerResult() { return workerResult_; }
  [[nodiscard]] const WorkerResultArea& WorkerResult() const { return workerResult_; }
  [[nodiscard]] DownloadResult& DownloadResultArea() { return downloadResult_; }
  [[nodiscard]] std::int32_t DownloadErrorStep() const { return downloadResult_.ErrorStep(); }

  // --- Drive command set: CDB wrappers (arguments are the CDB's fields in order) -----------------
  [[nodiscard]] bool TestUnitReady();
  [[nodiscard]] bool Inquiry(std::uint8_t cmdDt, std::uint8_t evpd, std::uint8_t pageCode,
                             std::uint8_t allocationLength, std::uint8_t control);
  [[nodiscard]] bool StartStopUnit(std::uint8_t immed, std::uint8_t powerCondition,
                                   std::uint8_t loEj, std::uint8_t start);
  [[nodiscard]] bool PreventAllowMediumRemoval(std::uint8_t persistent, std::uint8_t prevent,
                                               std::uint8_t control);
  [[nodiscard]] bool GetConfiguration(std::uint8_t requestType, std::uint16_t startingFeature,
                                      std::uint16_t allocationLength, std::uint8_t control);
  [[nodiscard]] bool GetEventStatusNotification(std::uint8_t polled,
                                                std::uint8_t notificationClassRequest,
                                                std::uint16_t allocationLength,
                                                std::uint8_t control);
  [[nodiscard]] bool ReadDiscInformation(std::uint16_t allocationLength, std::uint8_t control);
  [[nodiscard]] bool ModeSense10(std::uint8_t dbd, std::uint8_t pageControl, std::uint8_t pageCode,
                                 std::uint16_t allocationLength, std::uint8_t control);
  [[nodiscard]] bool CloseTrackSession(std::uint8_t immed, std::uint8_t closeFunction,
                                       std::uint16_t number, std::uint8_t control);
  [[nodiscard]] bool ReadBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                                std::uint32_t length, std::uint8_t control);
  [[nodiscard]] bool UnlockVendorCommands(bool enable);
  [[nodiscard]] bool ReadExtendedVersion();
  [[nodiscard]] bool ReadFlashChipId();
  [[nodiscard]] bool ReadSettings(std::uint8_t selector1, std::uint8_t selector2);
  [[nodiscard]] bool WriteSettingByte(std::uint16_t address, std::uint8_t value,
                                      std::uint8_t parameter1, std::uint8_t parameter2);
  [[nodiscard]] bool ReadDriveMemory(std::uint16_t offset);
  // The same command with a 24-bit address in bytes 6-8 (the verify's read of the flash).
  [[nodiscard]] bool ReadDriveMemoryAt(std::uint32_t address);
  // The second post-flash reset: the drive restarts with its new firmware.
  [[nodiscard]] bool PostFlashReset();
  [[nodiscard]] bool ReadChallenge();
  [[nodiscard]] bool WriteResponse();
  [[nodiscard]] bool SettingsWriteBegin();
  [[nodiscard]] bool SettingsWriteEnd();
  [[nodiscard]] bool ReadRegisters(std::uint32_t address);
  [[nodiscard]] bool WriteRegister(std::uint32_t address, std::uint8_t value);
  [[nodiscard]] bool ReadSettingsBlock(std::uint32_t address, std::uint16_t length);
  [[nodiscard]] bool WriteSettingsBlock(std::uint32_t address, std::uint16_t length);
  [[nodiscard]] bool ReadPlatformWord();

  // --- Drive command set: operations -------------------------------------------------------------
  // 1 when the drive answered
  // INQUIRY with a non-blank identification (stored as the current one).
  [[nodiscard]] bool Identify();
  // Identify until it succeeds (at most 1000 tries), then copy it into the current row.
  [[nodiscard]] bool IdentifyUntilReady();
  // 1 when the extended identification was accepted; the reply stays in InBuffer.
  [[nodiscard]] bool ReadExtendedIdentification();
  // After an extended identification: decides the enciphered mode and sets up the drive's key.
  // 0 when the drive works enciphered but its key cannot be taken from the reply.
  [[nodiscard]] bool UpdateDriveAuth(bool accepted);
  // Copies `unit` to `out`, deciphered as one unit from the drive's IV when the drive works
  // enciphered. 0 when the sizes differ or the cipher refuses.
  [[nodiscard]] bool DecipherUnit(std::span<const std::uint8_t> unit, std::span<std::uint8_t> out);
  // The running firmware's 4-character revision, or empty.
  [[nodiscard]] std::string ReadRunningRevision();
  // The four flash chip identification bytes, when they are known: from the extended
  // identification, else the first bytes of the chip command's reply.
  [[nodiscard]] std::optional<data::reply::FlashChipId> ReadFlashChipIdBytes();
  // 1 when the drive settled, 0 on time-out (seconds <= 0: a long fixed limit).
  [[nodiscard]] bool WaitReady(int seconds);
  // TEST UNIT READY while it reports UNIT ATTENTION, at most kUnitAttentionLimit times.
  void ClearUnitAttention();
  [[nodiscard]] bool IsMediumAbsent();
  [[nodiscard]] bool IsTrayOpen();
  [[nodiscard]] bool LoadTray();
  [[nodiscard]] bool EjectTray();
  [[nodiscard]] bool StopUnit();
  [[nodiscard]] bool HasFeature(std::uint16_t feature);
  // The first feature of a GET CONFIGURATION for `feature` when it is that feature.
  [[nodiscard]] std::optional<data::reply::Feature> ReadFeature(std::uint16_t feature);
  [[nodiscard]] bool IsSlotLoading();
  // 0-3, or 4 when the command fails.
  [[nodiscard]] int BackgroundFormatStatus();
  [[nodiscard]] bool StopBackgroundFormat();
  // 1 CD-ROM, 2 DVD-ROM, 3 CD rewriter, 4-11 by the DVD profiles; 0 when MODE SENSE fails.
  [[nodiscard]] int DriveClass();
  // 1 when the drive accepted the response to its challenge.
  [[nodiscard]] bool RegisterHandshake();
  // Big-endian word of InBuffer at `offset`.
  [[nodiscard]] std::uint16_t ReplyWord(std::size_t offset) const;

  // --- Firmware download protocols (download/) ---
  // Each runs one whole download on the open drive and returns 1 when the drive accepted all of
  // it, 0 at the first failed step (no message; the W1 body leaves its step in DownloadErrorStep()).
  // Each forwards to its protocol class (download/DownloadProtocols.h), which sends the download
  // commands of download/DownloadCommands.h.
  void SetLog(LogSink* log) { log_ = log; }
  // Sends the flash profile for the drive's chip (or `externalProfile`), enciphered with `key`
  // and `iv` when `enciphered`; the 16 zero bytes instead when `emptyProfile`. 1 when every segment
  // was accepted; 0 without key bytes, without a profile, or at a rejected segment.
  [[nodiscard]] bool SendFlashProfile(std::uint32_t chunkSizeBytes,
                                      const std::array<std::uint8_t, 16>& key,
                                      const std::array<std::uint8_t, 16>& iv, bool enciphered,
                                      bool emptyProfile,
                                      std::span<const std::uint8_t> externalProfile);
  // W1. Enciphers one bank of `image` in place when the drive works enciphered. The drive's log
  // becomes `log` when `logEnabled` (none otherwise) and stays so.
  [[nodiscard]] bool DownloadW1(std::span<std::uint8_t> image, LogSink* log, bool logEnabled,
                                std::span<const std::uint8_t> externalProfile,
                                std::uint32_t chunkSizeBytes, bool bootCode);
  // The W1 body: `bank` (255 = the whole image) in segments, each read back and compared.
  [[nodiscard]] bool WriteImageBody(std::span<const std::uint8_t> image, int bank,
                                    std::uint32_t chunkSizeBytes);
  [[nodiscard]] bool DownloadF2(std::span<const std::uint8_t> image);
  [[nodiscard]] bool DownloadNarv(std::span<const std::uint8_t> image);
  [[nodiscard]] bool DownloadO1(std::span<const std::uint8_t> image, bool bootCode,
                                std::uint32_t chunkSizeBytes);
  [[nodiscard]] bool DownloadR1(std::span<const std::uint8_t> image, bool keepMode, bool bootCode,
                                std::uint32_t chunkSizeBytes);
  // The legacy model's download.
  [[nodiscard]] bool DownloadLegacy(std::span<const std::uint8_t> image);
  // 1 when an image of `size` bytes ends in a platform trailer (the worker then chooses O1).
  [[nodiscard]] static bool HasPlatformTrailer(std::size_t size);

 private:
  AtapiDevice(const AtapiEnvironment& environment, LogSink* log, int mode);

  void ScanDrives();
  void EnumerateDrives();
  void SortDrives();
  [[nodiscard]] bool ProbeNoDataQuirk();
  [[nodiscard]] bool Run(CommandId id, platform::Cdb cdb, std::uint32_t length);
  [[nodiscard]] bool Run(CommandId id) { return Run(id, TemplateOf(id).bytes, 0); }
  void CopyIdentificationTo(DriveEntry& row) const;
  // A drive that is still becoming ready, in unit attention, or not answering.
  [[nodiscard]] bool Settling() const;
  [[nodiscard]] bool LockState();

  platform::ScsiPassThrough& passThrough_;
  platform::Clock& clock_;
  platform::MessagePump& pump_;
  services::HiTimer waitTimer_;
  services::HiTimer commandTimer_;
  int driveCount_ = 0;
  std::int16_t currentIndex_ = kNoDriveOpen;
  std::array<DriveEntry, kDriveRows> table_{};
  std::uint32_t timeoutSeconds_ = kCommandTimeoutSeconds;
  // The random filler of the data-out command about to be sent (see platform::ScsiRequest).
  std::span<const std::uint8_t> dataOutFiller_;
  bool unlockOnOpen_ = true;
  bool unlockedThisOpen_ = false;  // the owner sent the unlock to the drive open now
  std::unique_ptr<platform::ScsiDevice> device_;
  std::unique_ptr<std::uint8_t[]> inBuffer_;
  std::unique_ptr<std::uint8_t[]> outBuffer_;
  std::size_t inCapacity_ = 0;
  std::size_t outCapacity_ = 0;
  bool extendedRevisionMode_ = false;
  bool wow64_ = false;
  bool noDataQuirk_ = false;
  std::uint32_t lastSystemError_ = 0;
  platform::ScsiAddress currentAddress_;
  DriveEntry current_;  // identification of the current drive (the text fields only)
  std::uint32_t lastOpenError_ = 0;
  LogSink* log_ = nullptr;
  services::DriveAuth auth_;
  CommandResult result_;
  std::optional<data::reply::ExtendedIdentification> extended_;
  DownloadSettings downloadSettings_;
  WorkerResultArea workerResult_;
  DownloadResult downloadResult_;
};

}  // namespace zerdix::device
