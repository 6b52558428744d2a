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
    env.cdroms = &machine->deviceManager();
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

namespace zerdix::portio_test {

// The chip's transactions as short tokens: the bytes sent (at most the command and a three-byte
// address, then "+N" for N further bytes; an SST auto-increment step shows only its data count),
// " rN" for N bytes read. Consecutive READ STATUS polls fold into one "05 r1*".
inline std::vector<std::string> Tokens(const std::vector<SpiTransaction>& log) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex = [](std::uint8_t b) { return std::string{kHex[b >> 4], kHex[b & 15]}; };
  std::vector<std::string> tokens;
  for (const SpiTransaction& t : log) {
    std::string token;
    const std::size_t size = t.sent.size();
    const bool aaiStep = size > 0 && size < 4 && (t.sent[0] == 0xAF || t.sent[0] == 0xAD);
    const std::size_t shown = aaiStep ? 1 : std::min<std::size_t>(size, 4);
    for (std::size_t i = 0; i < shown; ++i) token += (i ? " " : "") + hex(t.sent[i]);
    if (size > shown) token += " +" + std::to_string(size - shown);
    if (t.received > 0) token += " r" + std::to_string(t.received);
    if (token == "05 r1") {
      if (!tokens.empty() && tokens.back() == "05 r1*") continue;
      token = "05 r1*";
    }
    tokens.push_back(token);
  }
  return tokens;
}

inline std::string Address(std::uint32_t a) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X", (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return text;
}

}  // namespace zerdix::portio_test
