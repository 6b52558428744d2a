// SPDX-License-Identifier: MIT
#pragma once

// Packages, emulated drives and whole simulated runs for the application's tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../package/PackageTestSupport.h"
#include "app/Machine.h"
#include "app/OptionTables.h"
#include "app/Package.h"
#include "app/ZerdixMain.h"
#include "data/PackageContents.h"
#include "data/ProductData.h"
#include "data/StandInFiles.h"
#include "device/AtapiDevice.h"
#include "sim/ScriptedUi.h"
#include "sim/SimMachine.h"

namespace zerdix::testing {

namespace pkg = data::package;

// Sets the option digit `name` of `contents` ("noticeLevel", "refuseSameVersion", ...).
inline void SetOption(pkg::PackageContents& contents, std::string_view name, int value) {
  const app::OptionDigitRule* rule = app::FindOptionDigit(name);
  ASSERT_NE(rule, nullptr) << name;
  contents.optionDigits[static_cast<std::size_t>(rule->digit - 1)] = static_cast<char>('0' + value);
}

inline void SetFlag(pkg::PackageContents& contents, std::string_view name) {
  const app::FlagBitRule* rule = app::FindFlagBit(name);
  ASSERT_NE(rule, nullptr) << name;
  contents.flagByte = static_cast<std::uint8_t>(contents.flagByte | (1u << rule->bit));
}

// Carries the project's stand-ins for the driver files of the low-level paths (the port library,
// its driver, the flash chip drivers), as a PC maker's package would carry the real ones.
inline void CarryStandInDriverFiles(pkg::PackageContents& contents) {
  for (std::size_t i = 0; i < pkg::kCarriedFileCount; ++i) {
    contents.carriedFiles[i] = pkg::StandInCarriedFile(i);
  }
}

// The sample package for drives "ZX" "DVD-RW ZX-100" from 1.00 to 1.04 (internal), installing 1.05.
inline pkg::PackageContents ZxPackage(int edition) {
  pkg::PackageContents contents = SampleContents();
  contents.editionCode = static_cast<std::uint8_t>(edition);
  contents.images[0].slots = {{"1.00", "1.05", "ZX", "DVD-RW ZX-100", ""}};
  return contents;
}

// A plain ZX drive. The hardware variant bit is set: the chip of the emulated drives belongs to
// the probed family, and only the variant takes images of the unmarked form.
inline sim::DriveDefinition ZxDrive(std::string root, std::string revision,
                                              std::int16_t target = 0,
                                              std::string product = "DVD-RW ZX-100") {
  sim::DriveDefinition drive;
  drive.setup.root = std::move(root);
  drive.setup.address = {1, 0, target, 0};
  drive.config.identity.vendor = "ZX";
  drive.config.identity.product = std::move(product);
  drive.config.identity.revision = std::move(revision);
  drive.config.vendor.probeVariant = true;
  return drive;
}

// A package block read the way start-up reads it.
struct PackageFixture {
  explicit PackageFixture(const pkg::PackageContents& contents)
      : block(WriteBlock(contents)), package(AsBlock(block)) {
    package.NormaliseSlotTable(options);
    app::PackageStatus status;
    EXPECT_TRUE(package.ReadHeader(options, status)) << status.detail;
  }
  std::vector<std::uint8_t> block;
  app::Package package;
  app::RunOptions options;
};

// Emulated drives on a simulated pass-through and the command path's drive object over them.
struct DriveBench {
  explicit DriveBench(const std::vector<sim::DriveDefinition>& drives)
      : passThrough(clock) {
    for (const auto& drive : drives) passThrough.AddDrive(drive.setup, drive.config, drive.faults);
    atapi = std::make_unique<device::AtapiDevice>(
        device::AtapiEnvironment{passThrough, system, clock, platform::NoMessages()}, nullptr);
  }
  sim::VirtualClock clock;
  sim::SimSystem system;
  sim::SimPassThrough passThrough;
  std::unique_ptr<device::AtapiDevice> atapi;
};

// A package of one small image with the given slot records.
inline pkg::PackageContents OneImage(std::vector<pkg::SlotRecordText> slots,
                                     std::string newRevision = "1.05") {
  pkg::PackageContents contents = SampleContents();
  contents.images[0].bytes.resize(4096);
  contents.images[0].newRevision = std::move(newRevision);
  contents.images[0].slots = std::move(slots);
  return contents;
}

// One program run on a simulated PC: the scenario's machine, a scripted user, the package.
class SimulatedRun {
 public:
  // A run on a PC of its own.
  SimulatedRun(const sim::MachineScenario& scenario, const pkg::PackageContents& contents,
               std::vector<std::string> arguments = {})
      : SimulatedRun(std::make_unique<sim::SimMachine>(scenario), nullptr, contents,
                     std::move(arguments)) {}
  // A run of a package block written once beforehand (WriteBlock), for tests that run the same
  // package many times.
  struct Packed {
    std::vector<std::uint8_t> block;
  };
  SimulatedRun(const sim::MachineScenario& scenario, Packed packed,
               std::vector<std::string> arguments = {})
      : SimulatedRun(std::make_unique<sim::SimMachine>(scenario), nullptr, std::move(packed),
                     std::move(arguments)) {}
  // A further program started on the PC of `other` (same drives, files, registry and locks).
  SimulatedRun(SimulatedRun& other, const pkg::PackageContents& contents,
               std::vector<std::string> arguments = {})
      : SimulatedRun(nullptr, &other.pc, contents, std::move(arguments)) {}

  // Start-up only (the window's construction).
  app::TZerdixMain& Start() {
    window = std::make_unique<app::TZerdixMain>(machine, package, arguments_);
    window->Start();
    return *window;
  }
  // The whole run: start-up, the message loop with the scripted user, destruction. The exit code.
  int Run() {
    Start();
    ui.Run(*window);
    window->Destroy();
    return window->exitCode();
  }

  [[nodiscard]] std::string Log() const { return pc.files.Text("log.txt").value_or(""); }
  // Every command the emulated drives have received.
  [[nodiscard]] std::size_t CommandsReceived() {
    std::size_t total = 0;
    for (std::size_t i = 0; i < pc.passThrough.DriveCount(); ++i) {
      total += pc.passThrough.Drive(i).history().size();
    }
    return total;
  }
  [[nodiscard]] bool Shown(std::string_view text) const {
    for (const auto& message : ui.Messages()) {
      if (message.request.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::unique_ptr<sim::SimMachine> ownPc_;

 public:
  sim::SimMachine& pc;
  sim::ScriptedUi ui;
  app::Machine machine;
  std::vector<std::uint8_t> block;
  app::Package package;
  std::unique_ptr<app::TZerdixMain> window;

 private:
  SimulatedRun(std::unique_ptr<sim::SimMachine> own, sim::SimMachine* shared,
               const pkg::PackageContents& contents, std::vector<std::string> arguments)
      : SimulatedRun(std::move(own), shared, Packed{WriteBlock(contents)}, std::move(arguments)) {}
  SimulatedRun(std::unique_ptr<sim::SimMachine> own, sim::SimMachine* shared, Packed packed,
               std::vector<std::string> arguments)
      : ownPc_(std::move(own)),
        pc(shared != nullptr ? *shared : *ownPc_),
        ui(pc.clock),
        machine{pc.clock,       pc.system,     pc.files, pc.registry, pc.Instances(),
                pc.passThrough, pc.deviceTree, ui,       ""},
        block(std::move(packed.block)),
        package(AsBlock(block)),
        arguments_(std::move(arguments)) {}

  std::vector<std::string> arguments_;
};

// A scenario with the given drives on a Windows XP machine, user an administrator, on AC power.
inline sim::MachineScenario Pc(std::vector<sim::DriveDefinition> drives) {
  sim::MachineScenario scenario;
  scenario.name = "test";
  scenario.drives.drives = std::move(drives);
  return scenario;
}

}  // namespace zerdix::testing
