// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/DriveReplies.h"
#include "platform/Clock.h"
#include "platform/ScsiDevice.h"
#include "sim/EmulatedDriveConfig.h"
#include "sim/ScsiTarget.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

class EmulatedDrive;

// Flags of an opcode-table entry: which checks of the gate apply to the command.
enum CommandFlag : std::uint32_t {
  kAllowUnitAttention = 1u << 0,  // runs with a unit attention pending (SPC-4 5.14)
  kNeedsReady = 1u << 1,          // refused with 02/04/01 while the unit becomes ready
  kNeedsMedium = 1u << 2,         // refused with 02/3A/xx without an accessible disc
  kVendor = 1u << 3,              // a vendor command: refused while locked (if so configured)
  kUnlockCommand = 1u << 4,       // the unlock itself
};

// Where a command's data length comes from.
struct LengthRule {
  enum class Kind : std::uint8_t { kNone, kFixed, kField };
  Kind kind = Kind::kNone;
  std::uint8_t offset = 0;  // field: first CDB byte (big-endian)
  std::uint8_t width = 0;   // field: bytes
  std::uint32_t fixed = 0;  // fixed length
};

// One CDB byte that selects an entry (sub-codes of vendor opcodes).
struct ByteMatch {
  std::uint8_t offset = 0;
  std::uint8_t value = 0;
};

// A command as the handler sees it: the CDB, the data the host sent (data out) and the reply the
// handler builds (data in; the gate truncates it to the allocation length). A handler ends with
// nothing (good status) or with Fail().
class DriveCommand {
 public:
  DriveCommand(const Cdb& cdb, std::span<const std::uint8_t> dataOut, std::uint32_t length,
               std::vector<std::uint8_t>& reply)
      : cdb_(cdb), dataOut_(dataOut), length_(length), reply_(reply) {}

  [[nodiscard]] const Cdb& cdb() const { return cdb_; }
  [[nodiscard]] std::uint8_t Byte(std::size_t offset) const { return cdb_[offset]; }
  [[nodiscard]] std::uint32_t Field(std::size_t offset, std::size_t width) const;
  // Data sent by the host (data-out commands).
  [[nodiscard]] std::span<const std::uint8_t> DataOut() const { return dataOut_; }
  // The length named by the CDB (allocation or parameter list length; fixed for vendor units).
  [[nodiscard]] std::uint32_t Length() const { return length_; }
  // The reply under construction; starts empty.
  [[nodiscard]] std::vector<std::uint8_t>& Reply() { return reply_; }
  void Fail(SenseTriple sense) { failure_ = sense; }
  [[nodiscard]] const std::optional<SenseTriple>& Failure() const { return failure_; }

 private:
  const Cdb& cdb_;
  std::span<const std::uint8_t> dataOut_;
  std::uint32_t length_;
  std::vector<std::uint8_t>& reply_;
  std::optional<SenseTriple> failure_;
};

using CommandHandler = std::function<void(EmulatedDrive&, DriveCommand&)>;

// A reserved-byte mask: bit i stands for CDB byte i.
constexpr std::uint16_t Bytes(std::initializer_list<int> offsets) {
  std::uint16_t mask = 0;
  for (int offset : offsets) mask = static_cast<std::uint16_t>(mask | (1u << offset));
  return mask;
}

// One entry of the opcode table.
struct CommandSpec {
  std::string name;
  std::vector<ByteMatch> match;  // all must hold for the entry to apply
  std::uint32_t flags = 0;
  std::uint8_t direction = kDataNone;  // the command's data phase
  LengthRule length;
  std::uint16_t reservedMask = 0;  // CDB bytes (bit i = byte i) that must be zero
  CommandHandler handler;
};

// What the drive received, for tests: the command as it arrived and how it ended.
struct ReceivedCommand {
  Cdb cdb{};
  std::uint8_t direction = kDataNone;
  std::uint32_t transferLength = 0;
  bool phaseError = false;  // the host's direction or length did not fit the command
  SenseTriple sense;        // kNone on good status
  std::int64_t atNs = 0;    // virtual time of arrival
};

// The drive's state, in named parts.
struct TrayState {
  bool open = false;
  bool prevent = false;            // PREVENT ALLOW MEDIUM REMOVAL, non-persistent
  bool persistentPrevent = false;  // persistent prevent (MMC-5 6.13)
  [[nodiscard]] bool Locked() const { return prevent || persistentPrevent; }
};

struct MediumState {
  bool present = false;
  bool locked = false;  // cannot be taken out
  std::uint8_t backgroundFormat = 0;
  std::uint8_t pendingEvent = 0;  // GET EVENT STATUS media event code, reported once
};

struct ReadinessState {
  bool unitAttention = false;
  int notReadyPollsLeft = 0;
  std::int64_t readyAtNs = 0;
  bool spinning = true;
  int blankInquiriesLeft = 0;
  int selfRestarts = 0;  // restarts the drive made by itself (RequestRestart)
};

struct VendorState {
  bool unlocked = false;
  bool settingsWriteOpen = false;
  std::optional<std::uint16_t> expectedResponse;  // set by a challenge, consumed by the response
  std::uint32_t challengeCounter = 0;
  int handshakesAccepted = 0;
  int handshakesRefused = 0;
  int settingsCommits = 0;
};

// An optical drive's firmware behind the simulated pass-through: standard MMC behaviour and the
// vendor command set, with state kept and every command checked the way firmware checks it.
//
// Commands go through one gate, in a fixed order: opcode table lookup (05/20/00 when there is no
// entry), the vendor lock, the host's direction and length against the command's data phase, a
// pending unit attention, readiness, medium, reserved CDB bytes; then the handler. Status and sense
// are set in one place (Finish). The opcode table is open: AddCommand() puts further handlers (the
// download protocols) in front of the built-in ones without touching the gate.
class EmulatedDrive final : public ScsiTarget {
 public:
  EmulatedDrive(EmulatedDriveConfig config, Clock& clock);

  ScsiOutcome Execute(const ScsiRequest& request) override;

  // Adds an entry for `opcode`, tried before the existing ones.
  void AddCommand(std::uint8_t opcode, CommandSpec commandSpec);
  // Where InstallRows puts a command set's entries: behind those of their opcode, in the rows'
  // order, or each in front of them as AddCommand does.
  enum class RowPlace : std::uint8_t { kBehind, kInFront };
  // Installs the rows of a command set's table: each row (opcode, name, match when it has one,
  // flags, direction, length rule, reserved mask, handler) becomes an entry of the opcode table
  // whose handler is `bind(row.handler)`.
  template <typename Rows, typename Bind>
  void InstallRows(const Rows& rows, Bind bind, RowPlace place) {
    for (const auto& row : rows) {
      CommandSpec commandSpec;
      commandSpec.name = row.name;
      if constexpr (requires { row.match; }) {
        commandSpec.match.assign(row.match.begin(), row.match.end());
      }
      commandSpec.flags = row.flags;
      commandSpec.direction = row.direction;
      commandSpec.length = row.length;
      commandSpec.reservedMask = row.reservedMask;
      commandSpec.handler = bind(row.handler);
      if (place == RowPlace::kInFront) {
        AddCommand(row.opcode, std::move(commandSpec));
      } else {
        table_[row.opcode].entries.push_back(std::move(commandSpec));
      }
    }
  }

  // The data phase the opcode table gives `cdb` (direction and length, as the gate expects them);
  // none when the table has no entry for it. Lets a register-level front end ask for the right
  // data before it hands the command over.
  struct DataPhase {
    std::uint8_t direction = kDataNone;
    std::uint32_t length = 0;
  };
  [[nodiscard]] std::optional<DataPhase> CommandDataPhase(const Cdb& cdb) const;

  // Power cycle or bus reset: vendor lock and tray locks cleared, readiness delay and (when so
  // configured) a unit attention pending again.
  void Reset();
  // Runs `handler` at the start of every later Reset() (the firmware restarting: a flashed drive
  // comes up with its new firmware).
  void AddResetHandler(std::function<void(EmulatedDrive&)> handler);
  // The firmware restarts itself once the command in progress has been answered: a Reset(), then
  // becoming ready for restartNotReadyMs and a unit attention (06/29/00) for the next command.
  void RequestRestart() { restartPending_ = true; }
  // The same, for a restart the host ordered with the vendor command set unlocked (the post-flash
  // reset): the firmware keeps the unlock through it, so the settings write that follows is taken
  // without a new unlock.
  void RequestRestartKeepingUnlock() {
    restartPending_ = true;
    keepUnlockThroughRestart_ = vendor_.unlocked;
  }
  // Power lost and back: the same as a restart (power-on reset pending, becoming ready), but not
  // counted as one the drive made by itself. Staged download data is gone.
  void LosePower();
  // A person at the drive. Both answer false when the tray is closed (or the disc is locked in).
  [[nodiscard]] bool RemoveDisc();
  [[nodiscard]] bool InsertDisc();

  // The INQUIRY data of the running firmware (96 bytes) and the extended identification (240).
  [[nodiscard]] std::vector<std::uint8_t> StandardInquiry() const;
  [[nodiscard]] std::vector<std::uint8_t> ExtendedIdentification() const;
  // The INQUIRY fields of the running firmware.
  [[nodiscard]] data::reply::InquiryData InquiryFields() const;
  // The drive's 16-byte key and IV (product identification) of the enciphered exchanges.
  [[nodiscard]] std::array<std::uint8_t, 16> Key() const;
  [[nodiscard]] std::array<std::uint8_t, 16> Iv() const;
  [[nodiscard]] bool Enciphered() const;
  // Writes the running firmware's INQUIRY record into drive memory (after a revision change).
  void PlaceInquiryRecord();

  [[nodiscard]] const EmulatedDriveConfig& config() const { return config_; }
  [[nodiscard]] EmulatedDriveConfig& config() { return config_; }
  [[nodiscard]] const TrayState& tray() const { return tray_; }
  [[nodiscard]] const MediumState& medium() const { return medium_; }
  [[nodiscard]] const ReadinessState& readiness() const { return readiness_; }
  [[nodiscard]] const VendorState& vendor() const { return vendor_; }
  [[nodiscard]] const std::vector<ReceivedCommand>& history() const { return history_; }
  void ClearHistory() { history_.clear(); }
  // The time the drive's commands have taken so far by its timing (DriveTimingConfig).
  [[nodiscard]] std::int64_t BusyNs() const { return busyNs_; }

  // Byte stores of the firmware, open to protocol handlers and tests.
  std::vector<std::uint8_t> flash;
  std::vector<std::uint8_t> memory;
  std::vector<std::uint8_t> settings;
  std::vector<std::uint8_t> settingsBlock;
  std::vector<std::uint8_t> downloadBuffer;
  std::map<std::uint32_t, std::uint8_t> registers;

  // Flash written (programmed or erased) since the last TakeWrittenSpan(): the first address and
  // one past the last; empty when nothing was written. Lets a fault stop a write half-way.
  void NoteFlashWrite(std::size_t address, std::size_t length);
  [[nodiscard]] std::pair<std::size_t, std::size_t> TakeWrittenSpan();

  // A data-in reply of `sent` bytes of which `moved` are in `buffer` (the drive's own reply): the
  // transport keeps what fits the buffer. What the drive sends past its reply repeats the reply
  // (firmware sending on from its buffer), 0xA5 when the reply is empty. Returns the bytes moved.
  [[nodiscard]] static std::uint32_t CutLongReply(std::span<std::uint8_t> buffer,
                                                  std::uint32_t moved, std::uint64_t sent);

  // Enciphers `unit` in place as one unit (CBC from the IV) when the drive works enciphered.
  void EncipherUnit(std::span<std::uint8_t> unit) const;

 private:
  struct Slot {
    std::vector<CommandSpec> entries;  // tried in order
  };

  void InstallStandardCommands();
  void InstallVendorCommands();
  // A handler that runs the drive's own member `handler`.
  static CommandHandler OwnHandler(void (EmulatedDrive::*handler)(DriveCommand&)) {
    return [handler](EmulatedDrive& drive, DriveCommand& command) { (drive.*handler)(command); };
  }
  [[nodiscard]] const CommandSpec* Lookup(const Cdb& cdb) const;
  [[nodiscard]] static std::uint32_t ExpectedLength(const CommandSpec& commandSpec, const Cdb& cdb);
  [[nodiscard]] static bool PhaseFits(const CommandSpec& commandSpec, const ScsiRequest& request,
                                      std::uint32_t expected);
  // The readiness and medium checks; kNone when the command may run.
  [[nodiscard]] SenseTriple GateSense(const CommandSpec& commandSpec, std::uint8_t opcode);
  // The one place that sets status and sense.
  ScsiOutcome Finish(const ScsiRequest& request, SenseTriple sense, std::uint32_t bytes);
  // The time the command took (DriveTimingConfig), flash written on its way included.
  void TakeTime(const ScsiRequest& request, std::uint32_t bytes);
  void StartNotReady(int polls, std::int64_t ms);
  void Restart();
  [[nodiscard]] std::int64_t NowNs() const { return clock_.FallbackNanoseconds(); }

  // Standard command handlers (MMC-5 / SPC-4).
  void TestUnitReady(DriveCommand& command);
  void Inquiry(DriveCommand& command);
  void StartStopUnit(DriveCommand& command);
  void PreventAllow(DriveCommand& command);
  void GetConfiguration(DriveCommand& command);
  void GetEventStatus(DriveCommand& command);
  void ReadDiscInformation(DriveCommand& command);
  void ModeSense10(DriveCommand& command);
  void CloseTrackSession(DriveCommand& command);
  void ReadBuffer(DriveCommand& command);

  // Vendor command handlers.
  void Unlock(DriveCommand& command);
  void ExtendedVersion(DriveCommand& command);
  void FlashChipId(DriveCommand& command);
  void ReadSettings(DriveCommand& command);
  void WriteSettingByte(DriveCommand& command);
  void SettingsWriteBegin(DriveCommand& command);
  void SettingsWriteEnd(DriveCommand& command);
  void ReadMemory(DriveCommand& command);
  void ReadRegisters(DriveCommand& command);
  void WriteRegister(DriveCommand& command);
  void ReadChallenge(DriveCommand& command);
  void WriteResponse(DriveCommand& command);
  void ReadSettingsBlock(DriveCommand& command);
  void WriteSettingsBlock(DriveCommand& command);

  [[nodiscard]] std::uint8_t ReadCapabilities() const;
  [[nodiscard]] std::uint8_t WriteCapabilities() const;
  [[nodiscard]] std::uint8_t RegisterValue(std::uint32_t address) const;
  [[nodiscard]] std::uint16_t HandshakeResult(std::span<const std::uint8_t> challenge) const;

  EmulatedDriveConfig config_;
  Clock& clock_;
  std::array<Slot, 256> table_;
  TrayState tray_;
  MediumState medium_;
  ReadinessState readiness_;
  VendorState vendor_;
  std::vector<ReceivedCommand> history_;
  std::vector<std::uint8_t> reply_;
  std::vector<std::function<void(EmulatedDrive&)>> resetHandlers_;
  bool restartPending_ = false;
  bool keepUnlockThroughRestart_ = false;
  std::size_t writtenFirst_ = 0;
  std::size_t writtenEnd_ = 0;
  std::size_t flashBytesPending_ = 0;  // written by the command in progress
  std::int64_t busyNs_ = 0;
};

}  // namespace zerdix::sim
