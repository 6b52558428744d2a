// SPDX-License-Identifier: MIT
#pragma once

// What the fault matrices share: the kinds of fault, where in a clean run's command sequence they
// go, the protocol cases they run, whether the flash holds the image, and how often a sanitizer
// build runs a combination.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/worker/ProtocolCases.h"
#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {

struct FaultKind {
  const char* name;
  FaultRule::Action action;
};

inline constexpr FaultKind kFaultKinds[] = {
    {"sense", FaultRule::Action::kSense},
    {"time-out", FaultRule::Action::kTimeout},
    {"transport error", FaultRule::Action::kTransportError},
    {"short reply", FaultRule::Action::kShortReply},
    {"long reply", FaultRule::Action::kLongReply},
    {"wrong bytes stored", FaultRule::Action::kWrongBytes},
    {"power loss", FaultRule::Action::kPowerLoss},
    {"restart", FaultRule::Action::kRestart},
};

// A command of the clean sequence, named the way a fault rule finds it: its opcode, byte 1 and
// which of the commands with both it is.
struct Position {
  std::uint8_t opcode;
  std::uint8_t subcode;
  int occurrence;
  std::uint32_t transferLength;
  bool dataIn;
};

// Where faults go: every command of a kind the sequence sends at most four times; of longer runs
// (segments, verify reads) the first two, the middle one and the last one. Every kind of command
// (opcode and byte 1) is hit, and so are its first and last.
inline std::vector<Position> Positions(const std::vector<sim::ReceivedCommand>& history) {
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<std::uint32_t>> kinds;
  for (const auto& command : history) {
    kinds[{command.cdb[0], command.cdb[1]}].push_back(
        command.direction == platform::kDataIn ? command.transferLength : 0);
  }
  std::vector<Position> positions;
  for (const auto& [key, lengths] : kinds) {
    const int count = static_cast<int>(lengths.size());
    std::set<int> chosen;
    if (count <= 4) {
      for (int i = 1; i <= count; ++i) chosen.insert(i);
    } else {
      for (const int i : {1, 2, count / 2, count}) chosen.insert(i);
    }
    for (const int i : chosen) {
      const std::uint32_t length = lengths[static_cast<std::size_t>(i - 1)];
      positions.push_back({key.first, key.second, i, length, length > 0});
    }
  }
  return positions;
}

// The rule for `kind` at `at`, once or from then on always.
inline FaultRule RuleAt(const Position& at, const FaultKind& kind, bool always) {
  FaultRule rule;
  rule.opcode = at.opcode;
  rule.subcode = at.subcode;
  rule.occurrence = at.occurrence;
  rule.always = always;
  rule.action = kind.action;
  // A short reply brings half of what was asked, the rest padded by the transport from its
  // bounce buffer; a long one is a reply of twice the length asked, cut to the host's buffer.
  rule.replyBytes = kind.action == FaultRule::Action::kLongReply ? at.transferLength * 2
                                                                 : at.transferLength / 2;
  rule.padFromLastDataOut = true;
  return rule;
}

// A fault kind that changes nothing on a command without data-in.
inline bool NeedsDataIn(const FaultKind& kind) {
  return kind.action == FaultRule::Action::kShortReply ||
         kind.action == FaultRule::Action::kLongReply;
}

// A kind of fault, once or from then on always.
struct Combination {
  const FaultKind* kind;
  bool always;
};

// The combinations that can change anything at `at` (every kind once and always, a short or long
// reply only where the command brings data in), starting with the one numbered `start`: a matrix
// that starts each position one further meets every kind of fault however few of a position's
// combinations it runs.
inline std::vector<Combination> Combinations(const Position& at, std::size_t start) {
  std::vector<Combination> all;
  for (const FaultKind& kind : kFaultKinds) {
    if (NeedsDataIn(kind) && !at.dataIn) continue;
    for (const bool always : {false, true}) all.push_back({&kind, always});
  }
  const auto first = all.begin() + static_cast<std::ptrdiff_t>(start % all.size());
  std::rotate(all.begin(), first, all.end());
  return all;
}

// The protocol cases, with W1 images cut to 256 KiB (the verify reads the whole image, 128 bytes a
// command) and a W1 drive that keeps ranges of its own.
inline std::vector<ProtocolCase> MatrixCases() {
  std::vector<ProtocolCase> cases;
  for (ProtocolCase c : ProtocolCases()) {
    if (c.kind == img::SyntheticKind::kW1) {
      // A 256 KiB flash, whose bank 0 is the one enciphered.
      c.sizeBytes = 0x40000;
      c.config = [config = c.config] {
        EmulatedDriveConfig cut = config();
        cut.extended.bankDivisor = 1;
        cut.flash.sizeBytes = 0x40000;
        return cut;
      };
    }
    cases.push_back(c);
  }
  ProtocolCase kept = cases.front();
  kept.name = "W1, plain, drive keeps two ranges";
  kept.config = [] {
    EmulatedDriveConfig config = ExtendedDrive();
    config.extended.ranges = {{1, 0x1000, 0x10FF}, {3, 0x20000, 0x2003F}};
    return config;
  };
  cases.push_back(kept);
  return cases;
}

// The flash holds the case's parts of `image`, byte for byte, except where the drive keeps its own
// bytes.
inline bool FlashRight(const ProtocolCase& c, const EmulatedDrive& drive,
                       const std::vector<std::uint8_t>& image) {
  const auto& flash = drive.flash;
  const auto& ranges = drive.config().extended.ranges;
  const auto kept = [&](std::size_t address) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const sim::RangeRecord& r) {
      return r.kind < 5 && !(r.kind == 0 && c.bootCode) && r.first <= address &&
             address <= r.last;
    });
  };
  constexpr std::size_t kBlock = 4096;
  for (const FlashPart& part : c.parts) {
    const std::size_t length = part.length != 0 ? part.length : image.size() - part.imageOffset;
    if (part.flashAddress + length > flash.size()) return false;
    // Block by block; only a block that differs is looked at byte by byte.
    for (std::size_t block = 0; block < length; block += kBlock) {
      const std::size_t end = std::min(length, block + kBlock);
      if (std::memcmp(&flash[part.flashAddress + block], &image[part.imageOffset + block],
                      end - block) == 0) {
        continue;
      }
      for (std::size_t i = block; i < end; ++i) {
        const std::size_t address = part.flashAddress + i;
        if (flash[address] != image[part.imageOffset + i] && !kept(address)) return false;
      }
    }
  }
  return true;
}

// One row of a matrix's table: how the runs of a protocol, a fault kind or the whole matrix ended.
struct Tally {
  int runs = 0;
  int successes = 0;
  int failures = 0;
  int falseSuccesses = 0;   // a success called verified, with the flash wrong
  int unverified = 0;       // successes called unverified
  int unverifiedWrong = 0;  // ... of them with the flash wrong
  int notApplicable = 0;
};

// Prints the table: a row per protocol, a row per fault kind, and the totals.
inline void PrintTallies(const std::map<std::string, Tally>& byProtocol,
                         const std::map<std::string, Tally>& byKind, const Tally& total) {
  const auto print = [](const std::string& name, const Tally& t) {
    std::printf("%-52s %6d %9d %8d %15d %10d %10d %6d\n", name.c_str(), t.runs, t.successes,
                t.failures, t.falseSuccesses, t.unverified, t.unverifiedWrong, t.notApplicable);
  };
  std::printf("%-52s %6s %9s %8s %15s %10s %10s %6s\n", "", "runs", "successes", "failures",
              "false successes", "unverified", "(of them", "n/a");
  std::printf("%-52s %6s %9s %8s %15s %10s %10s %6s\n", "", "", "", "", "", "successes",
              "wrong)", "");
  for (const auto& [name, t] : byProtocol) print(name, t);
  std::printf("\n");
  for (const auto& [name, t] : byKind) print(name, t);
  std::printf("\n");
  print("total", total);
}

// Under the sanitizers a run costs tens of times more, and what they look for (memory and thread
// errors) does not need every combination: there the worker matrix runs one combination in
// kStride (every fifth; every twentieth under ThreadSanitizer, the slowest), and the whole-run
// matrix visits one command position in kPositionStride (a third; a tenth under ThreadSanitizer).
// Under Wine a worker run costs about twenty times a native one and a whole run about four: the
// Windows build runs every tenth worker combination and visits every second position. The default
// build runs the worker matrix whole and visits every position, and its totals count.
#if defined(__SANITIZE_THREAD__)
#define ZERDIX_MATRIX_TSAN 1
#elif defined(__SANITIZE_ADDRESS__)
#define ZERDIX_MATRIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZERDIX_MATRIX_TSAN 1
#elif __has_feature(address_sanitizer)
#define ZERDIX_MATRIX_ASAN 1
#endif
#endif

#if defined(_WIN32)
inline constexpr int kStride = 10;
inline constexpr int kPositionStride = 2;
#elif defined(ZERDIX_MATRIX_TSAN)
inline constexpr int kStride = 20;
inline constexpr int kPositionStride = 10;
#elif defined(ZERDIX_MATRIX_ASAN)
inline constexpr int kStride = 5;
inline constexpr int kPositionStride = 3;
#else
inline constexpr int kStride = 1;
inline constexpr int kPositionStride = 1;
#endif

}  // namespace zerdix::app::testing
