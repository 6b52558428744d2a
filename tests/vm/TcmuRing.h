// SPDX-License-Identifier: MIT
#pragma once

// The user-space half of the kernel's TCMU backstore: the shared area's layout and the loop that
// answers the ring's commands with an emulated drive (tests/vm/TcmuDrive.cpp runs it on /dev/uioN;
// tests/vm/TcmuRingTest.cpp on a shared area built in memory).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/ScsiDevice.h"
#include "sim/EmulatedDrive.h"

namespace zerdix::tcmu_drive {

using namespace zerdix::platform;
using zerdix::sim::EmulatedDrive;

// The shared area's layout (include/uapi/linux/target_core_user.h, mailbox version 2). The C
// header does not compile as C++ (its helpers convert integers to an enum), and its structures are
// packed (the request inside is not), so the fields are read and written at their byte
// offsets here, as a C compiler lays the header out (checked with offsetof).
namespace tcmu {
inline constexpr std::uint16_t kMailboxVersion = 2;
inline constexpr std::uint16_t kCapReadLength = 1u << 1;  // TCMU_MAILBOX_FLAG_CAP_READ_LEN
inline constexpr std::uint16_t kCapTmr = 1u << 2;         // TCMU_MAILBOX_FLAG_CAP_TMR
// struct tcmu_mailbox
inline constexpr std::size_t kVersion = 0;     // u16
inline constexpr std::size_t kFlags = 2;       // u16
inline constexpr std::size_t kRingOffset = 4;  // u32 cmdr_off
inline constexpr std::size_t kRingSize = 8;    // u32 cmdr_size
inline constexpr std::size_t kHead = 12;       // u32 cmd_head, written by the kernel
inline constexpr std::size_t kTail = 64;       // u32 cmd_tail, on its own cache line
// struct tcmu_cmd_entry_hdr, at the start of every entry
inline constexpr std::size_t kLenOp = 0;   // u32: length (8-byte multiple) | opcode (low 3 bits)
inline constexpr std::size_t kCmdId = 4;   // u16
inline constexpr std::size_t kUflags = 7;  // u8
inline constexpr std::uint32_t kOpMask = 0x7;
inline constexpr std::uint32_t kOpCmd = 1;  // TCMU_OP_CMD (0 pads, 2 is a TMR notification)
inline constexpr std::uint32_t kOpTmr = 2;
inline constexpr std::uint8_t kUflagReadLength = 0x2;  // TCMU_UFLAG_READ_LEN
// the request of a command entry
inline constexpr std::size_t kIovCount = 8;   // u32
inline constexpr std::size_t kCdbOffset = 24;  // u64 (the request is not packed: 8-aligned)
inline constexpr std::size_t kIovs = 48;       // struct iovec[iov_cnt]: base (offset), length
inline constexpr std::size_t kIovBytes = 16;
// the response written over it
inline constexpr std::size_t kStatus = 8;       // u8
inline constexpr std::size_t kReadLength = 12;  // u32
inline constexpr std::size_t kSense = 16;       // 96 bytes
inline constexpr std::size_t kSenseBytes = 96;
// struct tcmu_tmr_entry
inline constexpr std::size_t kTmrType = 8;    // u8
inline constexpr std::size_t kTmrCount = 12;  // u32
inline constexpr std::size_t kTmrIds = 32;    // u16[cmd_cnt]
// TMR types that end a task: ABORT TASK, ABORT TASK SET, CLEAR TASK SET, LUN RESET, the target
// resets, and the reset a PERSISTENT RESERVE OUT causes.
inline bool EndsTasks(std::uint8_t type) {
  return type == 1 || type == 2 || type == 4 || type == 5 || type == 6 || type == 7 ||
         type == 128;
}

template <typename T>
T Get(const std::uint8_t* base, std::size_t offset) {
  T value;
  std::memcpy(&value, base + offset, sizeof(T));
  return value;
}
template <typename T>
void Put(std::uint8_t* base, std::size_t offset, T value) {
  std::memcpy(base + offset, &value, sizeof(T));
}
}  // namespace tcmu

// The CDB bytes the target core copies into the ring: the length SCSI gives the opcode's group
// (vendor groups 6 and 7 count as 10-byte commands).
inline std::size_t CommandSize(std::uint8_t opcode) {
  constexpr std::size_t kGroupSize[8] = {6, 10, 10, 12, 16, 12, 10, 10};
  return kGroupSize[(opcode >> 5) & 7];
}

// Answers the commands of the ring in the shared area `map` through `device`, a handle on
// `drive` (whose opcode table gives each command's data direction).
class RingHandler {
 public:
  RingHandler(std::uint8_t* map, std::size_t mapSize, ScsiDevice& device, EmulatedDrive& drive,
              bool trace)
      : map_(map), mapSize_(mapSize), device_(device), drive_(drive), trace_(trace) {
    tail_ = tcmu::Get<std::uint32_t>(map_, tcmu::kTail);
    scan_ = tail_;
  }

  // Works through every entry the kernel has put in the ring. True when something was completed
  // (the kernel must be told).
  bool Service() {
    auto* headField = reinterpret_cast<std::uint32_t*>(map_ + tcmu::kHead);
    const std::uint32_t head = __atomic_load_n(headField, __ATOMIC_ACQUIRE);
    const std::uint32_t ringSize = tcmu::Get<std::uint32_t>(map_, tcmu::kRingSize);
    while (scan_ != head) {
      std::uint8_t* entry = Ring() + scan_;
      const std::uint32_t lenOp = tcmu::Get<std::uint32_t>(entry, tcmu::kLenOp);
      const std::uint32_t op = lenOp & tcmu::kOpMask;
      if (op == tcmu::kOpCmd) {
        // The host only sends again once it has given up on a command left unanswered.
        if (held_) Release("the host has moved on");
        Handle(entry);
      } else if (op == tcmu::kOpTmr && held_ && Aborts(entry, held_->cmdId)) {
        Release("aborted by the kernel");
      }
      scan_ = (scan_ + (lenOp & ~tcmu::kOpMask)) % ringSize;
    }
    if (held_ && std::chrono::steady_clock::now() - held_->since > std::chrono::minutes(2)) {
      Release("held for two minutes");
    }
    // Everything before a held command is answered; the held one and what follows wait for it.
    const std::uint32_t newTail = held_ ? held_->offset : scan_;
    if (newTail == tail_) return false;
    tail_ = newTail;
    __atomic_store_n(reinterpret_cast<std::uint32_t*>(map_ + tcmu::kTail), tail_,
                     __ATOMIC_RELEASE);
    return true;
  }

  [[nodiscard]] int Answered() const { return answered_; }
  [[nodiscard]] int Unanswered() const { return unanswered_; }

 private:
  struct Held {
    std::uint32_t offset = 0;
    std::uint16_t cmdId = 0;
    std::chrono::steady_clock::time_point since;
  };

  std::uint8_t* Ring() { return map_ + tcmu::Get<std::uint32_t>(map_, tcmu::kRingOffset); }

  static bool Aborts(const std::uint8_t* tmr, std::uint16_t cmdId) {
    if (!tcmu::EndsTasks(tmr[tcmu::kTmrType])) return false;
    const auto count = tcmu::Get<std::uint32_t>(tmr, tcmu::kTmrCount);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (tcmu::Get<std::uint16_t>(tmr, tcmu::kTmrIds + 2 * i) == cmdId) return true;
    }
    return false;
  }

  // Answers the held command at last (its answer no longer reaches anyone: the kernel has given
  // up on it) with ABORTED COMMAND.
  void Release(const char* why) {
    Respond(Ring() + held_->offset, kStatusCheckCondition, {});
    std::uint8_t* sense = Ring() + held_->offset + tcmu::kSense;
    sense[0] = 0x70;
    sense[2] = 0x0B;
    sense[7] = 10;
    if (trace_) std::printf("TCMU-RELEASE id=%u %s\n", held_->cmdId, why);
    held_.reset();
  }

  static void Respond(std::uint8_t* entry, std::uint8_t status,
                      std::span<const std::uint8_t> sense) {
    entry[tcmu::kStatus] = status;
    std::memset(entry + tcmu::kSense, 0, tcmu::kSenseBytes);
    if (!sense.empty()) {
      std::memcpy(entry + tcmu::kSense, sense.data(), std::min(sense.size(), tcmu::kSenseBytes));
    }
  }

  void Handle(std::uint8_t* entry) {
    const auto cmdId = tcmu::Get<std::uint16_t>(entry, tcmu::kCmdId);
    ScsiRequest request;
    const std::uint8_t* cdb = map_ + tcmu::Get<std::uint64_t>(entry, tcmu::kCdbOffset);
    const std::size_t cdbBytes = std::min(CommandSize(cdb[0]), request.cdb.size());
    std::copy_n(cdb, cdbBytes, request.cdb.begin());

    // The data area, gathered from the entry's vectors (offsets into the shared area).
    struct Vector {
      std::size_t offset;
      std::size_t length;
    };
    std::vector<Vector> vectors;
    const auto count = tcmu::Get<std::uint32_t>(entry, tcmu::kIovCount);
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = tcmu::kIovs + i * tcmu::kIovBytes;
      const Vector v{tcmu::Get<std::uint64_t>(entry, at), tcmu::Get<std::uint64_t>(entry, at + 8)};
      if (v.offset + v.length > mapSize_) return;  // not from a sane kernel
      vectors.push_back(v);
      total += v.length;
    }
    std::vector<std::uint8_t> buffer(total, 0);
    std::size_t at = 0;
    for (const Vector& v : vectors) {
      std::memcpy(buffer.data() + at, map_ + v.offset, v.length);
      at += v.length;
    }
    request.direction = kDataNone;
    if (total > 0) {
      const auto phase = drive_.CommandDataPhase(request.cdb);
      request.direction = phase && phase->direction != kDataNone ? phase->direction : kDataIn;
      request.buffer = buffer;
      request.transferLength = static_cast<std::uint32_t>(total);
    }

    const ScsiOutcome outcome = device_.Execute(request);
    if (trace_) {
      std::printf("TCMU-CMD id=%u cdb=", cmdId);
      for (std::size_t i = 0; i < cdbBytes; ++i) std::printf("%02X", request.cdb[i]);
      std::printf(" dir=%u len=%zu status=%s", request.direction, total,
                  outcome.delivered ? (outcome.scsiStatus == kStatusGood ? "good" : "check")
                                    : "none");
      if (outcome.delivered && outcome.scsiStatus != kStatusGood) {
        const SenseTriple s = DecodeSense(outcome.sense);
        std::printf(" sense=%02X/%02X/%02X", s.key, s.asc, s.ascq);
      }
      if (request.direction == kDataIn) std::printf(" moved=%u", outcome.bytesTransferred);
      std::printf("\n");
      std::fflush(stdout);
    }
    if (!outcome.delivered) {
      // No answer: the command waits in the ring until the kernel gives up on it.
      ++unanswered_;
      held_ = Held{static_cast<std::uint32_t>(entry - Ring()), cmdId,
                   std::chrono::steady_clock::now()};
      return;
    }
    ++answered_;
    if (request.direction == kDataIn && outcome.scsiStatus == kStatusGood) {
      const std::size_t moved = std::min<std::size_t>(outcome.bytesTransferred, total);
      std::size_t done = 0;
      for (const Vector& v : vectors) {
        if (done >= moved) break;
        const std::size_t part = std::min(v.length, moved - done);
        std::memcpy(map_ + v.offset, buffer.data() + done, part);
        done += part;
      }
      const auto flags = tcmu::Get<std::uint16_t>(map_, tcmu::kFlags);
      if (moved < total && (flags & tcmu::kCapReadLength) != 0) {
        entry[tcmu::kUflags] = static_cast<std::uint8_t>(entry[tcmu::kUflags] |
                                                         tcmu::kUflagReadLength);
        tcmu::Put<std::uint32_t>(entry, tcmu::kReadLength, static_cast<std::uint32_t>(moved));
      }
    }
    Respond(entry, outcome.scsiStatus,
            outcome.scsiStatus == kStatusCheckCondition
                ? std::span<const std::uint8_t>(outcome.sense)
                : std::span<const std::uint8_t>());
  }

  std::uint8_t* map_;
  std::size_t mapSize_;
  ScsiDevice& device_;
  EmulatedDrive& drive_;
  bool trace_;
  std::uint32_t tail_ = 0;
  std::uint32_t scan_ = 0;
  std::optional<Held> held_;
  int answered_ = 0;
  int unanswered_ = 0;
};

}  // namespace zerdix::tcmu_drive
