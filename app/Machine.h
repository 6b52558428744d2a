// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "lowlevel/LowLevelSeams.h"
#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/FileSystem.h"
#include "platform/RegistryWriter.h"
#include "platform/ScsiPassThrough.h"
#include "platform/SingleInstance.h"
#include "platform/System.h"
#include "platform/Ui.h"

namespace zerdix::app {

// The machine a run works on: one implementation of every seam, real for the system the program
// runs on or simulated from a scenario. The application reaches the machine only through these.
struct Machine {
  platform::Clock& clock;
  platform::System& system;
  platform::FileSystem& files;
  platform::RegistryWriter& registry;
  platform::SingleInstance& instances;
  platform::ScsiPassThrough& passThrough;
  platform::DeviceTree& deviceTree;
  platform::Ui& ui;
  // Set for the simulated PC: the caption and the run log say so. Empty on a real machine.
  std::string simulationName;
  // The low-level flash paths' own seams; null where the machine has none.
  lowlevel::LowLevelSeams* lowLevel = nullptr;
};

}  // namespace zerdix::app
