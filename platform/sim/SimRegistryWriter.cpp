// SPDX-License-Identifier: MIT
#include "platform/sim/SimRegistryWriter.h"

namespace zerdix::platform::sim {

// An existing key counts as created even when it is read-only; only a missing key listed in
// readOnlyKeys is refused.
bool SimRegistryWriter::CreateKey(RegistryHive hive, const std::string& key) {
  if (system_.RegistryKeyExists(hive, key)) return true;
  if (system_.readOnlyKeys.count({hive, key}) != 0) return false;
  system_.AddKey(hive, key);
  return true;
}

bool SimRegistryWriter::WriteString(RegistryHive hive, const std::string& key,
                                    const std::string& name, const std::string& text) {
  // A write needs an existing, writable key; nothing creates the key here.
  if (!system_.RegistryKeyExists(hive, key) || system_.readOnlyKeys.count({hive, key}) != 0) {
    return false;
  }
  system_.SetString(hive, key, name, text);
  return true;
}

}  // namespace zerdix::platform::sim
