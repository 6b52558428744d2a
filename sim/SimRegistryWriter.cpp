// SPDX-License-Identifier: MIT
#include "sim/SimRegistryWriter.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// The existence check ignores case and succeeds for any present key, read-only or not. The
// read-only set is searched by the exact spelling given.
bool SimRegistryWriter::CreateKey(RegistryHive hive, const std::string& key) {
  if (system_.RegistryKeyExists(hive, key)) return true;
  if (system_.readOnlyKeys.count({hive, key}) != 0) return false;
  system_.AddKey(hive, key);
  return true;
}

bool SimRegistryWriter::WriteString(RegistryHive hive, const std::string& key,
                                    const std::string& name, const std::string& text) {
  // Neither this nor WriteDword creates the key, so CreateKey must run first or the write returns
  // false.
  if (!system_.RegistryKeyExists(hive, key) || system_.readOnlyKeys.count({hive, key}) != 0) {
    return false;
  }
  system_.SetString(hive, key, name, text);
  return true;
}

bool SimRegistryWriter::WriteDword(RegistryHive hive, const std::string& key,
                                   const std::string& name, std::uint32_t value) {
  if (!system_.RegistryKeyExists(hive, key) || system_.readOnlyKeys.count({hive, key}) != 0) {
    return false;
  }
  SimSystem::Value stored;
  stored.dword = value;
  // Replaces any earlier value of that name. Its text stays empty and isMulti false, so the value
  // shows as an empty string wherever text is read.
  system_.registry[{hive, key}][name] = stored;
  return true;
}

bool SimRegistryWriter::WriteExpandString(RegistryHive hive, const std::string& key,
                                          const std::string& name, const std::string& text) {
  if (!WriteString(hive, key, name, text)) return false;
  // Runs only after WriteString stored the value under this exact key, and marks it expandable
  // while keeping the text as written.
  system_.registry[{hive, key}][name].expandable = true;
  return true;
}

}  // namespace zerdix::sim
