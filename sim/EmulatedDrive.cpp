// SPDX-License-Identifier: MIT
#include "sim/EmulatedDrive.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "services/CRijndael.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

// Fills every byte of the span: text longer than the span is cut off, and shorter text is padded
// with `pad`. For example, "AB" in a 4-byte span with a blank pad gives 'A', 'B', ' ', ' '.
void PutText(std::span<std::uint8_t> bytes, const std::string& text, std::uint8_t pad) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
  }
}

}  // namespace

// Reads `width` bytes of the CDB starting at `offset` as one big-endian number, using the same
// reader that ExpectedLength uses for length fields.
std::uint32_t DriveCommand::Field(std::size_t offset, std::size_t width) const {
  return ReadBe(cdb_, offset, width);
}

// Rebuilds the opcode's list with the new spec at the front and the older specs after it in their
// old order. Lookup returns the first spec that matches, so a later registration overrides an
// earlier one for every CDB that both would accept.
void EmulatedDrive::AddCommand(std::uint8_t opcode, CommandSpec commandSpec) {
  // The newest entry is tried first.
  auto& entries = table_[opcode].entries;
  std::vector<CommandSpec> ordered;
  ordered.reserve(entries.size() + 1);
  ordered.push_back(std::move(commandSpec));
  std::move(entries.begin(), entries.end(), std::back_inserter(ordered));
  entries = std::move(ordered);
}

void EmulatedDrive::AddResetHandler(std::function<void(EmulatedDrive&)> handler) {
  resetHandlers_.push_back(std::move(handler));
}

// The reset handlers run before the fields below are set. A handler therefore cannot keep the
// vendor unlock, the prevent flags or the readiness state through a reset, because the lines that
// follow overwrite them.
void EmulatedDrive::Reset() {
  for (const auto& handler : resetHandlers_) handler(*this);
  vendor_.unlocked = false;
  vendor_.settingsWriteOpen = false;
  vendor_.expectedResponse.reset();
  // A power-on clears both kinds of prevent (MMC-5 6.13).
  tray_.prevent = false;
  tray_.persistentPrevent = false;
  readiness_.unitAttention = config_.readiness.unitAttentionAtReset;
  readiness_.spinning = true;
  readiness_.blankInquiriesLeft = config_.identity.blankInquiries;
  StartNotReady(config_.readiness.notReadyPolls, config_.readiness.notReadyMs);
  // The standard inquiry record is copied into memory only when the scenario supplied no memory
  // contents, so explicit contents are never overwritten by a reset.
  if (config_.memory.contents.empty()) PlaceInquiryRecord();
}

// Keeps one span [writtenFirst_, writtenEnd_) that covers every write since the last
// TakeWrittenSpan. It also adds each length to the byte count that TakeTime charges. For example,
// 16 bytes at 0x100 and then 16 at 0x80 give the span [0x80, 0x110) and 32 pending bytes.
void EmulatedDrive::NoteFlashWrite(std::size_t address, std::size_t length) {
  if (length == 0) return;
  flashBytesPending_ += length;
  // Equal ends mean no span has been recorded yet; TakeWrittenSpan sets both to zero for this
  // reason.
  if (writtenFirst_ == writtenEnd_) {
    writtenFirst_ = address;
    writtenEnd_ = address + length;
    return;
  }
  writtenFirst_ = std::min(writtenFirst_, address);
  writtenEnd_ = std::max(writtenEnd_, address + length);
}

// Returns the covered span with its end clipped to the flash size, and starts a new empty span.
// When nothing was written since the last call, it returns {0, 0}.
std::pair<std::size_t, std::size_t> EmulatedDrive::TakeWrittenSpan() {
  const std::pair<std::size_t, std::size_t> span{writtenFirst_,
                                                 std::min(writtenEnd_, flash.size())};
  writtenFirst_ = writtenEnd_ = 0;
  return span;
}

// Unlike Restart, this does not count a self-restart. It still forces a unit attention and uses
// the longer of the power-on and restart not-ready times.
void EmulatedDrive::LosePower() {
  Reset();
  readiness_.unitAttention = true;
  StartNotReady(config_.readiness.notReadyPolls,
                std::max(config_.readiness.notReadyMs, config_.readiness.restartNotReadyMs));
}

void EmulatedDrive::Restart() {
  Reset();
  // Whatever the power-on settings say, a drive that dropped off the bus comes back with a power-on
  // reset to report (SPC-4 6.4) and needs its time to load the new firmware.
  readiness_.unitAttention = true;
  StartNotReady(config_.readiness.notReadyPolls,
                std::max(config_.readiness.notReadyMs, config_.readiness.restartNotReadyMs));
  ++readiness_.selfRestarts;
}

// A disc can only be taken out of an open tray that holds an unlocked disc. InsertDisc, by
// contrast, queues no event.
bool EmulatedDrive::RemoveDisc() {
  if (!tray_.open || !medium_.present || medium_.locked) return false;
  medium_.present = false;
  medium_.pendingEvent = 3;  // MediaRemoval
  return true;
}

bool EmulatedDrive::InsertDisc() {
  if (!tray_.open || medium_.present) return false;
  medium_.present = true;
  return true;
}

// Negative poll counts are treated as zero, and a time of zero or less sets no deadline. For
// example, 250 ms gives readyAtNs = now + 250,000,000. GateSense keeps the drive not ready while
// either polls remain or the deadline has not passed.
void EmulatedDrive::StartNotReady(int polls, std::int64_t ms) {
  readiness_.notReadyPollsLeft = std::max(polls, 0);
  readiness_.readyAtNs = ms > 0 ? NowNs() + ms * 1'000'000 : 0;
}

// The text fields are padded with blanks, while the tail is padded with zero bytes.
data::reply::InquiryData EmulatedDrive::InquiryFields() const {
  data::reply::InquiryData data;  // CD/DVD, removable, no version claimed, format 0x32
  const auto& id = config_.identity;
  PutText(data.vendor, id.vendor, ' ');
  PutText(data.product, id.product, ' ');
  PutText(data.revision, id.revision, ' ');
  PutText(data.vendorSpecific, id.vendorSpecific, ' ');
  PutText(data.tail, id.inquiryTail, 0);
  return data;
}

std::vector<std::uint8_t> EmulatedDrive::StandardInquiry() const {
  const auto bytes = data::reply::EncodeInquiry(InquiryFields());
  return {bytes.begin(), bytes.end()};
}

// The first four bytes are the revision text, padded with blanks or cut to four characters. The
// key tail is copied after them, starting at byte 4.
std::array<std::uint8_t, 16> EmulatedDrive::Key() const {
  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, 4> revision{};
  PutText(revision, config_.identity.revision, ' ');
  std::copy(revision.begin(), revision.end(), key.begin());
  std::copy(config_.extended.keyTail.begin(), config_.extended.keyTail.end(), key.begin() + 4);
  return key;
}

// The product text, blank-padded or cut to 16 bytes, serves as the IV.
std::array<std::uint8_t, 16> EmulatedDrive::Iv() const {
  std::array<std::uint8_t, 16> iv{};
  PutText(iv, config_.identity.product, ' ');
  return iv;
}

// The low nibble of the mode byte selects the case. Mode 1 always enciphers, modes 2 and above
// encipher only when bit 0x80 is set, and mode 0 never does. For example, 0x82 enciphers and 0x02
// does not.
bool EmulatedDrive::Enciphered() const {
  if (!config_.extended.present) return false;
  const std::uint8_t mode = config_.extended.modeByte & 0x0F;
  return mode == 1 || (mode >= 2 && (config_.extended.modeByte & 0x80) != 0);
}

std::vector<std::uint8_t> EmulatedDrive::ExtendedIdentification() const {
  namespace ext = data::reply::extended;
  const auto& config = config_.extended;
  data::reply::ExtendedIdentification data;
  data.inquiry = InquiryFields();
  PutText(data.signature, config.signature, ' ');
  // Without an explicit count, the count is derived from the number of range records.
  data.count = config.count.value_or(ext::CountThroughKey(config.ranges.size()));
  data.chipId = config.chipId;
  data.bankDivisor = config.bankDivisor;
  data.downloadFlags = config.downloadFlags;
  data.mode = config.modeByte;
  for (const RangeRecord& record : config.ranges) {
    data.ranges.push_back({record.kind, record.first, record.last});
  }
  data.key = Key();
  const auto bytes = data::reply::EncodeExtendedIdentification(data);
  return {bytes.begin(), bytes.end()};
}

// Copies as much of the record as fits after the offset. An offset at or past the end of memory
// leaves memory untouched.
void EmulatedDrive::PlaceInquiryRecord() {
  const std::vector<std::uint8_t> record = StandardInquiry();
  const std::size_t offset = config_.memory.inquiryRecordOffset;
  if (offset >= memory.size()) return;
  std::copy_n(record.begin(), std::min(record.size(), memory.size() - offset),
              memory.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Each call derives the key and IV again and starts CBC from that IV, so every unit is enciphered
// on its own. The result goes through a separate buffer and is then copied back over the unit.
void EmulatedDrive::EncipherUnit(std::span<std::uint8_t> unit) const {
  if (!Enciphered() || unit.empty()) return;
  const auto key = Key();
  const auto iv = Iv();
  services::CRijndael cipher;
  cipher.SetKey(key.data(), iv.data(), 16, 16);
  std::vector<std::uint8_t> out(unit.size());
  cipher.Encipher(unit.data(), out.data(), unit.size(), services::CRijndael::kCbc);
  std::copy(out.begin(), out.end(), unit.begin());
}

// Only the specs under the CDB's opcode are searched. A spec matches when every one of its byte
// tests lies inside the CDB and equals the CDB's byte there; a spec with no tests matches any CDB
// with that opcode.
const CommandSpec* EmulatedDrive::Lookup(const Cdb& cdb) const {
  for (const CommandSpec& commandSpec : table_[cdb[0]].entries) {
    const bool matches =
        std::all_of(commandSpec.match.begin(), commandSpec.match.end(),
                    [&](ByteMatch m) { return m.offset < cdb.size() && cdb[m.offset] == m.value; });
    if (matches) return &commandSpec;
  }
  return nullptr;
}

// Returns no value for an unknown command, and an empty phase for a command that has no data phase
// or whose length comes out as zero.
std::optional<EmulatedDrive::DataPhase> EmulatedDrive::CommandDataPhase(const Cdb& cdb) const {
  const CommandSpec* commandSpec = Lookup(cdb);
  if (commandSpec == nullptr) return std::nullopt;
  const std::uint32_t length = ExpectedLength(*commandSpec, cdb);
  if (commandSpec->direction == kDataNone || length == 0) return DataPhase{};
  return DataPhase{commandSpec->direction, length};
}

// For a field rule, the length is read big-endian from the CDB. For example, offset 7, width 2 and
// the bytes 00 24 give 36.
std::uint32_t EmulatedDrive::ExpectedLength(const CommandSpec& commandSpec, const Cdb& cdb) {
  switch (commandSpec.length.kind) {
    case LengthRule::Kind::kNone:
      return 0;
    case LengthRule::Kind::kFixed:
      return commandSpec.length.fixed;
    case LengthRule::Kind::kField:
      return ReadBe(cdb, commandSpec.length.offset, commandSpec.length.width);
  }
  return 0;
}

bool EmulatedDrive::PhaseFits(const CommandSpec& commandSpec, const ScsiRequest& request,
                              std::uint32_t expected) {
  // The buffer size matters only when there is a data phase.
  const bool bufferHolds = request.buffer.size() >= request.transferLength;
  if (commandSpec.direction == kDataNone || expected == 0) {
    // No data phase. A host buffer for data in is harmless (the drive sends nothing); one for
    // data out would leave the host waiting to send.
    return request.direction != kDataOut || request.transferLength == 0;
  }
  // A data phase: the host must move exactly what the CDB announces, the same way.
  return request.direction == commandSpec.direction && request.transferLength == expected &&
         bufferHolds;
}

// A command waits for readiness when it is flagged as needing it, or when every command is gated
// and its opcode is not exempt. Each gated call uses up one remaining poll. With two polls and no
// deadline, the first two gated commands get "becoming ready" and the third goes on. The medium
// check is reached only after readiness passes.
SenseTriple EmulatedDrive::GateSense(const CommandSpec& commandSpec, std::uint8_t opcode) {
  const auto& exempt = config_.readiness.readyExempt;
  const bool waits = (commandSpec.flags & kNeedsReady) != 0 ||
                     (config_.readiness.gateEveryCommand &&
                      std::find(exempt.begin(), exempt.end(), opcode) == exempt.end());
  if (waits) {
    const bool pollsLeft = readiness_.notReadyPollsLeft > 0;
    const bool timeLeft = NowNs() < readiness_.readyAtNs;
    if (pollsLeft) --readiness_.notReadyPollsLeft;
    if (pollsLeft || timeLeft) return sense::kBecomingReady;
  }
  if ((commandSpec.flags & kNeedsMedium) != 0) {
    if (tray_.open) return sense::kNoMediumTrayOpen;
    if (!medium_.present) return sense::kNoMediumTrayClosed;
  }
  return sense::kNone;
}

// The checks run in a fixed order: unknown opcode, vendor lock, phase agreement, unit attention,
// readiness and medium, reserved CDB bits, and then the handler. Each failing check ends the
// command with its own error.
ScsiOutcome EmulatedDrive::Execute(const ScsiRequest& request) {
  const Cdb& cdb = request.cdb;
  const CommandSpec* commandSpec = Lookup(cdb);
  if (commandSpec == nullptr) return Finish(request, sense::kInvalidOpcode, 0);
  // A locked drive pretends not to know its vendor commands.
  if ((commandSpec->flags & kVendor) != 0 && (commandSpec->flags & kUnlockCommand) == 0 &&
      config_.vendor.requireUnlock && !vendor_.unlocked) {
    return Finish(request, sense::kInvalidOpcode, 0);
  }
  const std::uint32_t expected = ExpectedLength(*commandSpec, cdb);
  if (!PhaseFits(*commandSpec, request, expected)) {
    // The host and the drive disagree about the data phase: the transfer breaks off on the bus
    // and the host adapter reports an I/O error, not a status.
    history_.push_back({cdb, request.direction, request.transferLength, true, {}, NowNs()});
    ScsiOutcome outcome;
    outcome.delivered = false;
    outcome.systemError = kErrorIoDevice;
    return outcome;
  }
  // The unit attention is reported once and then cleared, so the next command goes on. Commands
  // flagged to allow it pass without clearing it.
  if (readiness_.unitAttention && (commandSpec->flags & kAllowUnitAttention) == 0) {
    readiness_.unitAttention = false;
    return Finish(request, sense::kPowerOnReset, 0);
  }
  if (const SenseTriple gate = GateSense(*commandSpec, cdb[0]); gate != sense::kNone) {
    return Finish(request, gate, 0);
  }
  // Bit i of the reserved mask stands for CDB byte i. For example, mask 0x0002 requires byte 1 to
  // be zero.
  for (std::size_t i = 0; i < cdb.size(); ++i) {
    if ((commandSpec->reservedMask & (1u << i)) != 0 && cdb[i] != 0) {
      return Finish(request, sense::kInvalidField, 0);
    }
  }

  reply_.clear();
  std::span<const std::uint8_t> dataOut;
  // PhaseFits has already made sure the buffer holds the transfer length, which equals `expected`,
  // so taking this many bytes stays in bounds.
  if (commandSpec->direction == kDataOut && expected > 0) dataOut = request.buffer.first(expected);
  DriveCommand command(cdb, dataOut, expected, reply_);
  commandSpec->handler(*this, command);
  ScsiOutcome outcome;
  if (command.Failure()) {
    outcome = Finish(request, *command.Failure(), 0);
  } else {
    std::uint32_t bytes = 0;
    if (commandSpec->direction == kDataIn && expected > 0) {
      // A reply longer than the allocation length is cut to it, and a shorter one moves fewer
      // bytes.
      bytes = static_cast<std::uint32_t>(std::min<std::size_t>(reply_.size(), expected));
      std::copy_n(reply_.begin(), bytes, request.buffer.begin());
      if (config_.replies.longReplyBytes > 0) {
        // The reply runs on past the allocation length; the host's buffer ends at it.
        const std::uint64_t sent = std::uint64_t{std::max<std::uint32_t>(bytes, expected)} +
                                   config_.replies.longReplyBytes;
        bytes = CutLongReply(request.buffer.first(std::min<std::size_t>(
                                 request.buffer.size(), request.transferLength)),
                             bytes, sent);
      }
    } else if (commandSpec->direction == kDataOut) {
      // For a data-out command, the whole announced length counts as moved, whatever the handler
      // read.
      bytes = expected;
    }
    outcome = Finish(request, sense::kNone, bytes);
  }
  // The command that completed a download is still answered; then the drive drops off.
  if (restartPending_) {
    restartPending_ = false;
    const bool keepUnlock = keepUnlockThroughRestart_;
    keepUnlockThroughRestart_ = false;
    Restart();
    if (keepUnlock) vendor_.unlocked = true;
  }
  return outcome;
}

// Bytes past the moved part are filled by repeating the moved bytes in a cycle, or with one fixed
// byte when nothing was moved. The result is the larger of the moved and kept counts.
std::uint32_t EmulatedDrive::CutLongReply(std::span<std::uint8_t> buffer, std::uint32_t moved,
                                          std::uint64_t sent) {
  const auto kept = static_cast<std::uint32_t>(std::min<std::uint64_t>(sent, buffer.size()));
  for (std::uint32_t i = moved; i < kept; ++i) {
    buffer[i] = moved > 0 ? buffer[i % moved] : std::uint8_t{0xA5};
  }
  return std::max(moved, kept);
}

namespace {
constexpr std::uint8_t kInquiryOpcode = 0x12;
}  // namespace

// The pending flash bytes are taken even when no timing is configured, so they never carry over
// into a later command. For example, commandUs 100 with 50 µs per KiB over 2048 bytes gives 200
// µs. Adding 32768 flash bytes at 10 ms per 64 KiB adds 5000 µs more.
void EmulatedDrive::TakeTime(const ScsiRequest& request, std::uint32_t bytes) {
  const std::size_t flashBytes = std::exchange(flashBytesPending_, 0);
  const DriveTimingConfig& timing = config_.timing;
  if (timing.Zero()) return;
  // In double: a scenario's figures may be as large as a day, and products of them overflow.
  double us = static_cast<double>(request.cdb[0] == kInquiryOpcode ? timing.inquiryUs
                                                                   : timing.commandUs);
  const std::int64_t perKiB =
      request.direction == kDataIn ? timing.dataInUsPerKiB
                                   : (request.direction == kDataOut ? timing.dataOutUsPerKiB : 0);
  us += static_cast<double>(perKiB) * static_cast<double>(bytes) / 1024.0;
  us += static_cast<double>(timing.flashMsPer64KiB) * 1000.0 * static_cast<double>(flashBytes) /
        65536.0;
  // Fractions of a nanosecond are truncated.
  const auto ns = static_cast<std::int64_t>(us * 1000.0);
  busyNs_ += ns;
  // The simulated clock always advances; the real clock sleeps as well only when the scenario asks
  // for real time.
  clock_.Sleep(std::chrono::nanoseconds(ns));
  if (timing.realTime && ns > 0) RealClock().Sleep(std::chrono::nanoseconds(ns));
}

// A failed command reports zero bytes and its encoded sense. The history entry, with its
// timestamp, is written before TakeTime, so the time it records is the time before the command's
// delay.
ScsiOutcome EmulatedDrive::Finish(const ScsiRequest& request, SenseTriple senseData,
                                  std::uint32_t bytes) {
  ScsiOutcome outcome;
  outcome.delivered = true;
  if (senseData == sense::kNone) {
    outcome.scsiStatus = kStatusGood;
    outcome.bytesTransferred = bytes;
  } else {
    outcome.scsiStatus = kStatusCheckCondition;
    outcome.bytesTransferred = 0;
    outcome.sense = EncodeSense(senseData);
  }
  history_.push_back(
      {request.cdb, request.direction, request.transferLength, false, senseData, NowNs()});
  TakeTime(request, outcome.bytesTransferred);
  return outcome;
}

}  // namespace zerdix::sim
