// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/AtapiDevice.h"
#include "platform/ScsiRequestBlocks.h"
#include "tests/device/TransportTestSupport.h"

namespace zerdix::device {
namespace {

using platform::ScsiAddress;
using sim::EmulatedDriveConfig;
using sim::FaultRule;
using sim::SimDriveSetup;
using testing::CountReceived;
using testing::SimPc;
using testing::StringLog;
using AddressMode = SimDriveSetup::AddressMode;

// Every other field keeps its default, so the drives in the scan tests differ only by product
// name, which the expected rows use to tell them apart.
EmulatedDriveConfig Product(const std::string& product) {
  EmulatedDriveConfig config;
  config.identity.product = product;
  return config;
}

// Registers one drive under the given root, which reports its address in the given way; the tests
// pass an empty address with the modes that have no address to report.
void AddAt(SimPc& pc, const std::string& root, AddressMode mode, ScsiAddress address,
           const std::string& product) {
  SimDriveSetup setup;
  setup.root = root;
  setup.addressMode = mode;
  setup.address = address;
  pc.passThrough.AddDrive(setup, Product(product));
}

// Traced: F at adapter 0 sorts first and D at adapter 1 second; drives whose address query fails
// are numbered in listing order from adapter two, so E takes 2 and the next such drive takes 3.
TEST(AtapiDeviceScan, SortsByAddressAndNumbersDrivesWithoutAddressFromAdapterTwo) {
  SimPc pc;
  AddAt(pc, "D:\\", AddressMode::kFound, {1, 0, 0, 0}, "DRIVE D");
  AddAt(pc, "E:\\", AddressMode::kQueryFails, {}, "DRIVE E");
  AddAt(pc, "F:\\", AddressMode::kFound, {0, 0, 1, 0}, "DRIVE F");
  AddAt(pc, "G:\\", AddressMode::kNoDrive, {}, "DRIVE G");
  AddAt(pc, "H:\\", AddressMode::kQueryFails, {}, "DRIVE H");
  AddAt(pc, "I:\\", AddressMode::kFound, {3, 0, 0, 0}, "DRIVE I");
  const auto device = pc.Scan();

  struct Expected {
    const char* root;
    ScsiAddress address;
    const char* product;
  };
  // H gets adapter 3 like I; equal addresses keep their listing order. G cannot be opened.
  const std::vector<Expected> expected = {{"F:\\", {0, 0, 1, 0}, "DRIVE F"},
                                          {"D:\\", {1, 0, 0, 0}, "DRIVE D"},
                                          {"E:\\", {2, 0, 0, 0}, "DRIVE E"},
                                          {"H:\\", {3, 0, 0, 0}, "DRIVE H"},
                                          {"I:\\", {3, 0, 0, 0}, "DRIVE I"}};
  ASSERT_EQ(device->DriveCount(), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].root);
    const DriveEntry* row = device->DeviceEntry(static_cast<int>(i));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->root, expected[i].root);
    EXPECT_EQ((ScsiAddress{row->adapter, row->path, row->target, row->lun}), expected[i].address);
    // The product field is 16 bytes padded with spaces: the seven characters of "DRIVE D" plus
    // nine blanks.
    EXPECT_EQ(FieldText(row->product), std::string(expected[i].product) + std::string(16 - 7, ' '));
    EXPECT_EQ(FieldText(row->vendor), "ZERDIX  ");
    EXPECT_EQ(FieldText(row->revision), "1.00");
    EXPECT_FALSE(row->viaAspi);
  }
  // Five rows fill indices 0 to 4, so index 5 returns null and is not present; a scan by itself
  // leaves no drive open.
  EXPECT_EQ(device->DeviceEntry(static_cast<int>(expected.size())), nullptr);
  EXPECT_FALSE(device->RowPresent(5));
  EXPECT_EQ(device->CurrentIndex(), AtapiDevice::kNoDriveOpen);
}

TEST(AtapiDeviceScan, KeepsTheFirstSixteenDrives) {
  SimPc pc;
  // Targets 0 to 17 on one adapter keep address order equal to listing order, so the sixteen rows
  // kept are R0 to R15, and R16 and R17 are dropped.
  for (int i = 0; i < 18; ++i) {
    AddAt(pc, "R" + std::to_string(i) + ":", AddressMode::kFound,
          {1, 0, static_cast<std::int16_t>(i), 0}, "DRIVE");
  }
  const auto device = pc.Scan();
  ASSERT_EQ(device->DriveCount(), AtapiDevice::kDriveRows);
  EXPECT_EQ(device->DeviceEntry(15)->root, "R15:");
  EXPECT_EQ(pc.passThrough.Drive(16).history().size(), 0u);  // never opened
}

TEST(AtapiDeviceScan, ListingFailureFindsNoDrives) {
  SimPc pc;
  pc.AddDrive();
  pc.passThrough.listingFails = true;
  EXPECT_EQ(pc.Scan()->DriveCount(), 0);
}

TEST(AtapiDeviceScan, RetriesIdentificationOfABlankDriveTenTimes) {
  struct Case {
    int blankInquiries;
    int inquiriesSeen;
    const char* vendor;
  };
  // With two blank replies the third inquiry identifies the drive; with a hundred the scan stops
  // after kIdentifyTries inquiries, and the row stays present with an empty vendor.
  const Case cases[] = {{2, 3, "ZERDIX  "}, {100, AtapiDevice::kIdentifyTries, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blankInquiries);
    SimPc pc;
    EmulatedDriveConfig config;
    config.identity.blankInquiries = c.blankInquiries;
    auto& drive = pc.AddDrive(config);
    const auto device = pc.Scan();
    ASSERT_EQ(device->DriveCount(), 1);
    EXPECT_EQ(CountReceived(drive, 0x12), c.inquiriesSeen);
    EXPECT_EQ(FieldText(device->DeviceEntry(0)->vendor), c.vendor);
    EXPECT_TRUE(device->DeviceEntry(0)->present);
  }
}

TEST(AtapiDeviceScan, ProbesTheNoDataQuirkOnlyUnderWow64) {
  struct Case {
    const char* name;
    bool wow64;
    bool dropsNoData;
    bool quirk;
    std::uint8_t turDirection;
    std::uint32_t turLength;
  };
  // Only the third case sets the quirk: it is set only when running under WOW64 and the
  // pass-through drops no-data commands.
  const Case cases[] = {
      {"native", false, false, false, platform::kDataNone, 0},
      {"wow64, commands arrive", true, false, false, platform::kDataNone, 0},
      {"wow64, no-data commands lost", true, true, true, platform::kDataIn, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPc pc;
    pc.system.wow64 = c.wow64;
    pc.passThrough.dropsNoDataCommands = c.dropsNoData;
    auto& drive = pc.AddDrive();
    const auto device = pc.Scan();
    EXPECT_EQ(device->NoDataQuirk(), c.quirk);
    EXPECT_EQ(CountReceived(drive, 0x5A) > 0, c.wow64);  // the probe reads the capabilities page
    EXPECT_FALSE(drive.tray().Locked());                 // and leaves the lock as it found it

    ASSERT_TRUE(device->OpenDrive(0));
    drive.ClearHistory();
    EXPECT_TRUE(device->TestUnitReady());
    ASSERT_EQ(drive.history().size(), 1u);  // the command reached the drive
    // With the quirk, TEST UNIT READY goes out as a data-in command asking for 16 bytes and still
    // reaches the drive; without it, it is a no-data command of zero length.
    EXPECT_EQ(drive.history()[0].direction, c.turDirection);
    EXPECT_EQ(drive.history()[0].transferLength, c.turLength);
  }
}

TEST(AtapiDeviceOpen, OpensUnlocksAndClosesDrives) {
  SimPc pc;
  pc.AddDrive();
  auto& second = pc.AddDrive();
  StringLog log;
  const auto device = pc.Scan(&log);

  // -1 means the current drive, which needs an open one.
  EXPECT_FALSE(device->OpenDrive(-1));
  ASSERT_TRUE(device->OpenDrive(1));
  EXPECT_EQ(device->CurrentIndex(), 1);
  // Opening a drive also unlocks it, which the simulated drive records in its vendor state.
  EXPECT_TRUE(second.vendor().unlocked);
  EXPECT_EQ(FieldText(device->CurrentIdentification().revision), "1.00");
  EXPECT_EQ(device->CurrentDeviceEntry(), device->DeviceEntry(1));

  // A row that is not present leaves the open drive as it was.
  EXPECT_FALSE(device->OpenDrive(5));
  EXPECT_EQ(device->CurrentIndex(), 1);
  EXPECT_TRUE(device->TestUnitReady());

  log.Clear();
  // Reopening the current drive repeats the full open sequence: a select line, two device lines,
  // then the trace of a command whose CDB starts with F3; rfind at position 0 checks only that the
  // line begins with that CDB and leaves the rest of the trace unchecked.
  ASSERT_TRUE(device->OpenDrive(-1));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "SELP=1 ");
  EXPECT_EQ(lines[1], "SDEV=1 ");
  EXPECT_EQ(lines[2], "SDEV=2 ");
  EXPECT_EQ(lines[3].rfind("CDB[F3, 00, 5A, 44, 58, 47, 41, 54, 45, 80, 00, 00]", 0), 0u);

  // Closing resets the index and the address, and a command sent with no open drive fails with
  // status kFailed.
  device->CloseDrive();
  EXPECT_EQ(device->CurrentIndex(), AtapiDevice::kNoDriveOpen);
  EXPECT_EQ(device->CurrentAddress(), platform::ScsiAddress{});
  EXPECT_FALSE(device->TestUnitReady());
  EXPECT_EQ(device->commandResult().status, CommandResult::kFailed);
}

TEST(AtapiDeviceOpen, FailedOpenRecordsTheSystemError) {
  SimPc pc;
  pc.AddDrive();
  const auto device = pc.Scan();
  // One queued open failure makes only the next open fail; the index becomes kOpenFailed, which
  // differs from kNoDriveOpen, and the adapter becomes -1.
  pc.passThrough.Setup(0).openFailures = 1;
  EXPECT_FALSE(device->OpenDrive(0));
  EXPECT_EQ(device->CurrentIndex(), AtapiDevice::kOpenFailed);
  EXPECT_EQ(device->CurrentAddress().adapter, -1);
  EXPECT_EQ(device->LastOpenError(), platform::kErrorFileNotFound);
  EXPECT_TRUE(device->OpenDrive(0));  // the path of an explicit device also works
  // Once the setup names its device path, opening by an explicit path succeeds only when the path
  // matches it.
  pc.passThrough.Setup(0).devicePath = "\\\\.\\CdRom0";
  EXPECT_TRUE(device->OpenDrive(0, "\\\\.\\CdRom0"));
  EXPECT_FALSE(device->OpenDrive(0, "\\\\.\\CdRom9"));
}

TEST(AtapiDeviceExecute, FillsTheCommandResultAndTracesEveryCommand) {
  SimPc pc;
  SimDriveSetup setup;
  // 2500 microseconds of latency gives the 0.0025 s elapsed time and the 0.002500 in the trace.
  setup.commandLatencyUs = 2500;
  pc.passThrough.AddDrive(setup, {});
  StringLog log;
  const auto device = pc.Scan(&log);
  ASSERT_TRUE(device->OpenDrive(0));

  // Success: one trace line, sense 00/00/00, the bytes moved.
  log.Clear();
  // INQUIRY (opcode 12h) for 96 bytes: the allocation length 60h shows in CDB byte 4 and as
  // XferSize.
  ASSERT_TRUE(device->Inquiry(0, 0, 0, 96, 0));
  EXPECT_EQ(device->commandResult().status, CommandResult::kSuccess);
  EXPECT_EQ(device->commandResult().bytesTransferred, 96u);
  EXPECT_DOUBLE_EQ(device->commandResult().elapsedSeconds, 0.0025);
  EXPECT_EQ(log.text(),
            "CDB[12, 00, 00, 00, 60, 00, 00, 00, 00, 00, 00, 00], Elapsed time: 0.002500, "
            "XferSize: 60h, Timeout: No, Sensekey: 00/00/00\n");
  // Each traced command flushes the log once.
  EXPECT_EQ(log.flushes(), 1);

  // CHECK CONDITION: status 2, the sense, nothing moved.
  log.Clear();
  // The simulated drive does not know E7h, so it answers CHECK CONDITION with sense 05/20/00, the
  // standard illegal request with an invalid operation code; XferSize is 0h although 32 bytes were
  // asked for.
  const platform::Cdb unknown = {0xE7, 0x01};
  EXPECT_FALSE(device->ExecuteCdb(unknown, platform::kDataIn, 32));
  EXPECT_EQ(device->commandResult().status, CommandResult::kCheckCondition);
  // SenseIs takes a key and an ASC; a different ASC fails even when the key is right.
  EXPECT_TRUE(device->SenseIs(0x05, 0x20));
  EXPECT_TRUE(device->SenseKeyIs(0x05));
  EXPECT_FALSE(device->SenseIs(0x05, 0x24));
  EXPECT_EQ(device->commandResult().cdb, unknown);
  EXPECT_EQ(log.text(),
            "CDB[E7, 01, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00], Elapsed time: 0.002500, "
            "XferSize: 0h, Timeout: No, Sensekey: 05/20/00\n");

  // A message after a failed command is followed by that command's trace again; after a
  // successful one it stands alone.
  log.Clear();
  device->WriteLogLine("STEP=1");
  EXPECT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0], "STEP=1 ");
  // "Sensekey: 05/20/00" is 18 characters, so finding it at size minus 18 means the repeated trace
  // ends with the failed command's sense.
  EXPECT_EQ(log.Lines()[1].find("Sensekey: 05/20/00"), log.Lines()[1].size() - 18);
  // A successful command replaces the remembered failure, so the next message gets no trace after
  // it.
  ASSERT_TRUE(device->TestUnitReady());
  log.Clear();
  device->WriteLogLine("STEP=2");
  EXPECT_EQ(log.text(), "STEP=2 \n");
}

TEST(AtapiDeviceExecute, InjectedFaultsReachTheCaller) {
  struct Case {
    const char* name;
    FaultRule rule;
    std::uint8_t status;
    platform::SenseTriple sense;
    bool timedOut;
    std::uint32_t systemError;
    double elapsedSeconds;
  };
  // Every rule targets opcode 00h, TEST UNIT READY, which is the one command each case sends after
  // opening.
  FaultRule sense;
  sense.opcode = 0x00;
  sense.sense = {0x03, 0x11, 0x05};
  FaultRule timeout;
  timeout.opcode = 0x00;
  timeout.action = FaultRule::Action::kTimeout;
  timeout.delayMs = 15000;
  FaultRule defaultTimeout = timeout;
  // With no delay, the time-out lasts the whole command time, kCommandTimeoutSeconds, instead of
  // 15 s.
  defaultTimeout.delayMs.reset();
  FaultRule transport;
  transport.opcode = 0x00;
  transport.action = FaultRule::Action::kTransportError;
  transport.systemError = 55;
  // No latency is configured, so the sense and transport failures take zero simulated seconds and
  // only the time-outs use up time.
  const Case cases[] = {
      {"sense", sense, CommandResult::kCheckCondition, {0x03, 0x11, 0x05}, false, 0, 0.0},
      {"time-out", timeout, CommandResult::kFailed, {}, true, platform::kErrorSemTimeout, 15.0},
      {"time-out of the whole command time",
       defaultTimeout,
       CommandResult::kFailed,
       {},
       true,
       platform::kErrorSemTimeout,
       AtapiDevice::kCommandTimeoutSeconds},
      {"transport", transport, CommandResult::kFailed, {}, false, 55, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPc pc;
    auto& drive = pc.AddDrive({}, {c.rule});
    StringLog log;
    const auto device = pc.Scan(&log);
    ASSERT_TRUE(device->OpenDrive(0));
    drive.ClearHistory();
    EXPECT_FALSE(device->TestUnitReady());
    const CommandResult& result = device->commandResult();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ((platform::SenseTriple{result.senseKey, result.asc, result.ascq}), c.sense);
    EXPECT_EQ(result.timedOut, c.timedOut);
    EXPECT_EQ(result.bytesTransferred, 0u);
    EXPECT_DOUBLE_EQ(result.elapsedSeconds, c.elapsedSeconds);
    if (c.status == CommandResult::kFailed) {
      // LastSystemError is checked only for failed commands: kErrorSemTimeout for both time-outs
      // and the injected 55 for the transport error.
      EXPECT_EQ(device->LastSystemError(), c.systemError);
    }
    EXPECT_EQ(pc.passThrough.Faults(0).Injected(), 1);
    EXPECT_TRUE(drive.history().empty());  // the failed command never reached the drive
    EXPECT_NE(log.text().find(c.timedOut ? "Timeout: Yes" : "Timeout: No"), std::string::npos);
    EXPECT_TRUE(device->TestUnitReady());  // the fault fired once
  }
}

TEST(AtapiDeviceExecute, RefusesTransfersLargerThanItsBuffers) {
  SimPc pc;
  auto& drive = pc.AddDrive();
  const auto device = pc.Scan();
  ASSERT_TRUE(device->OpenDrive(0));
  drive.ClearHistory();
  // A request 128 bytes over kBufferBytes is refused before anything is sent, while exactly
  // kBufferBytes is accepted, so the limit includes its end.
  EXPECT_FALSE(device->ReadBuffer(1, 0xF0, 0, AtapiDevice::kBufferBytes + 128, 0));
  EXPECT_EQ(device->commandResult().status, CommandResult::kFailed);
  EXPECT_TRUE(drive.history().empty());
  EXPECT_TRUE(device->ReadBuffer(1, 0xF0, 0, AtapiDevice::kBufferBytes, 0));
  EXPECT_EQ(device->commandResult().bytesTransferred, AtapiDevice::kBufferBytes);
}

TEST(AtapiDeviceExecute, StorageDescriptorGivesTheBusType) {
  SimPc pc;
  SimDriveSetup usb;
  usb.root = "E:\\";
  // The drive reports raw bus type 7, which StorageBusType decodes from the descriptor as
  // kBusTypeUsb.
  usb.busType = 7;
  pc.passThrough.AddDrive(usb, {});
  const auto device = pc.Scan();
  std::array<std::uint8_t, platform::kStorageDescriptorBytes> descriptor{};
  ASSERT_TRUE(device->QueryStorageDescriptor("E:\\", descriptor));
  EXPECT_EQ(platform::StorageBusType(descriptor), platform::kBusTypeUsb);
  // A root with no drive behind it yields no descriptor.
  EXPECT_FALSE(device->QueryStorageDescriptor("Z:\\", descriptor));
}

}  // namespace
}  // namespace zerdix::device
