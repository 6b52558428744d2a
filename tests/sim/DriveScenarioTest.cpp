// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "sim/DriveScenario.h"
#include "sim/VirtualClock.h"

namespace zerdix::sim {
namespace {

// Loads the three-drive scenario file from the directory the build passes in as
// ZERDIX_SCENARIO_DIR. It checks that each section of a drive entry lands in its config field,
// then installs the drives into a simulated pass-through.
TEST(DriveScenario, LoadsEveryPartOfADrive) {
  DriveScenario scenario;
  std::string error;
  // ASSERT stops the test on a failed load and streams the parser's message, so a broken file
  // shows where it failed instead of producing a cascade of field mismatches.
  ASSERT_TRUE(LoadDriveScenarioFile(ZERDIX_SCENARIO_DIR "/three-drives.json", scenario, error))
      << error;
  ASSERT_EQ(scenario.drives.size(), 3u);

  // The first drive leaves the medium and extended sections at their defaults: no disc and no
  // extended identification block.
  const DriveDefinition& plain = scenario.drives[0];
  EXPECT_EQ(plain.setup.root, "D:\\");
  EXPECT_EQ(plain.setup.address, (ScsiAddress{1, 0, 0, 0}));
  EXPECT_EQ(plain.config.identity.product, "DVD WRITER 16X");
  EXPECT_EQ(plain.config.capabilities.profiles.size(), 8u);
  EXPECT_FALSE(plain.config.medium.discPresent);
  EXPECT_FALSE(plain.config.extended.present);

  // The second drive carries the richest sections: an address query that fails, extended
  // identification with two ranges and a key tail, vendor unlock and registers, readiness delays
  // and a flash size.
  const DriveDefinition& secure = scenario.drives[1];
  EXPECT_EQ(secure.setup.addressMode, SimDriveSetup::AddressMode::kQueryFails);
  EXPECT_EQ(secure.config.identity.extendedVersion, "S100S-1");
  const ExtendedIdentityConfig& ext = secure.config.extended;
  EXPECT_TRUE(ext.present);
  EXPECT_EQ(ext.modeByte, 0x81);
  EXPECT_EQ(ext.count, 30);
  EXPECT_EQ(ext.chipId, (std::array<std::uint8_t, 4>{0xC2, 0x20, 0x00, 0x16}));
  EXPECT_EQ(ext.downloadFlags, 2);
  // ASSERT before indexing ranges[1], so a short list ends the test instead of reading past the
  // vector.
  ASSERT_EQ(ext.ranges.size(), 2u);
  EXPECT_EQ(ext.ranges[1].kind, 2);
  EXPECT_EQ(ext.ranges[1].last, 0x0E0FFFu);
  EXPECT_EQ(ext.keyTail[11], 0xBB);
  EXPECT_TRUE(secure.config.vendor.requireUnlock);
  EXPECT_TRUE(secure.config.vendor.probeVariant);
  EXPECT_EQ(secure.config.vendor.registers.at(0x4814), 1);
  EXPECT_EQ(secure.config.vendor.platformWord[3], 0x31);
  EXPECT_EQ(secure.config.readiness.notReadyPolls, 3);
  EXPECT_TRUE(secure.config.readiness.unitAttentionAtReset);
  EXPECT_EQ(secure.config.flash.sizeBytes, 0x20000u);

  // The third drive has three fault rules with different actions: a sense reply that fires on
  // every occurrence, a delayed time-out on the second occurrence, and a transport error with its
  // own sub-code and system error.
  const DriveDefinition& usb = scenario.drives[2];
  EXPECT_EQ(usb.setup.busType, 7u);
  EXPECT_EQ(usb.setup.address, (ScsiAddress{0, 0, 1, 0}));
  EXPECT_EQ(usb.config.capabilities.loading, LoadingMechanism::kCaddySlot);
  EXPECT_FALSE(usb.config.capabilities.readBufferOneAccepted);
  ASSERT_EQ(usb.faults.size(), 3u);
  EXPECT_EQ(usb.faults[0].opcode, 0x46);
  EXPECT_TRUE(usb.faults[0].always);
  EXPECT_EQ(usb.faults[0].sense, (SenseTriple{0x05, 0x24, 0x00}));
  EXPECT_EQ(usb.faults[1].action, FaultRule::Action::kTimeout);
  EXPECT_EQ(usb.faults[1].occurrence, 2);
  EXPECT_EQ(usb.faults[1].delayMs, 5000);
  EXPECT_EQ(usb.faults[2].action, FaultRule::Action::kTransportError);
  EXPECT_EQ(usb.faults[2].subcode, 0x89);
  EXPECT_EQ(usb.faults[2].systemError, 1117u);

  // InstallDrives takes the definitions in file order, so Drive(1) is the second entry and the
  // listed roots come out in the same order.
  VirtualClock clock;
  SimPassThrough passThrough(clock);
  InstallDrives(scenario, passThrough);
  ASSERT_EQ(passThrough.DriveCount(), 3u);
  // The second drive, the only one with an extended identification section, reports itself as
  // enciphering once installed.
  EXPECT_TRUE(passThrough.Drive(1).Enciphered());
  EXPECT_EQ(passThrough.ListCdromRoots(), (std::vector<std::string>{"D:\\", "E:\\", "F:\\"}));
}

// Feeds each malformed document to the parser and checks three things: the parser refuses it, the
// message contains the path or reason for the offending key, and the caller's scenario is
// untouched.
TEST(DriveScenario, RejectsMistakesAndSaysWhere) {
  struct Case {
    const char* json;
    const char* where;
  };
  // The expected fragment is matched anywhere in the error, so it can be a path, a reason, or
  // both. The cases cover unknown keys, missing fields, malformed sense strings, mutually
  // exclusive fault actions, bad lengths, out-of-range and non-numeric numbers, wrong JSON types
  // and truncated JSON.
  const Case cases[] = {
      {R"({"drives": [{"medium": {"trayOpn": true}}]})",
       "drives[0].medium: unknown key \"trayOpn\""},
      {R"({"drives": [{}, {"faults": [{"sense": "05/24/00"}]}]})", "drives[1].faults[0]: needs"},
      {R"({"drives": [{"faults": [{"opcode": 70, "sense": "5-24-0"}]}]})", "faults[0].sense"},
      {R"({"drives": [{"faults": [{"opcode": 70, "sense": "05/24/00", "timeout": true}]}]})",
       "exclude each other"},
      {R"({"drives": [{"faults": [{"opcode": 70, "shortReply": 8, "powerLoss": true}]}]})",
       "exclude each other"},
      {R"({"drives": [{"faults": [{"opcode": 70, "padFromLastDataOut": true}]}]})",
       "faults[0].padFromLastDataOut: needs a shortReply"},
      {R"({"drives": [{"download": {"platformCode": "ZPF"}}]})",
       "download.platformCode: must be four characters"},
      {R"({"drives": [{"readiness": {"readyExempt": [18, 300]}}]})", "readiness.readyExempt"},
      {R"({"drives": [{"faults": [{"opcode": 256}]}]})", "faults[0].opcode: out of range"},
      {R"({"drives": [{"faults": [{"opcode": "0x4G"}]}]})", "not a number"},
      {R"({"drives": [{"extendedIdentification": {"chipId": "C2 20"}}]})", "must be 4 bytes"},
      {R"({"drives": [{"address": "somewhere"}]})", "drives[0].address"},
      {R"({"drives": [{"capabilities": {"loading": "drawer"}}]})", "loading"},
      {R"({"drives": [{"readiness": {"notReadySeconds": -1}}]})", "notReadySeconds"},
      {R"({"drives": {"root": "D:\\"}})", "drives: must be a list"},
      {R"({"drives": [)", "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    DriveScenario scenario;
    // listingFails is set away from its default first, so the final check can tell whether a
    // failing parse wrote partial results into the output.
    scenario.listingFails = true;
    std::string error;
    EXPECT_FALSE(ParseDriveScenario(c.json, scenario, error));
    // find returns npos when the fragment is absent; streaming the whole error makes a mismatch
    // readable in the log.
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
    EXPECT_TRUE(scenario.listingFails);  // the output is left as it was
  }
  // A missing file takes its own failure path: the loader reports that it cannot be read, before
  // any JSON is parsed.
  std::string error;
  DriveScenario scenario;
  EXPECT_FALSE(LoadDriveScenarioFile("/nonexistent/scenario.json", scenario, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

// Keys that do not belong to the drive scenario are accepted and ignored. These include os, and
// even a top-level readiness that is a bare number. The scenario's own keys, noDataCommandsDropped
// and drives, are still read.
TEST(DriveScenario, LeavesTheRestOfThePcToOthers) {
  DriveScenario scenario;
  std::string error;
  ASSERT_TRUE(ParseDriveScenario(
      R"({"os": {"wow64": true}, "noDataCommandsDropped": true, "readiness": 5, "drives": [{}]})",
      scenario, error))
      << error;
  EXPECT_TRUE(scenario.noDataCommandsDropped);
  ASSERT_EQ(scenario.drives.size(), 1u);
  // An empty drive object takes the default root D:\.
  EXPECT_EQ(scenario.drives[0].setup.root, "D:\\");
}

}  // namespace
}  // namespace zerdix::sim

namespace zerdix::sim {
namespace {

// The host waits for a drive only as long as the request says. A drive whose timing makes a
// command outlast that limit still does the command, but the host sees a time-out: nothing
// delivered, no status, no data, the time-out mark and error 121.
TEST(DriveScenario, AnAnswerLaterThanTheRequestsLimitIsATimeOut) {
  // The scenario is parsed once and reused. Each case below builds a fresh clock and pass-through,
  // so virtual time spent in one case does not carry into the next.
  DriveScenario scenario;
  std::string error;
  // Reading 64 KiB of flash takes 64 x 5 s = 320 s; 4 KiB takes 20 s.
  ASSERT_TRUE(ParseDriveScenario(
      R"({"drives": [{"root": "D:\\", "timing": {"dataInUsPerKiB": 5000000}}]})", scenario,
      error))
      << error;
  struct Case {
    const char* name;
    std::uint32_t bytes;
    std::uint32_t limitSeconds;
    bool timedOut;
  };
  // The limits straddle the 320 s read. At 300 s the host gives up, at 330 s the reply arrives in
  // time, and the 4096-byte read needs only 20 s.
  const Case cases[] = {
      {"320 s against a limit of 300 s", 65536, 300, true},
      {"320 s against a limit of 330 s", 65536, 330, false},
      {"20 s against a limit of 300 s", 4096, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    SimPassThrough passThrough(clock);
    InstallDrives(scenario, passThrough);
    // OpenRoot looks up the drive letter installed above; ASSERT because Execute would be called
    // on a null device otherwise.
    OpenResult opened = passThrough.OpenRoot("D:\\");
    ASSERT_NE(opened.device, nullptr);
    std::vector<std::uint8_t> data(c.bytes, 0x5A);
    ScsiRequest request;
    // READ BUFFER of the flash (mode 1, buffer F0h) from 0, the length in bytes 6-8.
    request.cdb = {0x3C, 0x01, 0xF0, 0, 0, 0, static_cast<std::uint8_t>(c.bytes >> 16),
                   static_cast<std::uint8_t>(c.bytes >> 8), static_cast<std::uint8_t>(c.bytes)};
    request.direction = kDataIn;
    request.transferLength = c.bytes;
    request.buffer = data;
    request.timeoutSeconds = c.limitSeconds;
    const ScsiOutcome outcome = opened.device->Execute(request);
    // The history grows by one even when the host times out, which shows the drive still ran the
    // command.
    EXPECT_EQ(passThrough.Drive(0).history().size(), 1u);
    EXPECT_EQ(outcome.timedOut, c.timedOut);
    EXPECT_EQ(outcome.delivered, !c.timedOut);
    if (c.timedOut) {
      EXPECT_EQ(outcome.systemError, kErrorSemTimeout);
      EXPECT_EQ(outcome.bytesTransferred, 0u);
    }
  }
}

}  // namespace
}  // namespace zerdix::sim
