// SPDX-License-Identifier: MIT
#include "sim/ReplayTarget.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

// Replays a recorded drive by answering each SCSI request from a list of recorded commands, taken
// in order. Execute checks the CDB, then Difference checks direction, transfer length and data
// out. The first mismatch is stored in divergence_, after which every call fails with
// kErrorIoDevice. A matching command advances next_, waits the recorded time and fills any data
// in. Failure and Answered read next_ and divergence_ under the same mutex, and CdbText renders
// CDBs for the messages.
std::string Number(std::uint32_t value) {
  return std::to_string(value);
}

// What differs between the recorded command and the one sent, or empty when they agree.
std::string Difference(const RecordedCommand& recorded, const ScsiRequest& request) {
  // Execute compares the CDBs first and reports them in full, so this returns empty to avoid a
  // second, vaguer message.
  if (recorded.cdb != request.cdb) return "";  // the CDBs themselves tell
  if (recorded.direction != request.direction) {
    return "direction " + Number(recorded.direction) + " recorded, " + Number(request.direction) +
           " sent";
  }
  if (recorded.transferLength != request.transferLength) {
    return "transfer length " + Number(recorded.transferLength) + " recorded, " +
           Number(request.transferLength) + " sent";
  }
  // Only data-out commands carry bytes to compare; the others agree once direction and length
  // match.
  if (request.direction != kDataOut) return "";
  // The bytes sent are the smaller of buffer and length: a 512-byte buffer with length 12 compares
  // 12 bytes.
  const std::size_t sent = std::min<std::size_t>(request.buffer.size(), request.transferLength);
  if (sent != recorded.dataOut.size()) {
    return Number(static_cast<std::uint32_t>(recorded.dataOut.size())) +
           " data-out bytes recorded, " + Number(static_cast<std::uint32_t>(sent)) + " sent";
  }
  // Random filler the host marked when it was recorded is the one thing allowed to differ.
  for (std::size_t i = 0; i < sent; ++i) {
    // A byte is filler only when its mask entry exists and is nonzero; bytes past a short mask are
    // still compared.
    const bool filler = i < recorded.dataOutFiller.size() && recorded.dataOutFiller[i] != 0;
    if (!filler && recorded.dataOut[i] != request.buffer[i]) {
      return "data out differs at byte " + Number(static_cast<std::uint32_t>(i));
    }
  }
  return "";
}

}  // namespace

std::string CdbText(const Cdb& cdb) {
  std::string text;
  for (const std::uint8_t byte : cdb) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

ReplayTarget::ReplayTarget(std::string root, std::vector<RecordedCommand> commands, Clock& clock)
    : root_(std::move(root)), commands_(std::move(commands)), clock_(clock) {}

ScsiOutcome ReplayTarget::Execute(const ScsiRequest& request) {
  std::unique_lock lock(mutex_);
  ScsiOutcome failed;
  failed.systemError = kErrorIoDevice;
  // Once diverged, no further command consumes the recording, so Failure keeps naming the first
  // difference.
  if (divergence_) return failed;
  const std::string where = "replay of " + root_ + ": command " + std::to_string(next_);
  if (next_ >= commands_.size()) {
    divergence_ = where + " is not in the recording (it holds " +
                  std::to_string(commands_.size()) + "): got CDB " + CdbText(request.cdb);
    return failed;
  }
  const RecordedCommand& recorded = commands_[next_];
  if (recorded.cdb != request.cdb) {
    divergence_ = where + " differs from the recording: expected CDB " + CdbText(recorded.cdb) +
                  ", got CDB " + CdbText(request.cdb);
    return failed;
  }
  if (const std::string difference = Difference(recorded, request); !difference.empty()) {
    divergence_ = where + " differs from the recording: CDB " + CdbText(request.cdb) + ", " +
                  difference;
    return failed;
  }
  // The lock is released before the recorded sleep so that Failure, Answered and other Execute
  // calls are not held for it.
  ++next_;
  lock.unlock();
  if (recorded.microseconds > 0) clock_.Sleep(std::chrono::microseconds(recorded.microseconds));
  const ScsiOutcome& outcome = recorded.outcome;
  if (request.direction == kDataIn && outcome.delivered) {
    const std::size_t room = std::min<std::size_t>(request.buffer.size(), request.transferLength);
    if (recorded.dataInDropped) {
      // Disc content was not recorded: zeros stand for it.
      std::fill_n(request.buffer.begin(), std::min<std::size_t>(room, outcome.bytesTransferred), 0);
    } else {
      std::copy_n(recorded.dataIn.begin(), std::min(room, recorded.dataIn.size()),
                  request.buffer.begin());
    }
  }
  return outcome;
}

std::optional<std::string> ReplayTarget::Failure(bool finished) const {
  std::lock_guard lock(mutex_);
  if (divergence_) return divergence_;
  // Leftover commands count only once the program says it is finished; before that they may still
  // arrive.
  if (finished && next_ < commands_.size()) {
    return "replay of " + root_ + ": the program sent " + std::to_string(next_) +
           " commands, the recording holds " + std::to_string(commands_.size()) +
           "; command " + std::to_string(next_) + " (CDB " + CdbText(commands_[next_].cdb) +
           ") never came";
  }
  return std::nullopt;
}

std::size_t ReplayTarget::Answered() const {
  std::lock_guard lock(mutex_);
  return next_;
}

}  // namespace zerdix::sim
