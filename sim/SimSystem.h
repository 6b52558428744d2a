// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/System.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// The simulated PC's operating system: version data, token, power and registry kept in memory,
// and every restart or shutdown request recorded instead of carried out.
// Tests set the public fields and inspect them afterwards.
class SimSystem final : public System {
 public:
  struct Value {
    std::string text;                    // string values
    std::vector<std::string> multiText;  // multi-string values
    bool isMulti = false;
    std::optional<std::uint32_t> dword;  // 32-bit values
    bool expandable = false;             // an expandable string
  };
  using KeyPath = std::pair<RegistryHive, std::string>;

  std::optional<OsVersion> version =
      OsVersion{5, 1, 2600, OsVersion::kPlatformNt, "Service Pack 3", true, 3, 0x100, 1};
  bool extendedVersionWorks = true;
  Processor processor = Processor::kX86;
  bool serverR2 = false;
  bool wow64 = false;
  std::optional<std::vector<TokenGroup>> tokenGroups =
      std::vector<TokenGroup>{{"S-1-5-32-544", TokenGroup::kEnabled}};
  bool privilegeGranted = true;
  bool exitAccepted = true;
  std::string systemDirectory = "C:\\WINDOWS\\system32";
  std::string programFolder = "C:\\Zerdix";
  std::string windowsDirectory = "C:\\WINDOWS";
  // Every program the shell was asked to start, and whether the shell accepts such requests.
  struct ShellRequest {
    std::string file;
    std::string parameters;
    bool hidden = false;
  };
  std::vector<ShellRequest> shellRequests;
  bool shellAccepts = true;
  std::optional<PowerStatus> power = PowerStatus{};
  std::string localDateTime = "2026-12-12 09:30:00";
  std::set<KeyPath> readOnlyKeys;

  std::map<KeyPath, std::map<std::string, Value>> registry;
  std::vector<ExitKind> exitRequests;
  std::vector<std::string> privilegesEnabled;

  void AddKey(RegistryHive hive, const std::string& key) { registry[{hive, key}]; }
  void SetString(RegistryHive hive, const std::string& key, const std::string& name,
                 const std::string& text) {
    registry[{hive, key}][name] = Value{text, {}, false, std::nullopt, false};
  }

  std::optional<OsVersion> Version(bool extended) override;
  Processor NativeProcessor() override { return processor; }
  bool IsServerR2() override { return serverR2; }
  bool IsWow64() override { return wow64; }
  bool RegistryKeyExists(RegistryHive hive, const std::string& key) override;
  std::optional<std::string> RegistryReadString(RegistryHive hive, const std::string& key,
                                                const std::string& value,
                                                std::size_t maxBytes) override;
  bool RegistryWriteMultiString(RegistryHive hive, const std::string& key, const std::string& value,
                                const std::vector<std::string>& strings) override;
  std::optional<std::vector<TokenGroup>> ProcessTokenGroups() override { return tokenGroups; }
  bool EnablePrivilege(const std::string& name) override;
  bool ExitSystem(ExitKind kind) override;
  std::optional<PowerStatus> Power() override { return power; }
  std::string LocalDateTimeText() override { return localDateTime; }
  std::string SystemDirectory() override { return systemDirectory; }
  std::string ProgramFolder() override { return programFolder; }
  std::string WindowsDirectory() override { return windowsDirectory; }
  bool ShellOpen(const std::string& file, const std::string& parameters, bool hidden) override {
    shellRequests.push_back({file, parameters, hidden});
    return shellAccepts;
  }
};

}  // namespace zerdix::sim
