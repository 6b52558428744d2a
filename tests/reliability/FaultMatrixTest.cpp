// SPDX-License-Identifier: MIT
// The fault matrix: for every download protocol the flash worker can choose, each kind of fault is
// injected at each command of the worker's sequence (identification, download, restart wait,
// revision recheck, verify), once and from then on always. Its rule: the worker reports success
// only when the flash holds the image (outside the ranges the drive keeps for itself); every other
// outcome is a reported failure. The platform and W1 protocols run a second time with the verify
// off, as their packages often ask: then a success may come with a wrong flash, but it is never
// reported as verified. Runs, successes, failures, false successes (a success reported as verified
// with a wrong flash) and unverified successes are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/worker/ProtocolCases.h"
#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {
namespace {

using Action = FaultRule::Action;

struct FaultKind {
  const char* name;
  Action action;
};

constexpr FaultKind kFaultKinds[] = {
    {"sense", Action::kSense},
    {"time-out", Action::kTimeout},
    {"transport error", Action::kTransportError},
    {"short reply", Action::kShortReply},
    {"wrong bytes stored", Action::kWrongBytes},
    {"power loss", Action::kPowerLoss},
    {"restart", Action::kRestart},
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

// The protocol cases of the worker, with W1 images cut to 256 KiB (the verify reads the whole
// image, 128 bytes a command) and a W1 drive that keeps ranges of its own.
std::vector<ProtocolCase> MatrixCases() {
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

// The flash holds the case's parts, byte for byte, except where the drive keeps its own bytes.
bool FlashRight(const ProtocolCase& c, const WorkerDrive& d) {
  const auto& flash = d.drive->flash;
  const auto& ranges = d.drive->config().extended.ranges;
  const auto kept = [&](std::size_t address) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const sim::RangeRecord& r) {
      return r.kind < 5 && !(r.kind == 0 && c.bootCode) && r.first <= address &&
             address <= r.last;
    });
  };
  for (const FlashPart& part : c.parts) {
    const std::size_t length =
        part.length != 0 ? part.length : d.original.size() - part.imageOffset;
    if (part.flashAddress + length > flash.size()) return false;
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t address = part.flashAddress + i;
      if (flash[address] != d.original[part.imageOffset + i] && !kept(address)) return false;
    }
  }
  return true;
}

struct Outcome {
  bool applied = false;
  int result = -1;
  bool flashRight = false;
  bool unverified = false;
};

Outcome RunOnce(const ProtocolCase& c, bool verify, const std::vector<std::uint8_t>& image,
                std::vector<FaultRule> faults, std::vector<sim::ReceivedCommand>* history = nullptr) {
  WorkerBench bench;
  WorkerDrive& d = bench.Add(c.config(), image, std::move(faults));
  d.record.narvImage = c.narvImage;
  d.record.updateBootFirmware = c.bootCode;
  // With the verify on, it reads each part of the image where it must lie, for every protocol.
  d.record.verifyAfterFlash = verify;
  Outcome outcome;
  outcome.result = bench.Run();
  outcome.applied = bench.passThrough.Faults(0).Applied() > 0;
  outcome.flashRight = FlashRight(c, d);
  outcome.unverified = d.device->WorkerResult().Unverified();
  if (history != nullptr) *history = d.drive->history();
  return outcome;
}

// Where faults go: every command of a kind the sequence sends at most four times; of longer runs
// (segments, verify reads) the first two, the middle one and the last one.
std::vector<Position> Positions(const std::vector<sim::ReceivedCommand>& history) {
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

// Under the sanitizers a run costs tens of times more, and what they look for (memory and thread
// errors) does not need every combination: there the matrix runs every fifth one (every twentieth
// under ThreadSanitizer, the slowest). The default build runs them all, and its totals count.
#if defined(__SANITIZE_THREAD__)
constexpr int kStride = 20;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 5;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kStride = 20;
#elif __has_feature(address_sanitizer)
constexpr int kStride = 5;
#else
constexpr int kStride = 1;
#endif
#else
constexpr int kStride = 1;
#endif

struct Tally {
  int runs = 0;
  int successes = 0;
  int failures = 0;
  int falseSuccesses = 0;   // reported as verified, the flash wrong
  int unverified = 0;       // successes reported as unverified
  int unverifiedWrong = 0;  // ... of them with the flash wrong
  int notApplicable = 0;
};

// The protocols whose packages may turn the verify off: the platform ones and W1.
bool AlsoWithoutVerify(const ProtocolCase& c) {
  switch (c.kind) {
    case img::SyntheticKind::kO1Main:
    case img::SyntheticKind::kO1Full:
    case img::SyntheticKind::kR1Main:
    case img::SyntheticKind::kR1Full:
    case img::SyntheticKind::kW1:
      return true;
    default:
      return false;
  }
}

TEST(FaultMatrix, NoFaultAtAnyCommandOfAnyProtocolEndsInAFalseSuccess) {
  std::map<std::string, Tally> byKind;
  std::map<std::string, Tally> byProtocol;
  Tally total;
  std::vector<std::string> falseSuccesses;
  int combination = 0;
  std::vector<std::pair<ProtocolCase, bool>> runs;
  for (const ProtocolCase& c : MatrixCases()) runs.emplace_back(c, true);
  for (const ProtocolCase& c : MatrixCases()) {
    if (AlsoWithoutVerify(c)) runs.emplace_back(c, false);
  }
  for (const auto& [c, verify] : runs) {
    const std::string name = std::string(c.name) + (verify ? "" : ", verify off");
    const std::vector<std::uint8_t> image = MakeImage(c.kind, c.sizeBytes);
    std::vector<sim::ReceivedCommand> clean;
    const Outcome cleanRun = RunOnce(c, verify, image, {}, &clean);
    ASSERT_EQ(cleanRun.result, kFlashSucceeded) << name;
    ASSERT_TRUE(cleanRun.flashRight) << name;
    ASSERT_EQ(cleanRun.unverified, !verify) << name;
    for (const Position& at : Positions(clean)) {
      for (const FaultKind& kind : kFaultKinds) {
        for (const bool always : {false, true}) {
          if (combination++ % kStride != 0) continue;
          if (kind.action == Action::kShortReply && !at.dataIn) {
            ++byKind[kind.name].notApplicable, ++byProtocol[name].notApplicable;
            ++total.notApplicable;
            continue;
          }
          FaultRule rule;
          rule.opcode = at.opcode;
          rule.subcode = at.subcode;
          rule.occurrence = at.occurrence;
          rule.always = always;
          rule.action = kind.action;
          rule.replyBytes = at.transferLength / 2;
          rule.padFromLastDataOut = true;
          const Outcome outcome = RunOnce(c, verify, image, {rule});
          Tally& k = byKind[kind.name];
          Tally& p = byProtocol[name];
          if (!outcome.applied) {
            ++k.notApplicable, ++p.notApplicable, ++total.notApplicable;
            continue;
          }
          ++k.runs, ++p.runs, ++total.runs;
          if (outcome.result == kFlashSucceeded) {
            ++k.successes, ++p.successes, ++total.successes;
            // Without the read-back every success is unverified; with it, none is.
            EXPECT_EQ(outcome.unverified, !verify) << name;
            if (outcome.unverified) {
              ++k.unverified, ++p.unverified, ++total.unverified;
              if (!outcome.flashRight) {
                ++k.unverifiedWrong, ++p.unverifiedWrong, ++total.unverifiedWrong;
              }
            } else if (!outcome.flashRight) {
              ++k.falseSuccesses, ++p.falseSuccesses, ++total.falseSuccesses;
              char line[160];
              std::snprintf(line, sizeof line, "%s: %s %s at %02X/%02X #%d", name.c_str(), kind.name,
                            always ? "always" : "once", at.opcode, at.subcode, at.occurrence);
              falseSuccesses.emplace_back(line);
            }
          } else {
            ++k.failures, ++p.failures, ++total.failures;
            // A failure is reported with one of the worker's failure codes.
            EXPECT_TRUE(outcome.result == kFlashFailed || outcome.result == kVerifyMismatch)
                << c.name << ": result " << outcome.result;
          }
        }
      }
    }
  }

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
  if (kStride > 1) std::printf("(a sanitizer build: every %dth combination run)\n", kStride);
  for (const std::string& line : falseSuccesses) std::printf("FALSE SUCCESS %s\n", line.c_str());

  EXPECT_EQ(total.falseSuccesses, 0);
  // The verify-off runs do meet drives that stored a wrong byte and answered GOOD: those are the
  // successes only the word "unverified" keeps from being false.
  EXPECT_GT(total.unverifiedWrong, 0);
  // Both outcomes occur: faults the worker retries past, and faults that fail the download.
  EXPECT_GT(total.successes, 0);
  EXPECT_GT(total.failures, 0);
}

}  // namespace
}  // namespace zerdix::app::testing
