// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/CdromDevices.h"

namespace zerdix::sim {

// The simulated PC's CD-ROM devices as the low-level paths see them: one switch (stopped or
// removed), the controllers' port ranges of a scenario, the channels a system driver still owns,
// the failures a test can set (a stop or a removal refused) and counts a test can check.
class SimCdromDevices final : public platform::CdromDevices {
 public:
  bool Available() override { return available; }
  bool StopCdromDevices() override {
    ++stops;
    stopped = true;  // with `stopFails` some of them stopped, not all
    return !stopFails;
  }
  bool StartCdromDevices() override {
    ++starts;
    stopped = false;
    return true;
  }
  bool RemoveCdromDevices() override {
    ++removals;
    if (removalFails) return false;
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
  // False for a channel a system driver still owns (`ownedChannels`).
  bool MayTouchChannel(std::uint16_t base) override {
    return std::find(ownedChannels.begin(), ownedChannels.end(), base) == ownedChannels.end();
  }

  bool available = true;
  bool stopFails = false;     // a CD-ROM device does not stop
  bool removalFails = false;  // the system refuses to remove its CD-ROM devices
  bool stopped = false;
  bool cdRomsRemoved = false;
  int stops = 0;
  int starts = 0;
  int removals = 0;
  int reEnumerations = 0;
  int rescans = 0;
  std::vector<std::vector<platform::PortRange>> ideControllers;
  std::vector<std::vector<platform::PortRange>> scsiAdapters;
  std::vector<std::uint16_t> ownedChannels;
};

}  // namespace zerdix::sim
