// SPDX-License-Identifier: MIT
#include "app/UninstallEntry.h"

#include <string>

namespace zerdix::app {

int WriteUninstallEntry(platform::RegistryWriter& registry) {
  const std::string key(kUninstallKey);
  const std::string name(kUninstallName);
  const auto hive = platform::RegistryHive::kLocalMachine;
  // Both values hold the same name; they are written only when CreateKey succeeds, and a failed
  // create still returns 1.
  if (registry.CreateKey(hive, key)) {
    static_cast<void>(registry.WriteString(hive, key, "DisplayName", name));
    static_cast<void>(registry.WriteString(hive, key, "UninstallString", name));
  }
  return 1;
}

}  // namespace zerdix::app
