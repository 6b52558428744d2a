// SPDX-License-Identifier: MIT
// The fault matrix of a whole silent run: the program starts on the simulated PC with "/S", finds
// the drive, downloads, verifies and ends by itself, while each kind of fault hits one command of
// the run (start-up and discovery included), once and from then on always. What counts is what a
// deployment tool sees: the exit code and the result file. Its rule: a success code comes only
// with the image in the flash outside the kept ranges, and every other end is a failure code that
// docs/EXIT-CODES.md documents. A run with the verify off may end in a success with a wrong flash,
// but its result file never calls that update verified.
//
// Each command position of a case's clean run gets at least one combination of fault kind and
// once/always that lands: one in ZERDIX_SESSION_MATRIX_SHARE (16 unless set, which at 12 to 16
// combinations a position is one), the choice rotating with the position so that every kind comes
// round; where the chosen one changes nothing (a wrong byte on a command that stores nothing, a
// long reply on a reply that fills its buffer), the kind tried least so far is tried next until one
// lands. ZERDIX_SESSION_MATRIX_SHARE=1 runs every combination. A run takes a few to tens of
// milliseconds natively (the package's digests and deciphering, the drive discovery, the verify of
// a 2 MiB platform image; a fault that times out costs the ticks of the progress timer through the
// command's 30-hour time limit), several times that under the sanitizers and Wine: their builds
// visit one command position in kPositionStride unless the share is set, which visits every
// position.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/RunEnd.h"
#include "tests/app/AppTestSupport.h"
#include "tests/reliability/FaultMatrixSupport.h"

namespace zerdix::app::testing {
namespace {

using sim::DriveDefinition;
using zerdix::testing::Pc;
using zerdix::testing::SetOption;
using zerdix::testing::SimulatedRun;

constexpr char kResultPath[] = "C:\\Zerdix\\result.json";

// The drive of a protocol case, placed at D: with its disc out.
DriveDefinition SessionDrive(const ProtocolCase& c, std::vector<FaultRule> faults) {
  DriveDefinition drive;
  drive.setup.root = "D:\\";
  drive.setup.address = {1, 0, 0, 0};
  drive.config = c.config();
  drive.config.medium.discPresent = false;
  drive.faults = std::move(faults);
  return drive;
}

// A package installing `image` (revision 2.00) on the case's drive from revision 1.00, with the
// revision recheck on and the verify as asked.
data::package::PackageContents PackageFor(const ProtocolCase& c,
                                          const std::vector<std::uint8_t>& image, bool verify) {
  const sim::EmulatedDriveConfig drive = c.config();
  data::package::PackageContents contents = zerdix::testing::SampleContents();
  contents.editionCode = 0;
  auto& entry = contents.images[0];
  entry.bytes = image;
  entry.newRevision = kNewRevision;
  // The boot code is flashed when the running revision differs from the image's boot revision.
  entry.newBootRevision = c.bootCode ? "0.50" : kOldRevision;
  if (c.narvImage) entry.marker10 = data::package::kPlainMarker10;
  entry.slots = {
      {kOldRevision, kNewRevision, drive.identity.vendor, drive.identity.product, ""}};
  SetOption(contents, "verifyAfterFlash", verify ? 1 : 0);
  SetOption(contents, "recheckRevision", 1);
  return contents;
}

struct SessionOutcome {
  bool applied = false;
  int exitCode = -1;
  bool flashRight = false;
  std::string outcome;                           // the result file's word for the drive
  nlohmann::json verified = nlohmann::json();  // ... and whether it was verified
  bool unverifiedLogged = false;                 // "TD:UNVERIFIED=1" in the run log
};

// A silent run of the package `block` on a PC with the case's drive.
SessionOutcome RunSession(const ProtocolCase& c, const std::vector<std::uint8_t>& image,
                          const std::vector<std::uint8_t>& block, std::vector<FaultRule> faults,
                          std::vector<sim::ReceivedCommand>* history = nullptr) {
  SimulatedRun run(Pc({SessionDrive(c, std::move(faults))}), SimulatedRun::Packed{block},
                   {"/S", "/LOG", std::string("/RESULT=") + kResultPath});
  SessionOutcome outcome;
  outcome.exitCode = run.Run();
  sim::EmulatedDrive& drive = run.pc.passThrough.Drive(0);
  outcome.applied = run.pc.passThrough.Faults(0).Applied() > 0;
  outcome.flashRight = FlashRight(c, drive, image);
  const nlohmann::json result =
      nlohmann::json::parse(run.pc.files.Text(kResultPath).value_or(""), nullptr, false);
  if (!result.is_discarded() && result.contains("drives") && result["drives"].size() == 1) {
    outcome.outcome = result["drives"][0].value("outcome", "");
    outcome.verified = result["drives"][0]["verified"];
  }
  outcome.unverifiedLogged = run.Log().find("TD:UNVERIFIED=1") != std::string::npos;
  if (history != nullptr) *history = drive.history();
  return outcome;
}

// The protocols a whole session runs, one case each, and the platform ones again with the verify
// off.
std::vector<std::pair<ProtocolCase, bool>> SessionRuns() {
  std::vector<std::pair<ProtocolCase, bool>> runs;
  for (const ProtocolCase& c : MatrixCases()) {
    // Bank-wise W1 differs from W1 only inside the worker, which the worker's matrix covers.
    if (c.session && c.name != std::string("W1, bank by bank, enciphered")) {
      runs.emplace_back(c, true);
    }
  }
  for (const ProtocolCase& c : MatrixCases()) {
    if (c.session && c.kind == img::SyntheticKind::kO1Full) {
      runs.emplace_back(c, false);
    }
  }
  return runs;
}

// How much of the matrix a build runs: at the positions it visits, one combination in `share`
// (at least one that hits); of the positions, one in `positionStride`.
struct Sampling {
  std::size_t share = 16;
  std::size_t positionStride = 1;
};

Sampling ChosenSampling() {
  if (const char* share = std::getenv("ZERDIX_SESSION_MATRIX_SHARE")) {
    const int value = std::atoi(share);
    if (value >= 1) return {static_cast<std::size_t>(value), 1};
  }
  return {16, static_cast<std::size_t>(kPositionStride)};
}

TEST(SessionFaultMatrix, NoFaultAnywhereInASilentRunEndsInAFalseSuccess) {
  std::map<std::string, Tally> byKind;
  std::map<std::string, Tally> byProtocol;
  std::map<int, int> byExitCode;
  Tally total;
  std::vector<std::string> falseSuccesses;
  const Sampling sampling = ChosenSampling();
  std::size_t position = 0;
  for (const auto& [c, verify] : SessionRuns()) {
    const std::string name = std::string(c.name) + (verify ? "" : ", verify off");
    const auto identity = c.config().identity;
    const std::vector<std::uint8_t> image =
        MakeImage(c.kind, c.sizeBytes, 7, identity.vendor, identity.product);
    const std::vector<std::uint8_t> block = zerdix::testing::WriteBlock(PackageFor(c, image, verify));
    std::vector<sim::ReceivedCommand> clean;
    const SessionOutcome cleanRun = RunSession(c, image, block, {}, &clean);
    ASSERT_EQ(cleanRun.exitCode, 0) << name;
    ASSERT_TRUE(cleanRun.flashRight) << name;
    ASSERT_EQ(cleanRun.outcome, "updated") << name;
    ASSERT_EQ(cleanRun.verified, verify) << name;

    // One run with `combination` at `at`; false when the fault changed nothing.
    const auto runOne = [&](const Position& at, const Combination& combination) {
      const FaultKind& kind = *combination.kind;
      const bool always = combination.always;
      Tally& k = byKind[kind.name];
      Tally& p = byProtocol[name];
      const SessionOutcome outcome = RunSession(c, image, block, {RuleAt(at, kind, always)});
      if (!outcome.applied) {
        ++k.notApplicable, ++p.notApplicable, ++total.notApplicable;
        return false;
      }
      char where[160];
      std::snprintf(where, sizeof where, "%s: %s %s at %02X/%02X #%d", name.c_str(), kind.name,
                    always ? "always" : "once", at.opcode, at.subcode, at.occurrence);
      ++k.runs, ++p.runs, ++total.runs;
      ++byExitCode[outcome.exitCode];
      // Every end is a code of this program.
      EXPECT_NE(ExitCodeMeaning(outcome.exitCode), ExitCodeMeaning(-1))
          << where << ": exit code " << outcome.exitCode;
      if (IsSuccessCode(outcome.exitCode)) {
        ++k.successes, ++p.successes, ++total.successes;
        EXPECT_EQ(outcome.outcome, "updated") << where;
        // Without the read-back the update is called unverified, in the result file and the
        // log; with it, never.
        EXPECT_EQ(outcome.verified, verify) << where;
        EXPECT_EQ(outcome.unverifiedLogged, !verify) << where;
        if (outcome.verified == false) {
          ++k.unverified, ++p.unverified, ++total.unverified;
          if (!outcome.flashRight) {
            ++k.unverifiedWrong, ++p.unverifiedWrong, ++total.unverifiedWrong;
          }
        } else if (!outcome.flashRight) {
          ++k.falseSuccesses, ++p.falseSuccesses, ++total.falseSuccesses;
          falseSuccesses.emplace_back(where);
        }
      } else {
        ++k.failures, ++p.failures, ++total.failures;
        EXPECT_NE(outcome.outcome, "updated") << where;
      }
      return true;
    };

    for (const Position& at : Positions(clean)) {
      const std::size_t number = position++;
      if (number % sampling.positionStride != 0) continue;
      const std::vector<Combination> combinations = Combinations(at, number);
      std::vector<bool> tried(combinations.size(), false);
      bool hit = false;
      for (std::size_t i = 0; i < combinations.size(); i += sampling.share) {
        tried[i] = true;
        hit = runOne(at, combinations[i]) || hit;
      }
      // Where none of those changed anything (a kind that does nothing to this command), the
      // untried combination whose kind has been tried least so far, until one does.
      const auto triedSoFar = [&](std::size_t i) {
        const Tally& t = byKind[combinations[i].kind->name];
        return t.runs + t.notApplicable;
      };
      while (!hit) {
        std::size_t next = combinations.size();
        for (std::size_t i = 0; i < combinations.size(); ++i) {
          if (!tried[i] && (next == combinations.size() || triedSoFar(i) < triedSoFar(next))) {
            next = i;
          }
        }
        if (next == combinations.size()) break;
        tried[next] = true;
        hit = runOne(at, combinations[next]);
      }
      // A sense reply lands on any command: no visited position goes without a fault.
      EXPECT_TRUE(hit) << name << ": nothing landed at " << int{at.opcode} << "/"
                       << int{at.subcode} << " #" << at.occurrence;
    }
  }

  PrintTallies(byProtocol, byKind, total);
  std::printf("\nexit code   runs  meaning\n");
  for (const auto& [code, runs] : byExitCode) {
    std::printf("%9d %6d  %s\n", code, runs, std::string(ExitCodeMeaning(code)).c_str());
  }
  std::printf("(one combination in %zu run at one command position in %zu)\n", sampling.share,
              sampling.positionStride);
  for (const std::string& line : falseSuccesses) std::printf("FALSE SUCCESS %s\n", line.c_str());

  EXPECT_EQ(total.falseSuccesses, 0);
  // Both ends occur: faults the run recovers from, and faults that fail it.
  EXPECT_GT(total.successes, 0);
  EXPECT_GT(total.failures, 0);
}

}  // namespace
}  // namespace zerdix::app::testing
