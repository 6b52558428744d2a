// SPDX-License-Identifier: MIT
// Drives described by scenario files, seen through AtapiDevice.
#include <gtest/gtest.h>

#include <string>

#include "device/AtapiDevice.h"
#include "sim/DriveScenario.h"
#include "tests/device/TransportTestSupport.h"

namespace zerdix::device {
namespace {

using sim::DriveScenario;
using testing::SimPc;

DriveScenario Parse(const std::string& json) {
  DriveScenario scenario;
  std::string error;
  EXPECT_TRUE(sim::ParseDriveScenario(json, scenario, error)) << error;
  return scenario;
}

TEST(ScenarioDrives, FaultsReachTheCallerAsCommandResults) {
  SimPc pc;
  sim::InstallDrives(Parse(R"({"drives": [{"faults": [
      {"opcode": "0x4A", "sense": "02/3A/00", "repeat": "always"},
      {"opcode": "0x51", "occurrence": 2, "timeout": true, "delayMs": 2000},
      {"opcode": "0x46", "transportError": 1117}]}]})"),
                               pc.passThrough);
  const auto device = pc.Scan();
  ASSERT_TRUE(device->OpenDrive(0));

  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(device->IsTrayOpen());
    EXPECT_EQ(device->commandResult().status, CommandResult::kCheckCondition);
    EXPECT_TRUE(device->SenseIs(0x02, 0x3A));
    EXPECT_EQ(device->commandResult().ascq, 0x00);
  }

  EXPECT_EQ(device->BackgroundFormatStatus(), 0);  // the first read passes
  EXPECT_EQ(device->BackgroundFormatStatus(), 4);
  EXPECT_EQ(device->commandResult().status, CommandResult::kFailed);
  EXPECT_TRUE(device->commandResult().timedOut);
  EXPECT_DOUBLE_EQ(device->commandResult().elapsedSeconds, 2.0);
  EXPECT_EQ(device->BackgroundFormatStatus(), 0);  // once only

  EXPECT_FALSE(device->HasFeature(3));
  EXPECT_EQ(device->commandResult().status, CommandResult::kFailed);
  EXPECT_FALSE(device->commandResult().timedOut);
  EXPECT_EQ(device->LastSystemError(), platform::kErrorIoDevice);

  const auto& rules = pc.passThrough.Faults(0).rules();
  EXPECT_EQ(rules[0].injected, 2);
  EXPECT_EQ(rules[1].seen, 3);
  EXPECT_EQ(rules[1].injected, 1);
  EXPECT_EQ(rules[2].injected, 1);
}

TEST(ScenarioDrives, ThreeDrivesFromAFile) {
  DriveScenario scenario;
  std::string error;
  ASSERT_TRUE(sim::LoadDriveScenarioFile(ZERDIX_SCENARIO_DIR "/three-drives.json",
                                                   scenario, error))
      << error;
  SimPc pc;
  sim::InstallDrives(scenario, pc.passThrough);
  const auto device = pc.Scan();

  ASSERT_EQ(device->DriveCount(), 3);
  EXPECT_EQ(device->DeviceEntry(0)->root, "F:\\");
  EXPECT_EQ(device->DeviceEntry(1)->root, "D:\\");
  EXPECT_EQ(device->DeviceEntry(2)->root, "E:\\");
  EXPECT_EQ(device->DeviceEntry(2)->adapter, 2);
  EXPECT_EQ(FieldText(device->DeviceEntry(1)->product), "DVD WRITER 16X  ");

  // D: has no disc.
  ASSERT_TRUE(device->OpenDrive(1));
  EXPECT_TRUE(device->IsMediumAbsent());
  EXPECT_EQ(device->DriveClass(), 11);

  // E: reported its unit attention to the scan's unlock, so it stayed locked; opening it again
  // unlocks it. It then reads its revision from the extended identification and works
  // enciphered.
  ASSERT_TRUE(device->OpenDrive(2));
  EXPECT_EQ(device->ReadRunningRevision(), "S100");
  EXPECT_TRUE(device->Auth().authEnciphered);
  EXPECT_TRUE(device->WaitReady(60));
  // The unlock sent while the drive was still becoming ready was refused like any command but
  // identification: once it is ready, the unlock goes again before the vendor handshake.
  EXPECT_TRUE(device->UnlockVendorCommands(true));
  EXPECT_TRUE(device->RegisterHandshake());

  // F: a slot drive on USB whose configuration requests fail.
  ASSERT_TRUE(device->OpenDrive(0));
  std::array<std::uint8_t, platform::kStorageDescriptorBytes> descriptor{};
  ASSERT_TRUE(device->QueryStorageDescriptor("F:\\", descriptor));
  EXPECT_EQ(descriptor[28], 7);
  EXPECT_FALSE(device->IsSlotLoading());
  EXPECT_TRUE(device->SenseIs(0x05, 0x24));
  EXPECT_FALSE(device->ReadBuffer(1, 1, 0, 64, 0));
}

}  // namespace
}  // namespace zerdix::device
