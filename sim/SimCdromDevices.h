// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "platform/CdromDevices.h"

namespace zerdix::sim {

// The simulated PC's CD-ROM devices as the low-level paths see them: one switch (stopped or
// removed), the controllers' port ranges of a scenario, and counts a test can check.
class SimCdromDevices final : public platform::CdromDevices {
 public:
  bool Available() override { return available; }
  bool StopCdromDevices() override {
    ++stops;
    stopped = true;
    return true;
  }
  bool StartCdromDevices() override {
    ++starts;
    stopped = false;
    return true;
  }
  bool RemoveCdromDevices() override {
    ++removals;
    cdRomsRemoved = true;
    return true;
  }
  bool ReenumerateControllers() override {
    ++reEnumerations;
    cdRomsRemoved = false;
    return true;
  }
  bool RescanDevices() override {
    ++rescans;
    return true;
  }
  std::vector<std::vector<platform::PortRange>> ControllerPortRanges(
      const platform::Guid& setupClass) override {
    if (setupClass == platform::kHdcSetupClass) return ideControllers;
    if (setupClass == platform::kScsiAdapterSetupClass) return scsiAdapters;
    return {};
  }

  bool available = true;
  bool stopped = false;
  bool cdRomsRemoved = false;
  int stops = 0;
  int starts = 0;
  int removals = 0;
  int reEnumerations = 0;
  int rescans = 0;
  std::vector<std::vector<platform::PortRange>> ideControllers;
  std::vector<std::vector<platform::PortRange>> scsiAdapters;
};

}  // namespace zerdix::sim
