// SPDX-License-Identifier: MIT
// Recording a drive session over the pass-through and replaying it on the simulated PC: what the
// recording keeps and leaves out, that a replayed drive answers as recorded, and that a program
// that sends something else is stopped at the first command that differs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/RecordingPassThrough.h"
#include "sim/DriveScenario.h"
#include "sim/SimPassThrough.h"
#include "sim/SingleDrivePassThrough.h"
#include "sim/VirtualClock.h"

namespace {

using namespace zerdix;
using platform::Cdb;
using platform::ScsiOutcome;
using platform::ScsiRequest;

// Copies each character of `text` as one byte, so escapes such as "\x01" become single bytes and
// no terminating zero is added.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Takes `a` by value, appends `b` and returns it, so a fixed list of leading bytes can be put
// ahead of a text built with Bytes.
std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Standard INQUIRY data of 60 bytes: "ZX", "DVD-RW ZX-100", "1.10" and a serial number in the
// vendor-specific bytes 36-55.
std::vector<std::uint8_t> InquiryReply() {
  // Eight listed bytes plus 52 bytes of text make the 60 bytes that the tests compare against the
  // first 60 bytes of a 96-byte buffer.
  return Join({0x05, 0x80, 0x00, 0x32, 0x37, 0x00, 0x00, 0x00},
              Bytes("ZX      DVD-RW ZX-100   1.10SN0123456789ABCDEFGH\x01\x02\x03\x04"));
}
// The same with bytes 36-55 blank.
std::vector<std::uint8_t> InquiryBlanked() {
  // Same length as InquiryReply, and the same bytes except the 20 serial bytes, which are spaces;
  // this is the form a default recording keeps and a replay returns.
  return Join({0x05, 0x80, 0x00, 0x32, 0x37, 0x00, 0x00, 0x00},
              Bytes("ZX      DVD-RW ZX-100   1.10                    \x01\x02\x03\x04"));
}

// GET CONFIGURATION: header, the profile list (feature 0, four bytes) and the serial number
// feature 0x0108 with "SER-0042".
std::vector<std::uint8_t> ConfigurationReply(std::string_view serial) {
  // Callers pass eight characters, "SER-0042" or eight spaces, so the blanked reply keeps the
  // length of the real one.
  return Join({0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x11,  // header, profile 0x11
               0x00, 0x00, 0x03, 0x04, 0x00, 0x11, 0x01, 0x00,  // feature 0: one profile
               0x01, 0x08, 0x03, 0x08},                         // feature 0x0108, 8 bytes
              Bytes(serial));
}

// A drive that answers each command with a reply chosen by its opcode, taking 1.5 ms.
struct CannedDrive {
  // The same clock is given to the recorder, so the Sleep below is what the recording measures as
  // each command's duration.
  sim::VirtualClock& clock;
  // Chooses the reply by the opcode in cdb[0]. For INQUIRY, bit 0 of cdb[1] tells the serial
  // number page of Session() apart from the standard data.
  ScsiOutcome operator()(const ScsiRequest& request) const {
    // Sleeps before the switch, so even the refused TEST UNIT READY takes 1.5 ms; the recording
    // test expects 1500 µs for all seven commands.
    clock.Sleep(std::chrono::microseconds(1500));
    ScsiOutcome outcome;
    // Set for every opcode, so a command the drive refuses still counts as delivered; the refusal
    // is carried only in the status and sense.
    outcome.delivered = true;
    std::vector<std::uint8_t> reply;
    switch (request.cdb[0]) {
      case 0x12:
        // Bit 0 set gives the four listed bytes plus "ABCD1234". The recording test expects those
        // last eight bytes as spaces by default.
        reply = (request.cdb[1] & 1) != 0 ? Join({0x05, 0x80, 0x00, 0x08}, Bytes("ABCD1234"))
                                          : InquiryReply();
        break;
      case 0x46:
        reply = ConfigurationReply("SER-0042");
        break;
      case 0x28:
      case 0x3C:
        // READ(10) and READ BUFFER get the same four bytes. The recorder drops the first as disc
        // content and keeps the second, so the test can tell the two rules apart.
        reply = {0xDE, 0xAD, 0xBE, 0xEF};
        break;
      case 0x00:  // TEST UNIT READY: not ready, becoming ready
        outcome.scsiStatus = platform::kStatusCheckCondition;
        outcome.sense = platform::EncodeSense(platform::sense::kBecomingReady);
        // Returns before the copy, so no data is written and bytesTransferred keeps its default.
        return outcome;
      // Other opcodes, such as the WRITE BUFFER of Session(), get an empty reply, so n is 0 and
      // nothing is copied.
      default:
        break;
    }
    // Copies no more than the buffer holds. Example: the 60-byte INQUIRY reply into the 96-byte
    // buffer copies 60, and bytes 60-95 keep Send's 0xCC.
    const std::size_t n = std::min<std::size_t>(reply.size(), request.buffer.size());
    std::copy_n(reply.begin(), n, request.buffer.begin());
    // Data-out commands report their whole transferLength (4 for the WRITE BUFFER). Data-in
    // commands report the bytes actually copied, e.g. 4 for READ(10) although its buffer has 2048.
    outcome.bytesTransferred = request.direction == platform::kDataOut
                                   ? request.transferLength
                                   : static_cast<std::uint32_t>(n);
    return outcome;
  }
};

// One command of a session; Send copies these fields into a ScsiRequest.
struct Command {
  Cdb cdb;
  std::uint8_t direction;
  std::uint32_t length;
  std::vector<std::uint8_t> out;  // data out
  // When given, the replay reader wants one mark per data-out byte, as the "dataOutFiller" case of
  // the scenario reader test shows.
  std::vector<std::uint8_t> filler = {};  // which data-out bytes are random filler (non-zero)
};

// What a short session sends: INQUIRY, the serial number page, GET CONFIGURATION, READ(10),
// READ BUFFER, a WRITE BUFFER with data and a TEST UNIT READY that is refused.
std::vector<Command> Session() {
  // The tests pick commands by position (0 to 6), so the order of these rows is part of every
  // expectation below.
  return {
      {{0x12, 0, 0, 0, 96}, platform::kDataIn, 96, {}},
      {{0x12, 1, 0x80, 0, 64}, platform::kDataIn, 64, {}},
      {{0x46, 2, 0x01, 0x08, 0, 0, 0, 0, 64}, platform::kDataIn, 64, {}},
      {{0x28, 0, 0, 0, 0, 16, 0, 0, 1}, platform::kDataIn, 2048, {}},
      {{0x3C, 2, 0, 0, 0, 0, 0, 0, 4}, platform::kDataIn, 4, {}},
      {{0x3B, 5, 0, 0, 0, 0, 0, 0, 4}, platform::kDataOut, 4, {0x01, 0x02, 0x03, 0x04}},
      {{0x00}, platform::kDataNone, 0, {}},
  };
}

// Sends `commands` to the drive at "D:\\" of `passThrough`; the outcomes and the data-in bytes.
struct Sent {
  std::vector<ScsiOutcome> outcomes;
  std::vector<std::vector<std::uint8_t>> dataIn;
};
// Makes the discovery calls and the open that precede the commands; their results are discarded.
// It then executes each command in order and collects one outcome and one data-in entry per
// command.
Sent Send(platform::ScsiPassThrough& passThrough, const std::vector<Command>& commands) {
  Sent sent;
  // The results are ignored, but the calls still pass through the pass-through under test before
  // OpenRoot.
  static_cast<void>(passThrough.ListCdromRoots());
  static_cast<void>(passThrough.QueryScsiAddress("D:\\"));
  auto opened = passThrough.OpenRoot("D:\\");
  EXPECT_NE(opened.device, nullptr);
  // Once the open fails, the test is already marked failed, and an empty Sent is returned without
  // sending anything.
  if (opened.device == nullptr) return sent;
  for (const Command& command : commands) {
    std::vector<std::uint8_t> buffer = command.out;
    // The buffer starts with the data-out bytes and is padded with 0xCC up to the transfer length.
    // Bytes the drive never writes therefore stay 0xCC, which the replay test checks at byte 60 of
    // INQUIRY and byte 4 of READ(10).
    buffer.resize(std::max<std::size_t>(buffer.size(), command.length), 0xCC);
    ScsiRequest request;
    request.cdb = command.cdb;
    request.direction = command.direction;
    request.buffer = buffer;
    request.transferLength = command.length;
    // The recording test expects this value kept as timeoutSeconds for every command.
    request.timeoutSeconds = 30;
    // The filler marks go with the request; the recorder writes them out as "dataOutFiller".
    request.dataOutFiller = command.filler;
    sent.outcomes.push_back(opened.device->Execute(request));
    // Commands that are not data-in get an empty entry, so dataIn[i] always belongs to command i.
    sent.dataIn.push_back(command.direction == platform::kDataIn ? buffer
                                                                 : std::vector<std::uint8_t>{});
  }
  return sent;
}

TEST(RecordingPassThrough, KeepsEveryCommandAndLeavesOutDiscContentAndSerialNumbers) {
  struct Case {
    bool keepEverything;
    std::vector<std::uint8_t> inquiry, serialPage, configuration, read;
    bool readDropped;
  };
  // By default the serial bytes are replaced by spaces of the same length and the READ(10) data is
  // dropped. With keepEverything, both come through as the drive sent them.
  const Case cases[] = {
      {false, InquiryBlanked(), Join({0x05, 0x80, 0x00, 0x08}, Bytes("        ")),
       ConfigurationReply("        "), {}, true},
      {true, InquiryReply(), Join({0x05, 0x80, 0x00, 0x08}, Bytes("ABCD1234")),
       ConfigurationReply("SER-0042"), {0xDE, 0xAD, 0xBE, 0xEF}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepEverything ? "everything kept" : "by default");
    sim::VirtualClock clock;
    // The recorder sits between Send and the canned drive, so it sees each request and outcome in
    // order.
    sim::SingleDrivePassThrough drive{CannedDrive{clock}};
    platform::RecordingPassThrough recorder(drive, clock, c.keepEverything);
    const Sent sent = Send(recorder, Session());
    // The program itself sees the drive's replies untouched.
    EXPECT_EQ(std::vector<std::uint8_t>(sent.dataIn[0].begin(), sent.dataIn[0].begin() + 60),
              InquiryReply());

    const auto drives = recorder.Drives();
    ASSERT_EQ(drives.size(), 1u);
    const platform::RecordedDrive& recorded = drives[0];
    // The texts are the INQUIRY fields with their trailing spaces gone: "ZX      " becomes "ZX".
    EXPECT_EQ(recorded.root, "D:\\");
    EXPECT_EQ(recorded.vendor, "ZX");
    EXPECT_EQ(recorded.product, "DVD-RW ZX-100");
    EXPECT_EQ(recorded.revision, "1.10");
    ASSERT_TRUE(recorded.address.has_value());
    EXPECT_EQ(recorded.address->address, (platform::ScsiAddress{1, 0, 0, 0}));
    ASSERT_EQ(recorded.commands.size(), Session().size());
    const auto& commands = recorded.commands;
    EXPECT_EQ(commands[0].dataIn, c.inquiry);
    EXPECT_EQ(commands[1].dataIn, c.serialPage);
    EXPECT_EQ(commands[2].dataIn, c.configuration);
    EXPECT_EQ(commands[3].dataIn, c.read);
    // The data is dropped but bytesTransferred stays 4. This is what lets a replay return four
    // zero bytes.
    EXPECT_EQ(commands[3].dataInDropped, c.readDropped);
    EXPECT_EQ(commands[3].outcome.bytesTransferred, 4u);
    // Drive memory is no disc content: kept either way.
    EXPECT_EQ(commands[4].dataIn, (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    // Data-out bytes are kept unchanged in both cases.
    EXPECT_EQ(commands[5].cdb, Session()[5].cdb);
    EXPECT_EQ(commands[5].direction, platform::kDataOut);
    EXPECT_EQ(commands[5].dataOut, (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(commands[6].outcome.scsiStatus, platform::kStatusCheckCondition);
    EXPECT_EQ(platform::DecodeSense(commands[6].outcome.sense), platform::sense::kBecomingReady);
    // Each command's 1500 µs comes from CannedDrive sleeping on the clock shared with the
    // recorder.
    for (const auto& command : commands) {
      EXPECT_EQ(command.microseconds, 1500);
      EXPECT_EQ(command.timeoutSeconds, 30u);
    }
  }
}

// The recording of Session() as a drive scenario.
std::string RecordedScenario() {
  sim::VirtualClock clock;
  sim::SingleDrivePassThrough drive{CannedDrive{clock}};
  // Built without keepEverything, so the scenario carries the blanked serials and the dropped
  // READ(10) data the replay tests expect.
  platform::RecordingPassThrough recorder(drive, clock);
  static_cast<void>(Send(recorder, Session()));
  std::ostringstream out;
  recorder.WriteScenario(out, "canned drive");
  return out.str();
}

TEST(ReplayedDrive, AnswersAsRecordedAndTakesTheRecordedTime) {
  sim::DriveScenario scenario;
  std::string error;
  // The scenario text written by WriteScenario must read back without error before anything is
  // replayed.
  ASSERT_TRUE(sim::ParseDriveScenario(RecordedScenario(), scenario, error)) << error;
  sim::VirtualClock clock;
  sim::SimPassThrough passThrough(clock);
  sim::InstallDrives(scenario, passThrough);

  const Sent replayed = Send(passThrough, Session());
  // With true, a recording that is not used up also counts as a failure; here all seven commands
  // match.
  EXPECT_TRUE(passThrough.ReplayFailures(true).empty());
  // The replay advances the clock by each recorded duration: 7 × 1500 µs = 10500 µs.
  EXPECT_EQ(clock.Now(), std::chrono::microseconds(1500) * Session().size());
  ASSERT_EQ(replayed.outcomes.size(), Session().size());
  // INQUIRY as recorded: the serial number blank; the rest of the 96-byte buffer untouched.
  EXPECT_EQ(std::vector<std::uint8_t>(replayed.dataIn[0].begin(), replayed.dataIn[0].begin() + 60),
            InquiryBlanked());
  // The recorded 60 bytes are replayed, and byte 60 keeps the 0xCC that Send put there.
  EXPECT_EQ(replayed.dataIn[0][60], 0xCC);
  EXPECT_EQ(replayed.outcomes[0].bytesTransferred, 60u);
  // Disc content comes back as zeros of the recorded length.
  EXPECT_EQ(std::vector<std::uint8_t>(replayed.dataIn[3].begin(), replayed.dataIn[3].begin() + 5),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0xCC}));
  EXPECT_EQ(std::vector<std::uint8_t>(replayed.dataIn[4].begin(), replayed.dataIn[4].end()),
            (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  // The refused command replays as delivered with CHECK CONDITION and its sense, not as a
  // transport failure.
  EXPECT_TRUE(replayed.outcomes[6].delivered);
  EXPECT_EQ(replayed.outcomes[6].scsiStatus, platform::kStatusCheckCondition);
  EXPECT_EQ(platform::DecodeSense(replayed.outcomes[6].sense), platform::sense::kBecomingReady);
}

TEST(ReplayedDrive, StopsAtTheFirstCommandThatDiffersAndNamesIt) {
  const std::string scenarioText = RecordedScenario();
  struct Case {
    std::string name;
    void (*change)(std::vector<Command>&);
    std::size_t failingCommand;  // from here on every command fails in the transport
    std::string failure;
  };
  // In "a command less", failingCommand 99 is beyond every index, so every command is delivered.
  // The missing command shows only as a failure when the program is done.
  const Case cases[] = {
      {"a CDB byte", [](std::vector<Command>& s) { s[4].cdb[8] = 5; }, 4,
       "replay of D:\\: command 4 differs from the recording: expected CDB 3C 02 00 00 00 00 00 "
       "00 04 00 00 00, got CDB 3C 02 00 00 00 00 00 00 05 00 00 00"},
      {"the direction", [](std::vector<Command>& s) { s[6].direction = platform::kDataIn; }, 6,
       "command 6 differs from the recording: CDB 00 00 00 00 00 00 00 00 00 00 00 00, direction "
       "2 recorded, 1 sent"},
      {"the transfer length", [](std::vector<Command>& s) { s[3].length = 4096; }, 3,
       "command 3 differs from the recording: CDB 28 00 00 00 00 10 00 00 01 00 00 00, transfer "
       "length 2048 recorded, 4096 sent"},
      {"a data-out byte", [](std::vector<Command>& s) { s[5].out[2] = 0x33; }, 5,
       "command 5 differs from the recording: CDB 3B 05 00 00 00 00 00 00 04 00 00 00, data out "
       "differs at byte 2"},
      {"a command more", [](std::vector<Command>& s) { s.push_back({{0x1B}, platform::kDataNone, 0, {}}); },
       7, "command 7 is not in the recording (it holds 7): got CDB 1B 00"},
      {"a command less", [](std::vector<Command>& s) { s.pop_back(); }, 99,
       "the program sent 6 commands, the recording holds 7; command 6 (CDB 00 00 00 00 00 00 00 "
       "00 00 00 00 00) never came"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DriveScenario scenario;
    std::string error;
    ASSERT_TRUE(sim::ParseDriveScenario(scenarioText, scenario, error)) << error;
    sim::VirtualClock clock;
    sim::SimPassThrough passThrough(clock);
    sim::InstallDrives(scenario, passThrough);
    std::vector<Command> session = Session();
    c.change(session);
    // One more INQUIRY is added only where a command fails in transport. For "a command more" the
    // session grows from 8 to 9 commands, and commands 7 and 8 must both fail.
    if (c.failingCommand < session.size()) {
      // Another command sent after the one that differs fails as well.
      session.push_back({{0x12, 0, 0, 0, 96}, platform::kDataIn, 96, {}});
    }
    const Sent sent = Send(passThrough, session);
    for (std::size_t i = 0; i < sent.outcomes.size(); ++i) {
      // Commands before the first difference are delivered; each one from it onwards fails with
      // kErrorIoDevice.
      EXPECT_EQ(sent.outcomes[i].delivered, i < c.failingCommand) << i;
      if (i >= c.failingCommand) {
        EXPECT_EQ(sent.outcomes[i].systemError, platform::kErrorIoDevice);
      }
    }
    const auto failures = passThrough.ReplayFailures(true);
    // However many commands fail, a single failure is reported, naming the first that differed.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(c.failure), std::string::npos) << failures[0];
    // While the program is still at work, a recording not yet used up is no failure.
    EXPECT_EQ(passThrough.ReplayFailures(false).empty(), c.failingCommand > session.size());
  }
}

TEST(ReplayedDrive, RandomFillerTheHostMarkedMayDifferAndNothingElse) {
  // A handshake-like WRITE BUFFER: bytes 1 and 3 are the result, bytes 0 and 2 random filler.
  const Cdb cdb{0x3B, 5, 0, 0, 0, 0, 0, 0, 4};
  // Marks bytes 0 and 2 of the four data-out bytes as filler.
  const std::vector<std::uint8_t> filler{1, 0, 1, 0};
  sim::VirtualClock recordingClock;
  sim::SingleDrivePassThrough drive{CannedDrive{recordingClock}};
  platform::RecordingPassThrough recorder(drive, recordingClock);
  static_cast<void>(Send(recorder, {{cdb, platform::kDataOut, 4, {0x11, 0x22, 0x33, 0x44}, filler}}));
  std::ostringstream recording;
  recorder.WriteScenario(recording, "handshake");
  // The marks are written as two hex digits per byte, "01" or "00".
  EXPECT_NE(recording.str().find("\"dataOutFiller\": \"01000100\""), std::string::npos)
      << recording.str();

  const struct {
    const char* name;
    std::vector<std::uint8_t> out;
    std::string failure;  // empty: the replay goes as recorded
  } cases[] = {
      {"other filler", {0x99, 0x22, 0x77, 0x44}, ""},
      {"another result byte", {0x11, 0x22, 0x33, 0x45},
       "command 0 differs from the recording: CDB 3B 05 00 00 00 00 00 00 04 00 00 00, data out "
       "differs at byte 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DriveScenario scenario;
    std::string error;
    ASSERT_TRUE(sim::ParseDriveScenario(recording.str(), scenario, error)) << error;
    sim::VirtualClock clock;
    sim::SimPassThrough passThrough(clock);
    sim::InstallDrives(scenario, passThrough);
    // The replaying program marks its filler too, but the recording's marks decide.
    static_cast<void>(Send(passThrough, {{cdb, platform::kDataOut, 4, c.out, {}}}));
    const auto failures = passThrough.ReplayFailures(true);
    if (c.failure.empty()) {
      EXPECT_TRUE(failures.empty()) << failures.front();
    } else {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_NE(failures[0].find(c.failure), std::string::npos) << failures[0];
    }
  }
}

// Two INQUIRYs each announce 96 bytes; the first gives only 16 bytes of room, the second 96.
TEST(ReplayedDrive, AnswersWhatTheSystemRefusedAsTheSystemDid) {
  // Recorded over the simulated PC's own pass-through: an INQUIRY whose buffer is shorter than the
  // length it announces never reaches the drive, and the next one does.
  const auto send = [](platform::ScsiPassThrough& passThrough) {
    auto opened = passThrough.OpenRoot("D:\\");
    std::vector<ScsiOutcome> outcomes;
    if (opened.device == nullptr) return outcomes;
    for (const std::size_t room : {16u, 96u}) {
      std::vector<std::uint8_t> buffer(room);
      ScsiRequest request;
      request.cdb = {0x12, 0, 0, 0, 96};
      request.direction = platform::kDataIn;
      request.buffer = buffer;
      request.transferLength = 96;
      outcomes.push_back(opened.device->Execute(request));
    }
    return outcomes;
  };
  sim::VirtualClock clock;
  sim::SimPassThrough emulated(clock);
  emulated.AddDrive({}, {});
  // Records over the simulated pass-through, so the system's refusal of the first INQUIRY is what
  // gets recorded.
  platform::RecordingPassThrough recorder(emulated, clock);
  const auto recorded = send(recorder);
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_FALSE(recorded[0].delivered);
  // The refused command is not delivered and carries kErrorInvalidParameter as its system error.
  EXPECT_EQ(recorded[0].systemError, platform::kErrorInvalidParameter);
  EXPECT_TRUE(recorded[1].delivered);

  std::ostringstream text;
  recorder.WriteScenario(text, "refused");
  sim::DriveScenario scenario;
  std::string error;
  ASSERT_TRUE(sim::ParseDriveScenario(text.str(), scenario, error)) << error;
  sim::SimPassThrough replayed(clock);
  sim::InstallDrives(scenario, replayed);
  // The same two requests are sent to a pass-through built from the recording alone.
  const auto again = send(replayed);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_FALSE(again[0].delivered);
  EXPECT_EQ(again[0].systemError, platform::kErrorInvalidParameter);
  EXPECT_TRUE(again[1].delivered);
  // The second INQUIRY transfers as many bytes in the replay as it did when recorded.
  EXPECT_EQ(again[1].bytesTransferred, recorded[1].bytesTransferred);
  EXPECT_TRUE(replayed.ReplayFailures(true).empty());
}

TEST(ReplayedDrive, ScenarioReaderRefusesWhatARecordingCannotHold) {
  const struct {
    std::string drive;
    std::string error;
  } cases[] = {
      {R"({"root": "D:\\", "faults": [], "replay": []})", "drives[0]: unknown key \"faults\""},
      {R"({"replay": [{"cdb": "12 00 00"}]})", "drives[0].replay[0].cdb: must be 12 bytes"},
      {R"({"replay": [{"direction": "in"}]})", "drives[0].replay[0]: needs a \"cdb\""},
      {R"({"replay": [{"cdb": "000000000000000000000000", "bytesTransferred": 1,
                       "dataIn": "0102"}]})",
       "drives[0].replay[0].dataIn: holds more bytes than were transferred"},
      {R"({"replay": [{"cdb": "000000000000000000000000", "dataOut": "0102",
                       "dataOutFiller": "01"}]})",
       "drives[0].replay[0].dataOutFiller: must mark each data-out byte"},
      {R"({"replay": [{"cdb": "000000000000000000000000", "colour": 1}]})",
       "drives[0].replay[0]: unknown key \"colour\""},
  };
  for (const auto& c : cases) {
    sim::DriveScenario scenario;
    std::string error;
    // Each case is wrapped as the only element of "drives", which is why every expected error
    // begins with "drives[0]".
    EXPECT_FALSE(sim::ParseDriveScenario(R"({"drives": [)" + c.drive + "]}", scenario, error))
        << c.drive;
    // The whole error text must match exactly, unlike the replay failures, which are searched for
    // with find.
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
