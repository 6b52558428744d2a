// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/SerialDriver.h"
#include "sim/PortIoMachine.h"
#include "sim/SimFileSystem.h"
#include "sim/VirtualClock.h"

namespace zerdix::portio_test {

using namespace zerdix::sim;
using namespace zerdix::lowlevel;

// Bytes that look like firmware: a simple generator, different for each seed.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// A simulated PC with its port-I/O hardware from a scenario, and the engine on top of it.
struct Rig {
  explicit Rig(std::string_view portioJson) {
    std::string error;
    if (!ParsePortIoScenario(portioJson, scenario, error)) {
      ADD_FAILURE() << "scenario: " << error;
    }
    machine = std::make_unique<PortIoMachine>(scenario, clock);
    SerialDriverEnvironment env;
    env.clock = &clock;
    env.openPortLibrary = machine->PortLibrary();
    env.openDeviceManager = machine->DeviceManager();
    env.files = &files;
    env.backupFolder = "logs";
    env.log = [this](std::string_view line) { log.emplace_back(line); };
    driver = std::make_unique<TSerialDriver>(std::move(env));
  }
  // Loads the library and detects the drives, as start-up does.
  bool Start() {
    if (!driver->LoadPortLibrary() || !driver->IsPortReady()) return false;
    driver->DetectDevices(true);
    return true;
  }

  VirtualClock clock;
  PortIoScenario scenario;
  std::unique_ptr<PortIoMachine> machine;
  SimFileSystem files;
  std::vector<std::string> log;
  std::unique_ptr<TSerialDriver> driver;
};

// A scenario with one drive as master of the first legacy channel.
inline std::string OneDrive(std::string_view chip, std::string_view bridge = "{}",
                            std::string_view drive = "{}") {
  return R"({"channels": [{"base": "0x1F0", "master": {"drive": )" + std::string(drive) +
         R"(, "bridge": )" + std::string(bridge) + R"(, "chip": )" + std::string(chip) + "}}]}";
}

}  // namespace zerdix::portio_test
