// SPDX-License-Identifier: MIT
// The fault matrix of a whole silent run: the program starts on the simulated PC with "/S", finds
// the drive, downloads, verifies and ends by itself, while each kind of fault hits one command of
// the run (start-up and discovery included), once and from then on always. What counts is what a
// deployment tool sees: the exit code and the result file. Its rule: a success code comes only
// with the image in the flash outside the kept ranges, and every other end is a failure code that
// docs/EXIT-CODES.md documents. A run with the verify off may end in a success with a wrong flash,
// but its result file never calls that update verified.
//
// A whole run costs tens of times a worker run (the package's digests and deciphering, the drive
// discovery, the verify of a 2 MiB platform image), so the default build runs one combination of
// fault kind and once/always in 48, the choice rotating over the command positions, and the
// sanitizer and Windows builds one in 96. ZERDIX_SESSION_MATRIX_SHARE=N runs one in N; 8 gives every
// command position two combinations; 1 runs them all.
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

// One combination in `Share()` is run.
int Share() {
  if (const char* share = std::getenv("ZERDIX_SESSION_MATRIX_SHARE")) {
    const int value = std::atoi(share);
    if (value >= 1) return value;
  }
  return kStride > 1 ? 96 : 48;
}

TEST(SessionFaultMatrix, NoFaultAnywhereInASilentRunEndsInAFalseSuccess) {
  std::map<std::string, Tally> byKind;
  std::map<std::string, Tally> byProtocol;
  std::map<int, int> byExitCode;
  Tally total;
  std::vector<std::string> falseSuccesses;
  const int share = Share();
  int position = 0;
  for (const auto& [c, verify] : SessionRuns()) {
    const std::string name = std::string(c.name) + (verify ? "" : ", verify off");
    const std::vector<std::uint8_t> image = MakeImage(c.kind, c.sizeBytes);
    const std::vector<std::uint8_t> block = zerdix::testing::WriteBlock(PackageFor(c, image, verify));
    std::vector<sim::ReceivedCommand> clean;
    const SessionOutcome cleanRun = RunSession(c, image, block, {}, &clean);
    ASSERT_EQ(cleanRun.exitCode, 0) << name;
    ASSERT_TRUE(cleanRun.flashRight) << name;
    ASSERT_EQ(cleanRun.outcome, "updated") << name;
    ASSERT_EQ(cleanRun.verified, verify) << name;
    for (const Position& at : Positions(clean)) {
      // The combinations of this position, counted from a point that moves on with each position.
      int combination = position++;
      for (const FaultKind& kind : kFaultKinds) {
        for (const bool always : {false, true}) {
          if (combination++ % share != 0) continue;
          Tally& k = byKind[kind.name];
          Tally& p = byProtocol[name];
          if (NeedsDataIn(kind) && !at.dataIn) {
            ++k.notApplicable, ++p.notApplicable, ++total.notApplicable;
            continue;
          }
          const SessionOutcome outcome = RunSession(c, image, block, {RuleAt(at, kind, always)});
          if (!outcome.applied) {
            ++k.notApplicable, ++p.notApplicable, ++total.notApplicable;
            continue;
          }
          char where[160];
          std::snprintf(where, sizeof where, "%s: %s %s at %02X/%02X #%d", name.c_str(),
                        kind.name, always ? "always" : "once", at.opcode, at.subcode,
                        at.occurrence);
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
        }
      }
    }
  }

  PrintTallies(byProtocol, byKind, total);
  std::printf("\nexit code   runs  meaning\n");
  for (const auto& [code, runs] : byExitCode) {
    std::printf("%9d %6d  %s\n", code, runs, std::string(ExitCodeMeaning(code)).c_str());
  }
  std::printf("(one combination in %d run)\n", share);
  for (const std::string& line : falseSuccesses) std::printf("FALSE SUCCESS %s\n", line.c_str());

  EXPECT_EQ(total.falseSuccesses, 0);
  // Both ends occur: faults the run recovers from, and faults that fail it.
  EXPECT_GT(total.successes, 0);
  EXPECT_GT(total.failures, 0);
}

}  // namespace
}  // namespace zerdix::app::testing
