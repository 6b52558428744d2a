// SPDX-License-Identifier: MIT
#include "sim/SimSystem.h"

#include <algorithm>
#include <cctype>

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {
// Registry key names compare without regard to case, as on Windows.
std::string Fold(std::string text) {
  // Each byte goes through unsigned char before tolower, so bytes at or above 0x80 do not reach it
  // as negative values.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Scans the whole map, because the map is ordered by exact spelling and a case-insensitive match
// can be anywhere. For example, "Software\\X" finds "SOFTWARE\\x". It returns the first match in
// map order.
template <typename Map>
auto FindKey(Map& registry, RegistryHive hive, const std::string& key) {
  return std::find_if(registry.begin(), registry.end(), [&](const auto& entry) {
    return entry.first.first == hive && Fold(entry.first.second) == Fold(key);
  });
}
}  // namespace

std::optional<OsVersion> SimSystem::Version(bool extended) {
  // With no version set, both the basic and the extended query fail.
  if (!version) return std::nullopt;
  if (extended && !extendedVersionWorks) return std::nullopt;
  OsVersion v = *version;
  // A basic query clears the fields that only the extended query reports, even though the stored
  // version holds them.
  if (!extended) {
    v.extended = false;
    v.servicePackMajor = 0;
    v.suiteMask = 0;
    v.productType = 0;
  }
  return v;
}

bool SimSystem::RegistryKeyExists(RegistryHive hive, const std::string& key) {
  return FindKey(registry, hive, key) != registry.end();
}

std::optional<std::string> SimSystem::RegistryReadString(RegistryHive hive, const std::string& key,
                                                         const std::string& value,
                                                         std::size_t maxBytes) {
  const auto k = FindKey(registry, hive, key);
  if (k == registry.end()) return std::nullopt;
  const auto v = k->second.find(value);
  // Value names are looked up by exact spelling. A multi-string value is not returned as a string.
  if (v == k->second.end() || v->second.isMulti) return std::nullopt;
  // The size counts the terminator, so a 9-character text needs maxBytes of at least 10.
  if (v->second.text.size() + 1 > maxBytes) return std::nullopt;  // with its terminator
  return v->second.text;
}

bool SimSystem::RegistryWriteMultiString(RegistryHive hive, const std::string& key,
                                         const std::string& value,
                                         const std::vector<std::string>& strings) {
  const auto k = FindKey(registry, hive, key);
  // The read-only check uses the key as stored, so it works whatever case the caller used.
  if (k == registry.end() || readOnlyKeys.count(k->first) != 0) return false;
  // Replaces the value with a multi-string: empty text, no dword, not expandable.
  k->second[value] = Value{{}, strings, true, std::nullopt, false};
  return true;
}

bool SimSystem::EnablePrivilege(const std::string& name) {
  if (!privilegeGranted) return false;
  // The name is recorded only when the privilege is granted. Enabling the same name twice records
  // it twice.
  privilegesEnabled.push_back(name);
  return true;
}

bool SimSystem::ExitSystem(ExitKind kind) {
  // The request is recorded even when exitAccepted is false and the call reports failure.
  exitRequests.push_back(kind);
  return exitAccepted;
}

}  // namespace zerdix::sim
