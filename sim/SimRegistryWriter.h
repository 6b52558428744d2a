// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/RegistryWriter.h"
#include "sim/SimSystem.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// Writes string values into the simulated system's registry, so a test or the state file sees
// them where the system's own reads find them. Keys listed read-only in the system refuse writes.
class SimRegistryWriter final : public RegistryWriter {
 public:
  explicit SimRegistryWriter(SimSystem& system) : system_(system) {}

  bool CreateKey(RegistryHive hive, const std::string& key) override;
  bool WriteString(RegistryHive hive, const std::string& key, const std::string& name,
                   const std::string& text) override;
  bool WriteDword(RegistryHive hive, const std::string& key, const std::string& name,
                  std::uint32_t value) override;
  bool WriteExpandString(RegistryHive hive, const std::string& key, const std::string& name,
                         const std::string& text) override;

 private:
  SimSystem& system_;
};

}  // namespace zerdix::sim
