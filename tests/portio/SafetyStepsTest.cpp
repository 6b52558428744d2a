// SPDX-License-Identifier: MIT
// A safety step that failed stops the run before the drive's hardware is touched: the CD-ROM
// devices that would not stop (kernel-driver path), the CD-ROMs that could not be removed
// (port-I/O path, with the simulated CD-ROM devices and with the real device manager over a
// simulated tree). Each row: a failure code, not one write to the drive's registers or driver,
// and the drives given back to the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "PortIoTestSupport.h"
#include "app/LowLevelPath.h"
#include "app/Package.h"
#include "app/RunOptions.h"
#include "device/TDevMgr.h"
#include "lowlevel/MtkDriver.h"
#include "platform/MessagePump.h"
#include "sim/KernelDriverMachine.h"
#include "sim/ScriptedUi.h"
#include "sim/SimMachine.h"

namespace zerdix::portio_test {
namespace {

struct Outcome {
  bool failed = false;              // the run ended in a failure code
  std::uint64_t hardwareWrites = 0;  // register writes or driver requests during the run
  bool givenBack = false;            // the CD-ROMs are the system's again
  std::string detail;
};

// Kernel-driver path: the CD-ROM devices do not stop.
Outcome CdromsDoNotStop() {
  sim::KernelDriverScenario scenario;
  std::string error;
  EXPECT_TRUE(sim::LoadKernelDriverScenarioFile(
      std::string(ZERDIX_KD_SCENARIO_DIR) + "/kd-sector-erase.json", scenario, error))
      << error;
  sim::VirtualClock clock;
  sim::KernelDriverMachine machine(scenario, clock);
  lowlevel::MtkDriver mtk(machine.Environment());
  EXPECT_NE(mtk.Open(), 0);
  EXPECT_NE(mtk.SelectDevice(1), 0);  // the scenario's first drive
  machine.cdroms.stopFails = true;
  std::vector<std::uint8_t> image(0x10000, 0x5A);
  lowlevel::_MTKFLASH_PARAMETER param;
  param.Image = image.data();
  param.ImageSize = image.size();
  param.Length = static_cast<std::uint32_t>(image.size());
  param.WriteMode = 1;
  param.SafetyBackupFile = "C:\\Zerdix\\backup.bin";
  mtk.SetFlashParameter(param);
  const std::uint64_t before = machine.driver.requests();
  mtk.RunFlash();
  Outcome outcome;
  outcome.failed = mtk.Result() == lowlevel::kMtkCdromsNotStopped;
  outcome.hardwareWrites = machine.driver.requests() - before;
  outcome.givenBack = !machine.cdroms.stopped && machine.cdroms.starts == machine.cdroms.stops;
  outcome.detail = "result " + std::to_string(mtk.Result());
  return outcome;
}

// Port-I/O path: the engine and CD-ROM devices that refuse the removal.
Outcome PortIoRemovalRefused(
    const std::function<platform::CdromDevices*(sim::PortIoMachine&)>& cdroms,
    const std::function<bool()>& givenBack) {
  Rig rig(OneDrive(R"({"row": 0})"));
  rig.machine->bus().recordWrites = true;
  SerialDriverEnvironment env;
  env.clock = &rig.clock;
  env.openPortLibrary = rig.machine->PortLibrary();
  env.cdroms = cdroms(*rig.machine);
  env.files = &rig.files;
  rig.driver.reset();
  TSerialDriver driver(std::move(env));
  EXPECT_TRUE(driver.LoadPortLibrary());
  driver.DetectDevices(true);
  const std::vector<std::uint8_t> image = Pattern(0x20000, 2);
  driver.SetImage(image);
  const bool flashed = driver.RunFlash(true);
  Outcome outcome;
  outcome.failed = driver.ReleaseFailed() && !flashed &&
                   driver.ResultCode() == kSerialFlashDrivesNotReleased &&
                   driver.DeviceCount() == 0;
  outcome.hardwareWrites = rig.machine->bus().writes.size();
  outcome.givenBack = givenBack();
  outcome.detail = "result " + std::to_string(driver.ResultCode());
  return outcome;
}

TEST(SafetySteps, AFailedStepStopsTheRunBeforeTheFirstHardwareWrite) {
  struct Row {
    const char* name;
    std::function<Outcome()> run;
  };
  const Row rows[] = {
      {"kernel-driver path: the CD-ROM devices do not stop", CdromsDoNotStop},
      {"port-I/O path: the system refuses to remove the CD-ROMs",
       [] {
         sim::SimCdromDevices* seen = nullptr;
         return PortIoRemovalRefused(
             [&seen](sim::PortIoMachine& machine) -> platform::CdromDevices* {
               machine.deviceManager().removalFails = true;
               seen = &machine.deviceManager();
               return seen;
             },
             [&seen] { return seen != nullptr && seen->reEnumerations >= 1 && !seen->cdRomsRemoved; });
       }},
      {"port-I/O path, the device manager: one of two CD-ROMs refuses its removal",
       [] {
         // The real device manager over a simulated IDE PC whose second CD-ROM node refuses
         // DIF_REMOVE: the first is removed, the second is not, and that is a failure.
         sim::MachineScenario scenario;
         std::string error;
         EXPECT_TRUE(sim::LoadMachineScenarioFile(
             std::string(ZERDIX_DEVMGR_DIR) + "/ide-pc.json", scenario, error))
             << error;
         scenario.deviceTree = sim::DefaultDeviceTree(scenario.drives);
         std::vector<std::string> cdroms;
         for (sim::SimDeviceNode& node : scenario.deviceTree->nodes) {
           if (node.cdrom) cdroms.push_back(node.instanceId);
         }
         EXPECT_EQ(cdroms.size(), 2u);
         for (sim::SimDeviceNode& node : scenario.deviceTree->nodes) {
           if (node.cdrom && node.instanceId == cdroms.back()) node.removalRefused = true;
         }
         auto pc = std::make_shared<sim::SimMachine>(scenario);
         auto devMgr = std::make_shared<device::TDevMgr>(device::DevMgrEnvironment{
             pc->deviceTree, pc->passThrough, pc->system, pc->files, platform::NoMessages()});
         Outcome outcome = PortIoRemovalRefused(
             [devMgr](sim::PortIoMachine&) -> platform::CdromDevices* { return devMgr.get(); },
             [pc, cdroms] {
               return std::all_of(cdroms.begin(), cdroms.end(),
                                  [&](const std::string& id) { return pc->deviceTree.Present(id); });
             });
         return outcome;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = row.run();
    EXPECT_TRUE(outcome.failed) << outcome.detail;
    EXPECT_EQ(outcome.hardwareWrites, 0u);
    EXPECT_TRUE(outcome.givenBack);
  }
}

// The device manager says what really happened: removing every CD-ROM is a success only when
// each removal succeeded.
TEST(SafetySteps, RemovingEveryCdromReportsARefusal) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "one refuses" : "none refuses");
    sim::MachineScenario scenario;
    std::string error;
    ASSERT_TRUE(sim::LoadMachineScenarioFile(std::string(ZERDIX_DEVMGR_DIR) + "/ide-pc.json",
                                             scenario, error))
        << error;
    scenario.deviceTree = sim::DefaultDeviceTree(scenario.drives);
    // The last CD-ROM node refuses; the first is removed all the same.
    sim::SimDeviceNode* last = nullptr;
    for (sim::SimDeviceNode& node : scenario.deviceTree->nodes) {
      if (node.cdrom) last = &node;
    }
    ASSERT_NE(last, nullptr);
    last->removalRefused = refused;
    sim::SimMachine pc(scenario);
    device::TDevMgr devMgr(
        {pc.deviceTree, pc.passThrough, pc.system, pc.files, platform::NoMessages()});
    EXPECT_EQ(devMgr.RemoveCdromDevices(), !refused);
  }
}

// A build that cannot use the kernel-driver path (the 64-bit Windows program) refuses it with its
// reason before anything is installed or opened.
TEST(SafetySteps, AKernelDriverPathThisBuildRefusesDoesNotOpen) {
  sim::KernelDriverScenario kd;
  std::string error;
  ASSERT_TRUE(sim::LoadKernelDriverScenarioFile(
      std::string(ZERDIX_KD_SCENARIO_DIR) + "/kd-sector-erase.json", kd, error))
      << error;
  sim::MachineScenario scenario;
  scenario.kernelDriver = kd;
  sim::SimMachine pc(scenario);
  pc.lowLevel.kernelDriverRefusal = "the driver cannot load here; run the 32-bit program";
  sim::ScriptedUi ui(pc.clock);
  app::Machine machine{pc.clock,       pc.system,     pc.files, pc.registry, pc.Instances(),
                       pc.passThrough, pc.deviceTree, ui,       "",          &pc.lowLevel};
  // The path is refused before it looks at the package: an empty block will do.
  std::vector<std::uint8_t> block(data::package::kStoredSize, 0);
  const app::Package package(
      std::span<std::uint8_t, data::package::kStoredSize>(block.data(), block.size()));
  const app::RunOptions options;
  std::string problem;
  const auto path = app::LowLevelPath::Create(app::LowLevelPath::Kind::kKernelDriver,
                                              {machine, package, options, nullptr, true, {}},
                                              problem);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(problem, "the driver cannot load here; run the 32-bit program");
  EXPECT_TRUE(pc.kernelDriver->services.calls().empty());
}

}  // namespace
}  // namespace zerdix::portio_test
