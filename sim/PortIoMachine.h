// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/NtPort.h"
#include "platform/Clock.h"
#include "platform/PortIo.h"
#include "sim/AtapiPortDevice.h"
#include "sim/DriveScenario.h"
#include "sim/FaultyTarget.h"
#include "sim/SimCdromDevices.h"
#include "sim/SpiFlashChip.h"

namespace zerdix::sim {

// The I/O port space of the simulated PC: IDE channels of eight task-file registers each, every
// other port floating (reads FFh). Each access costs `accessNs` of the machine's clock, as a port
// access on the legacy bus takes about a microsecond.
class SimPortBus final : public platform::PortIo {
 public:
  SimPortBus(platform::Clock& clock, std::int64_t accessNs) : clock_(clock), accessNs_(accessNs) {}

  // Devices may be null (an empty position).
  void AttachChannel(std::uint16_t base, AtapiPortDevice* master, AtapiPortDevice* slave);

  std::uint8_t InByte(std::uint16_t port) override;
  void OutByte(std::uint16_t port, std::uint8_t value) override;
  std::uint16_t InWord(std::uint16_t port) override;
  void OutWord(std::uint16_t port, std::uint16_t value) override;
  std::uint32_t LastState(std::string& text) override;

  std::uint32_t libraryState = 0;  // what the library's last state reports
  [[nodiscard]] std::uint64_t Accesses() const { return accesses_; }
  // Every port write, for tests that read the engine's register traffic.
  struct Write {
    std::uint16_t port = 0;
    std::uint16_t value = 0;
    bool word = false;
  };
  bool recordWrites = false;
  std::vector<Write> writes;

 private:
  struct Channel {
    std::uint16_t base = 0;
    std::array<AtapiPortDevice*, 2> devices{};
    std::uint8_t select = 0xA0;
  };
  [[nodiscard]] Channel* Find(std::uint16_t port, std::uint16_t& reg);
  void Tick();

  platform::Clock& clock_;
  std::int64_t accessNs_;
  std::vector<Channel> channels_;
  std::uint64_t accesses_ = 0;
};

// One packet device of a port-I/O scenario.
struct PortDeviceDefinition {
  DriveDefinition drive;
  AtapiPortDeviceConfig device;
  std::optional<SpiChipConfig> chip;
};

struct PortChannelDefinition {
  std::uint16_t base = 0;
  std::optional<PortDeviceDefinition> master;
  std::optional<PortDeviceDefinition> slave;
};

struct PortIoScenario {
  std::vector<PortChannelDefinition> channels;
  std::vector<std::vector<platform::PortRange>> ideControllers;
  std::vector<std::vector<platform::PortRange>> scsiAdapters;
  std::int64_t accessNs = 1000;
  bool libraryMissing = false;
  std::uint32_t libraryState = 0;
};

// Reads the "portio" object of a scenario:
//
//   {"accessNs": 1000, "libraryMissing": false, "libraryState": 0,
//    "channels": [{"base": "0x1F0", "master": DEVICE, "slave": DEVICE}],
//    "controllers": {"ide": [[{"start": "0x1F0", "length": 8}]], "scsi": [[...]]}}
//
// DEVICE: {"drive": {keys of a drive of the drive scenario},
//          "bridge": {"present", "kind": 0 | 1, "requireUnlock", "refuseEntry",
//                     "entryStatus": "0x71", "neverReady",
//                     "readTimeouts": {"from": N, "count": M}},
//          "timing": {"packetAcceptNs", "commandNs", "resetNs", "shortReplyBytes"},
//          "chip": {"row": 22, "sizeBytes", "fill", "contents": hex,
//                   "faults": {"absent", "stuckBusy", "powerLossDuringErase"},
//                   "ids": {"0x9F": {"addressBytes": 0, "bytes": "01 02 14"}},
//                   "chipEraseNs", "blockEraseNs", "sectorEraseNs", "pageProgramNs"}}
//
// A chip is described by its row of the serial-flash table (the model of that maker's parts)
// with any field overridden. Unknown keys are errors. False, with `error`, on any mistake.
[[nodiscard]] bool ReadPortIoScenario(const nlohmann::json& portio, PortIoScenario& out,
                                      std::string& error);
[[nodiscard]] bool ParsePortIoScenario(std::string_view text, PortIoScenario& out,
                                       std::string& error);

// The port-I/O part of the simulated PC built from a scenario.
class PortIoMachine {
 public:
  PortIoMachine(const PortIoScenario& scenario, platform::Clock& clock);

  [[nodiscard]] SimPortBus& bus() { return bus_; }
  [[nodiscard]] SimCdromDevices& deviceManager() { return deviceManager_; }
  // Opens the bus as the port library (fails as the scenario says).
  [[nodiscard]] lowlevel::PortLibraryOpener PortLibrary();

  // The parts at one channel position (1 slave, 0 master); null when empty.
  [[nodiscard]] AtapiPortDevice* Device(std::uint16_t base, int position);
  [[nodiscard]] SpiFlashChip* Chip(std::uint16_t base, int position);
  [[nodiscard]] EmulatedDrive* Drive(std::uint16_t base, int position);
  [[nodiscard]] FaultPlan* Faults(std::uint16_t base, int position);

 private:
  struct Unit {
    std::uint16_t base = 0;
    int position = 0;
    std::unique_ptr<EmulatedDrive> drive;
    std::unique_ptr<FaultPlan> faults;
    std::unique_ptr<FaultyTarget> faulty;
    std::unique_ptr<SpiFlashChip> chip;
    std::unique_ptr<AtapiPortDevice> device;
  };
  Unit* Find(std::uint16_t base, int position);

  platform::Clock& clock_;
  SimPortBus bus_;
  SimCdromDevices deviceManager_;
  bool libraryMissing_ = false;
  std::vector<std::unique_ptr<Unit>> units_;
};

}  // namespace zerdix::sim
