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

#include "tests/reliability/FaultMatrixSupport.h"

namespace zerdix::app::testing {
namespace {

// The flash holds the case's parts, byte for byte, except where the drive keeps its own bytes.
bool FlashRight(const ProtocolCase& c, const WorkerDrive& d) {
  return FlashRight(c, *d.drive, d.original);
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
  int position = 0;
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
      // The combinations of a position are counted from a point that moves on with each position,
      // so a build that runs one in kStride still meets every kind of fault.
      int combination = position++;
      for (const FaultKind& kind : kFaultKinds) {
        for (const bool always : {false, true}) {
          if (combination++ % kStride != 0) continue;
          if (NeedsDataIn(kind) && !at.dataIn) {
            ++byKind[kind.name].notApplicable, ++byProtocol[name].notApplicable;
            ++total.notApplicable;
            continue;
          }
          const Outcome outcome = RunOnce(c, verify, image, {RuleAt(at, kind, always)});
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

  PrintTallies(byProtocol, byKind, total);
  if (kStride > 1) std::printf("(a sanitizer or Windows build: every %dth combination run)\n", kStride);
  for (const std::string& line : falseSuccesses) std::printf("FALSE SUCCESS %s\n", line.c_str());

  EXPECT_EQ(total.falseSuccesses, 0);
  // The verify-off runs do meet drives that stored a wrong byte and answered GOOD: those are the
  // successes only the word "unverified" keeps from being false. A sampled run may miss the few
  // combinations that make one.
  if (kStride == 1) {
    EXPECT_GT(total.unverifiedWrong, 0);
  }
  // Both outcomes occur: faults the worker retries past, and faults that fail the download.
  EXPECT_GT(total.successes, 0);
  EXPECT_GT(total.failures, 0);
}

// Firmware that ignores the allocation length: every data-in reply runs on past what was asked
// (its reply repeated), and the transport hands over a full buffer. The host reads only the
// buffer it asked for and parses a reply by the lengths it states, so every protocol still
// updates its drive, and the verify still passes only with the image in the flash.
TEST(FaultMatrix, EveryProtocolUpdatesADriveWhoseRepliesRunPastTheAllocationLength) {
  for (ProtocolCase c : MatrixCases()) {
    SCOPED_TRACE(c.name);
    c.config = [config = c.config] {
      EmulatedDriveConfig longReplies = config();
      longReplies.replies.longReplyBytes = 4096;
      return longReplies;
    };
    const std::vector<std::uint8_t> image = MakeImage(c.kind, c.sizeBytes);
    const Outcome outcome = RunOnce(c, true, image, {});
    EXPECT_EQ(outcome.result, kFlashSucceeded);
    EXPECT_TRUE(outcome.flashRight);
  }
}

}  // namespace
}  // namespace zerdix::app::testing
