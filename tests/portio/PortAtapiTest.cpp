// SPDX-License-Identifier: MIT
// Packet commands through the task-file registers against the emulated packet device. The
// scenarios give port accesses no time of their own (accessNs 0): a wait that polled without
// sleeping on the clock would never see the device become ready, and the test would hang.
#include <gtest/gtest.h>

#include <numeric>

#include "PortIoTestSupport.h"

namespace zerdix::portio_test {
namespace {

// Builds a scenario with accessNs 0. For example, Channels("[]") gives {"accessNs": 0, "channels":
// [], "controllers": {}}.
std::string Channels(std::string_view channels, std::string_view controllers = "{}") {
  return R"({"accessNs": 0, "channels": )" + std::string(channels) + R"(, "controllers": )" +
         std::string(controllers) + "}";
}

// Master() gives [{"base": "0x1F0", "master": {}}], a single channel at 0x1F0 whose master is the
// given device.
std::string Master(std::string_view device = "{}") {
  return R"([{"base": "0x1F0", "master": )" + std::string(device) + "}]";
}

// A rig that skips Start(): it loads the port library, selects the master at 0x1F0 and sets a 1 s
// command timeout, so tests call the packet layer directly.
struct AtapiRig : Rig {
  explicit AtapiRig(std::string_view json) : Rig(json) {
    EXPECT_TRUE(driver->LoadPortLibrary());
    EXPECT_TRUE(driver->IsPortReady());
    atapi().SetCurrentDrive(0x1F0, taskfile::kSelectMaster);
    // The timeout test below relies on this 1 s limit: a timed-out command must report at least
    // 1.0 elapsed seconds.
    atapi().SetTimeoutSeconds(1.0);
  }
  PortAtapi& atapi() { return driver->Atapi(); }
  EmulatedDrive& drive() { return *machine->Drive(0x1F0, 0); }
};

TEST(PortAtapiReset, TheSignatureTellsAPacketDeviceIsThere) {
  struct Case {
    const char* name;
    std::string scenario;
    std::uint16_t base;
    std::uint8_t select;
    bool present;
  };
  // Reset stays busy for 400 ms in the second case, and the device must still be found, so the
  // reset's wait outlasts that.
  const std::string slow = R"({"timing": {"resetNs": 400000000}})";
  const Case cases[] = {
      {"master present", Channels(Master()), 0x1F0, taskfile::kSelectMaster, true},
      {"reset busy for 400 ms", Channels(Master(slow)), 0x1F0, taskfile::kSelectMaster, true},
      {"empty slave beside a master", Channels(Master()), 0x1F0, taskfile::kSelectSlave, false},
      {"no channel at all", Channels(Master()), 0x170, taskfile::kSelectMaster, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtapiRig rig(c.scenario);
    EXPECT_EQ(rig.atapi().ResetPortDevice(c.base, c.select), c.present);
  }
}

// Case 1 moves 96 bytes in one block. Case 2 moves them in three blocks of 32. Case 3 fills a
// 50-byte buffer and drops the other 46. In each case the buffer must match the start of the
// drive's inquiry data.
TEST(PortAtapiPacket, DataInArrivesInTheBlocksTheByteCountAllows) {
  AtapiRig rig(Channels(Master()));
  const std::vector<std::uint8_t> inquiry = rig.drive().StandardInquiry();
  struct Case {
    std::uint32_t byteCount;  // the host's limit per data block
    std::size_t capacity;
    std::uint32_t moved;
  };
  // 96 bytes in one block, in blocks of 32, and into a buffer of 50 with the rest dropped.
  for (const Case& c : {Case{96, 96, 96}, Case{32, 96, 96}, Case{96, 50, 50}}) {
    SCOPED_TRACE(c.byteCount);
    std::vector<std::uint8_t> buffer(c.capacity, 0xEE);
    PortCommandResult result;
    ASSERT_TRUE(rig.atapi().SendPacketCommand(0x1F0, taskfile::kSelectMaster, portcdb::kInquiry,
                                              result, buffer, c.byteCount, kPortDataIn));
    EXPECT_EQ(result.completion, kCompletionGood);
    EXPECT_EQ(result.bytesMoved, c.moved);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), inquiry.begin()));
    EXPECT_EQ(result.command, portcdb::kInquiry);
  }
}

TEST(PortAtapiPacket, DataOutReachesTheDriveAndReadsBackUnchanged) {
  AtapiRig rig(Channels(Master()));
  rig.drive().settingsBlock.assign(1024, 0);
  std::vector<std::uint8_t> data = Pattern(300, 4);
  // WRITE SETTINGS BLOCK and READ SETTINGS BLOCK at 0x20, 300 bytes, in blocks of 128 bytes.
  const Cdb write{0xCB, 0, 0, 0, 0, 0x20, 0, 0x01, 0x2C, 0, 0, 0};
  const Cdb read{0xCC, 0, 0, 0, 0, 0x20, 0, 0x01, 0x2C, 0, 0, 0};
  PortCommandResult result;
  ASSERT_TRUE(rig.atapi().SendPacketCommand(0x1F0, taskfile::kSelectMaster, write, result, data,
                                            128, kPortDataOut));
  EXPECT_EQ(result.bytesMoved, 300u);
  // The drive's settings block must hold the data from offset 0x20 on.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.drive().settingsBlock.begin() + 0x20));
  std::vector<std::uint8_t> back(300);
  ASSERT_TRUE(rig.atapi().SendPacketCommand(0x1F0, taskfile::kSelectMaster, read, result, back,
                                            128, kPortDataIn));
  EXPECT_EQ(back, data);
}

// Each failing command must end with its sense filled in and with REQUEST SENSE (0x03) as the last
// command the drive saw. In case 2, byte 8 asks for 16 bytes at offset 0x20 of a 16-byte block.
TEST(PortAtapiPacket, AnErrorIsFollowedByRequestSense) {
  AtapiRig rig(Channels(Master()));
  rig.drive().settingsBlock.assign(16, 0);
  struct Case {
    const char* name;
    Cdb cdb;
    std::uint8_t direction;
    std::uint32_t length;
    SenseTriple sense;
  };
  const Case cases[] = {
      {"unknown opcode", Cdb{0xE7}, kPortNoData, 0, {0x5, 0x20, 0x00}},
      {"read past the settings block", Cdb{0xCC, 0, 0, 0, 0, 0x20, 0, 0, 0x10}, kPortDataIn, 16,
       {0x5, 0x21, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> buffer(c.length);
    PortCommandResult result;
    EXPECT_FALSE(rig.atapi().SendPacketCommand(0x1F0, taskfile::kSelectMaster, c.cdb, result,
                                               buffer, c.length, c.direction));
    EXPECT_EQ(result.completion, kCompletionSense);
    EXPECT_EQ((SenseTriple{result.senseKey, result.asc, result.ascq}), c.sense);
    EXPECT_EQ(result.timedOut, 0);
    EXPECT_EQ(rig.drive().history().back().cdb[0], 0x03) << "REQUEST SENSE went to the drive";
  }
  // The next command finds the sense cleared.
  EXPECT_TRUE(rig.atapi().TestUnitReady());
}

// INQUIRY (0x12) is made to time out. The command must fail without moving data after at least the
// 1 s limit but within 3 s of rig clock time. It must also reset the device exactly once.
TEST(PortAtapiPacket, ACommandPastItsLimitResetsTheDevice) {
  AtapiRig rig(Channels(
      Master(R"({"drive": {"faults": [{"opcode": "0x12", "timeout": true}]}})")));
  const int resets = rig.machine->Device(0x1F0, 0)->Resets();
  std::vector<std::uint8_t> buffer(96);
  PortCommandResult result;
  const auto before = rig.clock.Now();
  EXPECT_FALSE(rig.atapi().SendPacketCommand(0x1F0, taskfile::kSelectMaster, portcdb::kInquiry,
                                             result, buffer, 96, kPortDataIn));
  EXPECT_EQ(result.timedOut, 1);
  EXPECT_EQ(result.completion, kCompletionNone);
  EXPECT_EQ(result.bytesMoved, 0u);
  EXPECT_GE(result.elapsedSeconds, 1.0);
  EXPECT_LT(rig.clock.Now() - before, std::chrono::seconds(3));
  EXPECT_EQ(rig.machine->Device(0x1F0, 0)->Resets(), resets + 1);
  // After the reset the device answers again.
  EXPECT_TRUE(rig.atapi().SendPacketCommand(0x1F0, taskfile::kSelectMaster, portcdb::kInquiry,
                                            result, buffer, 96, kPortDataIn));
}

// IdentifyPortDevice succeeds in all three cases and always overwrites text. A good answer gives
// vendor+product+revision, a timeout gives "ABNORMAL DEVICE", and a refusal gives "".
TEST(PortAtapiIdentify, TextIsVendorProductRevisionOrAbnormal) {
  struct Case {
    const char* name;
    std::string device;
    std::string text;
  };
  const Case cases[] = {
      {"answers", "{}", "ZERDIX  EMULATED DVD-RW 1.00"},
      {"INQUIRY times out", R"({"drive": {"faults": [{"opcode": "0x12", "timeout": true}]}})",
       "ABNORMAL DEVICE"},
      {"INQUIRY refused", R"({"drive": {"faults": [{"opcode": "0x12", "sense": "05/24/00"}]}})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtapiRig rig(Channels(Master(c.device)));
    std::string text = "junk";
    EXPECT_TRUE(rig.atapi().IdentifyPortDevice(0x1F0, taskfile::kSelectMaster, text));
    EXPECT_EQ(text, c.text);
  }
}

TEST(PortAtapiIdentify, AShortReplyFillsOnlyWhatCame) {
  AtapiRig rig(Channels(Master(R"({"timing": {"shortReplyBytes": 10}})")));
  std::vector<std::uint8_t> buffer(96, 0xEE);
  PortCommandResult result;
  ASSERT_TRUE(rig.atapi().SendPacketCommand(0x1F0, taskfile::kSelectMaster, portcdb::kInquiry,
                                            result, buffer, 96, kPortDataIn));
  // The drive sends 10 bytes fewer than asked: 96 − 10 = 86 are moved, and byte 86 keeps its 0xEE
  // fill.
  EXPECT_EQ(result.bytesMoved, 86u);
  EXPECT_EQ(buffer[86], 0xEE);
}

// TEST UNIT READY (0x00) answers unit attention 06/29/00 every time. ClearUnitAttention with a 2 s
// limit must give up between 2 and 3 s on the rig clock. WaitUnitReady must give up between 10 and
// 11 s.
TEST(PortAtapiUnitAttention, WaitsAreBoundedEvenWhenTheDriveNeverSettles) {
  AtapiRig rig(Channels(Master(
      R"({"drive": {"faults": [{"opcode": "0x00", "repeat": "always", "sense": "06/29/00"}]}})")));
  auto start = rig.clock.Now();
  EXPECT_FALSE(rig.atapi().ClearUnitAttention(2.0, std::chrono::milliseconds(300)));
  EXPECT_GE(rig.clock.Now() - start, std::chrono::seconds(2));
  EXPECT_LT(rig.clock.Now() - start, std::chrono::seconds(3));
  start = rig.clock.Now();
  EXPECT_FALSE(rig.atapi().WaitUnitReady());
  EXPECT_GE(rig.clock.Now() - start, std::chrono::seconds(10));
  EXPECT_LT(rig.clock.Now() - start, std::chrono::seconds(11));
}

// With the same endless unit attention, a full flash of a 0x20000-byte image must still succeed
// and leave the chip holding the image.
TEST(PortAtapiUnitAttention, AFlashGoesOnAfterTheLimit) {
  Rig rig(OneDrive(R"({"row": 0})", "{}",
                   R"({"faults": [{"opcode": "0x00", "repeat": "always", "sense": "06/29/00"}]})"));
  ASSERT_TRUE(rig.Start());
  const std::vector<std::uint8_t> image = Pattern(0x20000, 9);
  rig.driver->SetImage(image);
  EXPECT_TRUE(rig.driver->RunFlash(true));
  EXPECT_TRUE(rig.machine->Chip(0x1F0, 0)->contents == image);
}

// When MODE SENSE (0x5A) is refused every time, the drive type is 0.
TEST(PortAtapiJudge, DriveTypeFromCapabilitiesAndFeatures) {
  struct Case {
    const char* name;
    std::string drive;
    std::uint8_t type;
  };
  const Case cases[] = {
      {"reads CD only", R"({"capabilities": {"readCapabilities": 0, "writeCapabilities": 0}})", 1},
      {"reads DVD, writes no CD-RW", R"({"capabilities": {"readCapabilities": 8, "writeCapabilities": 1}})", 2},
      {"writes CD-RW, no DVD", R"({"capabilities": {"readCapabilities": 0, "writeCapabilities": 3}})", 3},
      {"DVD writer of every kind", R"({"capabilities": {"readCapabilities": "0x3B", "writeCapabilities": "0x33"}})", 12},
      {"no page 2Ah", R"({"faults": [{"opcode": "0x5A", "repeat": "always", "sense": "05/24/00"}]})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtapiRig rig(Channels(Master(R"({"drive": )" + c.drive + "}")));
    EXPECT_EQ(rig.atapi().JudgeDriveType(), c.type);
  }
}

// For types 1 to 12, the area follows the type even with the length fixed at 0x80000. Other
// nonzero types give an empty area. Type 0 picks by image length, e.g. 0x200000 gives
// 0x1E0000+0x20000, its last 0x20000 bytes. A length not listed, such as 0x30000, gives an empty
// area.
TEST(PortAtapiJudge, SkipAreaByTypeAndImageLength) {
  struct Case {
    std::uint32_t length;
    std::uint8_t type;
    SkipArea area;
  };
  const Case cases[] = {
      {0x80000, 1, {0x2000, 0x1000}},    {0x80000, 2, {0x2000, 0x2000}},
      {0x80000, 3, {0x3000, 0x1000}},    {0x80000, 4, {0x3000, 0x1000}},
      {0x80000, 5, {0x2000, 0x2000}},    {0x80000, 11, {0x2000, 0x2000}},
      {0x80000, 12, {0x1E0000, 0x20000}}, {0x80000, 13, {0, 0}},
      {0x80000, 14, {0, 0}},             {0x80000, 200, {0, 0}},
      {0x20000, 0, {0x2000, 0x1000}},    {0x40000, 0, {0x2000, 0x2000}},
      {0x80000, 0, {0x3000, 0x1000}},    {0x100000, 0, {0x2000, 0x2000}},
      {0x200000, 0, {0x1E0000, 0x20000}}, {0x30000, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkipAreaFor(c.length, c.type), c.area) << c.length << " type " << int(c.type);
  }
}

// The legacy channels come first, then the controllers' ranges in the order reported. Within a
// channel the slave comes first. Products are padded to 16 characters, vendors to 8 and revisions
// to 4.
TEST(PortDiscovery, LegacyChannelsThenControllerRangesSlaveBeforeMaster) {
  const std::string channels = R"([
      {"base": "0x1F0", "master": {}, "slave": {"drive": {"product": "SLAVE ONE"}}},
      {"base": "0x170", "master": {"drive": {"product": "SECONDARY"}}},
      {"base": "0xE000", "slave": {"drive": {"product": "PCI SLAVE"}}},
      {"base": "0xD000", "master": {"drive": {"product": "SCSI CARD"}}}])";
  // The IDE controller also reports the legacy range 170h and a 16-port range: neither is probed
  // (again).
  const std::string controllers = R"({
      "ide": [[{"start": "0x1F0", "length": 8}, {"start": "0x3F6", "length": 1}],
              [{"start": "0x170", "length": 8}, {"start": "0xE000", "length": 8},
               {"start": "0xE010", "length": 16}]],
      "scsi": [[{"start": "0xD000", "length": 8}]]})";
  Rig rig(Channels(channels, controllers));
  ASSERT_TRUE(rig.Start());
  struct Seen {
    std::uint16_t base;
    std::uint16_t position;
    std::string product;
  };
  const Seen expected[] = {{0x1F0, 1, "SLAVE ONE       "},
                           {0x1F0, 0, "EMULATED DVD-RW "},
                           {0x170, 0, "SECONDARY       "},
                           {0xE000, 1, "PCI SLAVE       "},
                           {0xD000, 0, "SCSI CARD       "}};
  ASSERT_EQ(rig.driver->DeviceCount(), 5);
  for (int i = 0; i < 5; ++i) {
    const PortDeviceEntry* entry = rig.driver->DeviceEntry(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ioBase, expected[i].base) << i;
    EXPECT_EQ(entry->position, expected[i].position) << i;
    EXPECT_EQ(entry->product, expected[i].product) << i;
    EXPECT_EQ(entry->vendor, "ZERDIX  ");
    EXPECT_EQ(entry->revision, "1.00");
    // The identification is the three padded fields joined with no separator.
    EXPECT_EQ(entry->identification, entry->vendor + entry->product + entry->revision);
  }
  EXPECT_EQ(rig.driver->DeviceEntry(5), nullptr);
  EXPECT_EQ(rig.driver->CurrentIndex(), 0);
  EXPECT_EQ(rig.driver->IdeControllerCount(), 2);
  EXPECT_EQ(rig.driver->ScsiAdapterCount(), 1);
  // CD-ROMs stay removed while the driver lives. Destroying the driver re-enumerates once and
  // brings them back.
  EXPECT_TRUE(rig.machine->deviceManager().cdRomsRemoved);
  EXPECT_TRUE(rig.driver->SelectDevice(4));
  EXPECT_FALSE(rig.driver->SelectDevice(5));
  EXPECT_EQ(rig.driver->CurrentDeviceEntry()->ioBase, 0xD000);
  rig.driver.reset();
  EXPECT_EQ(rig.machine->deviceManager().reEnumerations, 1);
  EXPECT_FALSE(rig.machine->deviceManager().cdRomsRemoved);
}

// A channel a system driver still owns is never touched, neither its registers nor its control
// port; the others are found as before.
TEST(PortDiscovery, AChannelASystemDriverOwnsIsNeverTouched) {
  const std::string channels = R"([
      {"base": "0x1F0", "master": {"drive": {"product": "PRIMARY"}}},
      {"base": "0x170", "master": {"drive": {"product": "SECONDARY"}}},
      {"base": "0xE000", "slave": {"drive": {"product": "PCI SLAVE"}}}])";
  Rig rig(Channels(channels, R"({"ide": [[{"start": "0xE000", "length": 8}]]})"));
  // Channels 0x170 and 0xE000 belong to a system driver, so only the device at 0x1F0 can be found.
  rig.machine->deviceManager().ownedChannels = {0x170, 0xE000};
  rig.machine->bus().recordWrites = true;
  ASSERT_TRUE(rig.Start());
  ASSERT_EQ(rig.driver->DeviceCount(), 1);
  EXPECT_EQ(rig.driver->DeviceEntry(0)->ioBase, 0x1F0);
  for (const SimPortBus::Write& write : rig.machine->bus().writes) {
    // The secondary channel's registers 170h–177h and its control port 376h.
    const bool secondary = (write.port >= 0x170 && write.port < 0x178) || write.port == 0x376;
    const bool pci = write.port >= 0xE000 && write.port <= 0xE206;
    EXPECT_FALSE(secondary || pci) << std::hex << write.port;
  }
  // Writes must have been recorded, so the loop above checked something.
  EXPECT_FALSE(rig.machine->bus().writes.empty());
}

// Nine channels at 0xC000..0xC080 hold 18 devices, but only 16 are kept. Entry 15 is channel 7's
// master (slave first): 0xC000 + 0x70 = 0xC070. Channel 8 is dropped.
TEST(PortDiscovery, TheTableKeepsSixteenDevices) {
  std::string channels = "[";
  std::string ranges = "[";
  for (int i = 0; i < 9; ++i) {
    const std::string base = std::to_string(0xC000 + 0x10 * i);
    channels += std::string(i ? "," : "") + R"({"base": )" + base + R"(, "master": {}, "slave": {}})";
    ranges += std::string(i ? "," : "") + R"({"start": )" + base + R"(, "length": 8})";
  }
  // All nine ranges are listed as a single SCSI adapter.
  Rig rig(Channels(channels + "]", R"({"scsi": [)" + ranges + "]]}"));
  ASSERT_TRUE(rig.Start());
  EXPECT_EQ(rig.driver->DeviceCount(), 16);
  EXPECT_EQ(rig.driver->DeviceEntry(15)->ioBase, 0xC070);
}

// A missing library, or one reporting state 3, still loads without failing, but ports are not
// ready and an error is given. Engine reads return 0, and engine writes add no bus access.
TEST(PortLibrary, AMissingOrFailingLibraryIsNotReadyAndTheEnginesPortsAreInert) {
  for (const char* scenario : {R"({"libraryMissing": true})", R"({"libraryState": 3})"}) {
    SCOPED_TRACE(scenario);
    Rig rig(scenario);
    EXPECT_TRUE(rig.driver->LoadPortLibrary());
    EXPECT_FALSE(rig.driver->IsPortReady());
    EXPECT_FALSE(rig.driver->PortError().empty());
    EXPECT_EQ(EngineInByte(0x1F7), 0);
    const auto accesses = rig.machine->bus().Accesses();
    EngineOutByte(0x1F7, 0xA0);
    EXPECT_LE(rig.machine->bus().Accesses(), accesses);
  }
}

}  // namespace
}  // namespace zerdix::portio_test
