// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include "AppTestSupport.h"
#include "app/CommandLine.h"
#include "app/EditionRules.h"
#include "sim/SimFileSystem.h"

namespace zerdix::app {
namespace {

using testing::OneImage;
using testing::PackageFixture;

struct Parsed {
  RunOptions options;
  CommandLineOutcome outcome;
};

// Builds a one-image package of the given edition with option digits 25 and 17 set, so a test can
// see switches clear them, then parses `arguments` against `files`, or against an empty file
// system when none is given.
Parsed Parse(int edition, std::vector<std::string> arguments,
             sim::SimFileSystem* files = nullptr) {
  auto contents = OneImage({});
  contents.editionCode = static_cast<std::uint8_t>(edition);
  contents.optionDigits[25 - 1] = '1';  // unattendedMessages
  contents.optionDigits[17 - 1] = '1';  // refuseSameVersion
  PackageFixture fixture(contents);
  sim::SimFileSystem none;
  // The options start as the package header left them, so each expectation measures only what the
  // parser changed.
  Parsed parsed{fixture.options, {}};
  parsed.outcome =
      ParseCommandLine(arguments, parsed.options, fixture.package, files ? *files : none);
  return parsed;
}

TEST(CommandLine, SwitchesInAnyCase) {
  // Switches in mixed case, plus a plain word; none of them ends the run.
  const Parsed parsed = Parse(0, {"/s", "/Debug", "/f", "/LoG", "/pwr", "extra"});
  EXPECT_TRUE(parsed.options.silent);
  EXPECT_FALSE(parsed.options.unattendedMessages);
  EXPECT_FALSE(parsed.options.refuseSameVersion);
  EXPECT_TRUE(parsed.options.forceFlash);
  EXPECT_TRUE(parsed.options.logEnabled);
  EXPECT_TRUE(parsed.options.powerOption);
  EXPECT_FALSE(parsed.outcome.quit);
}

TEST(CommandLine, HelpAndStayClosedOnlyInEditionTen) {
  // Edition 10 honours both switches. Edition 0 ignores them, whatever their case.
  const Parsed ten = Parse(10, {"/?", "/stayclosed"});
  EXPECT_TRUE(ten.outcome.showHelp);
  EXPECT_TRUE(ten.outcome.quit);
  EXPECT_TRUE(ten.options.stayClosed);
  const Parsed zero = Parse(0, {"/?", "/STAYCLOSED"});
  EXPECT_FALSE(zero.outcome.showHelp);
  EXPECT_FALSE(zero.outcome.quit);
  EXPECT_FALSE(zero.options.stayClosed);
}

TEST(CommandLine, WizardCheckStopsParsingInEditionTwoOnly) {
  // In edition 2 an exact-case /KVCHECK followed by one more word stops parsing before /S is read.
  EXPECT_FALSE(Parse(2, {"/KVCHECK", "a", "/S"}).options.silent);
  EXPECT_TRUE(Parse(2, {"/kvcheck", "a", "/S"}).options.silent);  // case counts here
  EXPECT_TRUE(Parse(2, {"/KVCHECK", "/S"}).options.silent);       // three parameters only
  EXPECT_TRUE(Parse(0, {"/KVCHECK", "a", "/S"}).options.silent);
}

TEST(CommandLine, FirmwareFiles) {
  sim::SimFileSystem files;
  // This image is 256 KiB plus 100 bytes and is taken. The 1000-byte file below is refused with
  // kFileSize.
  std::vector<std::uint8_t> image(256 * 1024 + 100, 0);
  ASSERT_TRUE(files.WriteAll("fw.bin", image));
  files.Put("odd.bin", std::string(1000, '\0'));
  const Parsed loaded = Parse(0, {"fw.bin", "/S"}, &files);
  EXPECT_TRUE(loaded.outcome.fileLoaded);
  EXPECT_TRUE(loaded.options.imageFromFile);
  EXPECT_EQ(loaded.options.imageCount, 1);
  EXPECT_TRUE(loaded.options.silent);
  // A refused file ends parsing and asks to quit; later switches are not read.
  const Parsed refused = Parse(0, {"odd.bin", "/S"}, &files);
  EXPECT_TRUE(refused.outcome.quit);
  EXPECT_EQ(refused.outcome.fileStatus.error, PackageError::kFileSize);
  EXPECT_FALSE(refused.options.silent);
  EXPECT_FALSE(refused.options.imageFromFile);
}

TEST(EditionRules, TableSelfCheck) {
  // Edition codes must be unique, and only 14 and 15 set wrongModelMode.
  std::set<int> codes;
  for (const EditionRule& rule : EditionRules()) {
    EXPECT_TRUE(codes.insert(rule.code).second) << rule.code;
    EXPECT_EQ(rule.wrongModelMode, rule.code == 14 || rule.code == 15) << rule.code;
  }
  // The last rule has code -1 and is the fallback: an unlisted code such as 200 resolves to it.
  EXPECT_EQ(EditionRules().back().code, -1);
  EXPECT_EQ(&EditionRuleFor(200), &EditionRules().back());
  EXPECT_EQ(EditionRuleFor(8).initialExitCode, 259);
  EXPECT_EQ(EditionRuleFor(15).initialExitCode, 3);
}

}  // namespace
}  // namespace zerdix::app
