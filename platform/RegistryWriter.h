// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "platform/System.h"

namespace zerdix::platform {

// Writing string values into the registry: the few system actions that leave an entry behind
// (the uninstall entry). Every operation reports failure instead of throwing; where there is no
// registry at all (Linux) both answer false.
class RegistryWriter {
 public:
  virtual ~RegistryWriter() = default;
  // Opens `key`, creating it (and the keys above it) when missing; false when it cannot be opened.
  [[nodiscard]] virtual bool CreateKey(RegistryHive hive, const std::string& key) = 0;
  // Sets a string value in an existing key; false when the key cannot be opened or written.
  [[nodiscard]] virtual bool WriteString(RegistryHive hive, const std::string& key,
                                         const std::string& name, const std::string& text) = 0;
  // A 32-bit value and an expandable string in an existing key. Systems without such values
  // keep these defaults, which refuse.
  [[nodiscard]] virtual bool WriteDword(RegistryHive /*hive*/, const std::string& /*key*/,
                                        const std::string& /*name*/, std::uint32_t /*value*/) {
    return false;
  }
  [[nodiscard]] virtual bool WriteExpandString(RegistryHive /*hive*/, const std::string& /*key*/,
                                               const std::string& /*name*/,
                                               const std::string& /*text*/) {
    return false;
  }
};

}  // namespace zerdix::platform
