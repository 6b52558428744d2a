// SPDX-License-Identifier: MIT
#include "sim/FaultyTarget.h"

#include <algorithm>
#include <vector>

#include <chrono>

#include "sim/EmulatedDrive.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

constexpr std::uint8_t kErased = 0xFF;

}  // namespace

FaultyTarget::FaultyTarget(EmulatedDrive& drive, FaultPlan& plan, Clock& clock)
    : inner_(drive), plan_(plan), clock_(clock), drive_(&drive) {}

ScsiOutcome FaultyTarget::WrongBytes(const ScsiRequest& request, FaultRule& rule) {
  if (drive_ == nullptr) return inner_.Execute(request);
  // The bytes the host actually sends are the smaller of its buffer and the transfer length;
  // commands without data-out send none.
  const std::uint32_t sent =
      request.direction == kDataOut
          ? static_cast<std::uint32_t>(
                std::min<std::size_t>(request.buffer.size(), request.transferLength))
          : 0;
  if (sent > 0) {
    // The drive takes one byte wrong (the host's buffer stays as it was).
    std::vector<std::uint8_t> copy(request.buffer.begin(), request.buffer.begin() + sent);
    // The middle byte of a copy is flipped (byte 5 when 10 are sent), so the host's buffer is left
    // as it was.
    copy[sent / 2] ^= 0x5A;
    ScsiRequest inner = request;
    inner.buffer = copy;
    ++rule.applied;
    return inner_.Execute(inner);
  }
  // Drains any earlier written span, so the span taken after Execute covers only what this command
  // programmed.
  static_cast<void>(drive_->TakeWrittenSpan());
  ScsiOutcome outcome = inner_.Execute(request);
  const auto [first, end] = drive_->TakeWrittenSpan();
  if (first < end) {
    // The command programmed flash and reported GOOD; one of the bytes it programmed is wrong.
    drive_->flash[first + (end - first) / 2] ^= 0x5A;
    ++rule.applied;
  }
  return outcome;
}

ScsiOutcome FaultyTarget::PowerLoss(const ScsiRequest& request, FaultRule& rule) {
  ++rule.applied;
  ScsiOutcome outcome;
  outcome.delivered = false;
  outcome.timedOut = true;
  outcome.systemError = kErrorSemTimeout;
  if (drive_ == nullptr) return outcome;
  // The command got as far as the drive; whatever it programmed stops half-way.
  static_cast<void>(drive_->TakeWrittenSpan());
  // The command runs on a copy of the host's buffer, so nothing it returns reaches the host.
  std::vector<std::uint8_t> scratch(request.buffer.begin(), request.buffer.end());
  ScsiRequest inner = request;
  inner.buffer = scratch;
  static_cast<void>(inner_.Execute(inner));
  const auto [first, end] = drive_->TakeWrittenSpan();
  // From the midpoint on, the span reads erased: for [100, 110), bytes 100..104 keep the new data
  // and 105..109 become kErased.
  for (std::size_t at = first + (end - first) / 2; at < end; ++at) drive_->flash[at] = kErased;
  drive_->LosePower();
  // The host waits out its time limit for an answer that never comes.
  clock_.Sleep(std::chrono::seconds(request.timeoutSeconds));
  return outcome;
}

ScsiOutcome FaultyTarget::Execute(const ScsiRequest& request) {
  // Recorded before matching, so a faulted data-out still becomes the last data sent, which a
  // later short reply with padFromLastDataOut copies from.
  if (request.direction == kDataOut) {
    const auto sent = request.buffer.first(std::min<std::size_t>(request.buffer.size(),
                                                                 request.transferLength));
    lastDataOut_.assign(sent.begin(), sent.end());
  }
  FaultRule* rule = plan_.Match(request.cdb);
  if (rule == nullptr) return inner_.Execute(request);

  ScsiOutcome outcome;
  switch (rule->action) {
    case FaultRule::Action::kSense:
      ++rule->applied;
      outcome.delivered = true;
      outcome.scsiStatus = kStatusCheckCondition;
      outcome.sense = EncodeSense(rule->sense);
      return outcome;
    case FaultRule::Action::kTimeout: {
      // A time-out costs its time: the host waited for it.
      ++rule->applied;
      const std::int64_t delayMs =
          rule->delayMs.value_or(std::int64_t{request.timeoutSeconds} * 1000);
      clock_.Sleep(std::chrono::milliseconds(delayMs));
      outcome.delivered = false;
      outcome.timedOut = true;
      outcome.systemError = kErrorSemTimeout;
      return outcome;
    }
    case FaultRule::Action::kTransportError:
      ++rule->applied;
      outcome.delivered = false;
      outcome.systemError = rule->systemError;
      return outcome;
    case FaultRule::Action::kShortReply: {
      // A command without data-in runs normally; the rule counts as injected but not applied.
      if (request.direction != kDataIn || request.transferLength == 0) {
        return inner_.Execute(request);
      }
      // The drive writes into a zeroed scratch buffer so that only the first `moved` bytes reach
      // the host.
      std::vector<std::uint8_t> scratch(request.transferLength, 0);
      ScsiRequest inner = request;
      inner.buffer = scratch;
      outcome = inner_.Execute(inner);
      if (outcome.delivered && outcome.scsiStatus == kStatusGood) {
        const std::uint32_t moved = std::min(outcome.bytesTransferred, rule->replyBytes);
        std::copy_n(scratch.begin(), moved, request.buffer.begin());
        if (rule->padFromLastDataOut) {
          for (std::size_t i = moved; i < request.transferLength && i < lastDataOut_.size(); ++i) {
            request.buffer[i] = lastDataOut_[i];
          }
        }
        // Applied only when the cut moved fewer bytes than the drive sent.
        if (moved < outcome.bytesTransferred) ++rule->applied;
        outcome.bytesTransferred = moved;
      }
      return outcome;
    }
    case FaultRule::Action::kLongReply: {
      outcome = inner_.Execute(request);
      if (request.direction == kDataIn && outcome.delivered && outcome.scsiStatus == kStatusGood) {
        // CutLongReply sees only the part of the buffer that the transfer length covers.
        const auto buffer = request.buffer.first(
            std::min<std::size_t>(request.buffer.size(), request.transferLength));
        const std::uint32_t moved =
            EmulatedDrive::CutLongReply(buffer, outcome.bytesTransferred, rule->replyBytes);
        // Only a reply shorter than the buffer changes what the host sees.
        if (moved > outcome.bytesTransferred) ++rule->applied;
        outcome.bytesTransferred = moved;
      }
      return outcome;
    }
    case FaultRule::Action::kWrongBytes:
      return WrongBytes(request, *rule);
    case FaultRule::Action::kPowerLoss:
      return PowerLoss(request, *rule);
    case FaultRule::Action::kRestart:
      outcome = inner_.Execute(request);
      // The answer the host got stands, and the drive then loses power.
      if (drive_ != nullptr) {
        drive_->LosePower();
        ++rule->applied;
      }
      return outcome;
  }
  return outcome;
}

}  // namespace zerdix::sim
