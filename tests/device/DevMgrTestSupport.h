// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/TDevMgr.h"
#include "platform/MessagePump.h"
#include "sim/SimMachine.h"

namespace zerdix::device::testing {

// A simulated PC read from a scenario of tests/device/devmgr, with a device manager over it.
struct DevMgrPc {
  explicit DevMgrPc(const sim::MachineScenario& scenario) : pc(scenario) {}

  [[nodiscard]] DevMgrEnvironment Environment() {
    return {pc.deviceTree, pc.passThrough, pc.system, pc.files, platform::NoMessages()};
  }
  [[nodiscard]] std::unique_ptr<TDevMgr> Manager() {
    return std::make_unique<TDevMgr>(Environment());
  }
  // The lines of a file the PC holds, without their line feeds.
  [[nodiscard]] std::vector<std::string> Lines(const std::string& path) const {
    std::vector<std::string> lines;
    const auto text = pc.files.Text(path);
    if (!text) return lines;
    std::size_t start = 0;
    for (std::size_t end = text->find('\n'); end != std::string::npos;
         start = end + 1, end = text->find('\n', start)) {
      lines.push_back(text->substr(start, end - start));
    }
    return lines;
  }

  sim::SimMachine pc;
};

inline sim::MachineScenario LoadTree(const std::string& name) {
  sim::MachineScenario scenario;
  std::string error;
  const std::string path = std::string(ZERDIX_DEVMGR_DIR) + "/" + name;
  EXPECT_TRUE(sim::LoadMachineScenarioFile(path, scenario, error)) << error;
  return scenario;
}

}  // namespace zerdix::device::testing
