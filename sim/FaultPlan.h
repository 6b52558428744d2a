// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ScsiDevice.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// One injected failure: which command it hits, when, and how it fails. It keeps count of the
// matching commands it saw and of the failures it injected, so a test can check it really fired.
struct FaultRule {
  enum class Action : std::uint8_t {
    kSense,           // CHECK CONDITION with `sense`; the drive never sees the command
    kTimeout,         // the command times out after `delayMs` (default: the request's time-out)
    kTransportError,  // the system call fails with `systemError`
    // The command runs on the drive, which answers GOOD but moves only `replyBytes` of its data-in
    // reply; the rest of the host's buffer keeps what it held.
    kShortReply,
    // The command runs and the drive answers GOOD, but what it stores is wrong: one byte of the
    // data it receives (data-out commands), or one byte of the flash the command programs.
    kWrongBytes,
    // The drive loses power while it works on the command: flash the command was programming is
    // left half-written (the first half of the changed bytes new, the rest erased), the host gets
    // no answer (a time-out), and the drive comes back as after a power-on.
    kPowerLoss,
    // The drive answers the command, then restarts by itself (power-on reset, becoming ready).
    kRestart,
    // The drive ignores the allocation length and sends `replyBytes` of data in (its reply, then
    // more); the transport keeps what fits the host's buffer and reports that many bytes moved.
    kLongReply,
  };

  std::uint8_t opcode = 0;
  std::optional<std::uint8_t> subcode;  // CDB byte 1, for vendor opcodes
  int occurrence = 1;                   // the first matching command (1-based) that fails
  bool always = false;                  // fail every matching command from then on, not just once
  Action action = Action::kSense;
  SenseTriple sense{0x04, 0x44, 0x00};  // hardware error, internal target failure
  std::optional<std::int64_t> delayMs;
  std::uint32_t systemError = kErrorIoDevice;
  std::uint32_t replyBytes = 0;  // kShortReply, kLongReply
  // kShortReply: the transport fills the rest of the host's buffer from its own bounce buffer,
  // which still holds the last data sent out, instead of leaving the buffer as it was.
  bool padFromLastDataOut = false;

  int seen = 0;
  int injected = 0;
  // Failures that changed what happened: a short reply on a command without data-in, or wrong
  // bytes on a command that neither sends data nor programs flash, fire but change nothing.
  int applied = 0;
};

// The faults of one drive, in the order they are tried.
class FaultPlan {
 public:
  FaultPlan() = default;
  explicit FaultPlan(std::vector<FaultRule> rules) : rules_(std::move(rules)) {}

  // Counts the command against every rule it matches and returns the first rule that fires for
  // it, or null.
  [[nodiscard]] FaultRule* Match(const Cdb& cdb);
  void Add(FaultRule rule) { rules_.push_back(rule); }

  [[nodiscard]] const std::vector<FaultRule>& rules() const { return rules_; }
  // Failures injected by all rules together.
  [[nodiscard]] int Injected() const;
  // Failures that changed what happened (see FaultRule::applied).
  [[nodiscard]] int Applied() const;

 private:
  std::vector<FaultRule> rules_;
};

}  // namespace zerdix::sim
