// SPDX-License-Identifier: MIT
#pragma once

// The operating-system seam on Linux. Root counts as the administrator; the power supply comes
// from sysfs; restart and shutdown are asked of the init system. Linux has no registry: queries
// answer "absent" and writes say on the notice stream that they are not available.

#include <ctime>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryWriter.h"
#include "platform/System.h"

namespace zerdix::platform {

// What LinuxSystem reads and runs; tests point it at a fake tree and a recording runner.
struct LinuxSystemEnvironment {
  std::filesystem::path sysRoot = "/sys";
  std::filesystem::path osRelease = "/etc/os-release";
  std::filesystem::path executable = "/proc/self/exe";
  // Whether the process runs with root's rights (effective user 0).
  std::function<bool()> isRoot;
  // The kernel's name, release and machine (uname); nullopt when it cannot be read.
  std::function<std::optional<std::vector<std::string>>()> kernel;
  // Runs a program with its arguments, waits for it and returns its exit status (-1 when it could
  // not be started or did not exit normally).
  std::function<int(const std::vector<std::string>& argv)> run;
  // The local time of the given moment; nullopt when it cannot be converted.
  std::function<std::optional<std::tm>()> localTime;
};

// The kernel's own answers (geteuid, uname, fork and exec, localtime_r).
[[nodiscard]] LinuxSystemEnvironment SystemLinuxEnvironment();

// The power status sysfs shows under `sysRoot`/class/power_supply; nullopt when that folder
// cannot be read. AC is online when a mains or USB supply is online, or when there is none and
// no battery discharges; the battery flag follows the first battery's charge (below 5 % critical,
// below 33 % low, above 66 % high) with 8 added while it charges, 128 without a battery.
[[nodiscard]] std::optional<PowerStatus> ReadLinuxPower(const std::filesystem::path& sysRoot);

// "Debian GNU/Linux 12 (bookworm)" from os-release's PRETTY_NAME (or NAME and VERSION); empty
// when the file has neither.
[[nodiscard]] std::string ReadOsReleaseName(const std::filesystem::path& osRelease);

class LinuxSystem final : public System {
 public:
  LinuxSystem(LinuxSystemEnvironment environment, std::ostream& notices);

  std::optional<OsVersion> Version(bool extended) override;
  Processor NativeProcessor() override;
  bool IsServerR2() override { return false; }
  // The command path's 32-on-64 quirk belongs to another system's pass-through.
  bool IsWow64() override { return false; }

  bool RegistryKeyExists(RegistryHive, const std::string&) override { return false; }
  std::optional<std::string> RegistryReadString(RegistryHive, const std::string&,
                                                const std::string&, std::size_t) override {
    return std::nullopt;
  }
  bool RegistryWriteMultiString(RegistryHive hive, const std::string& key, const std::string& value,
                                const std::vector<std::string>& strings) override;

  std::optional<std::vector<TokenGroup>> ProcessTokenGroups() override;
  bool EnablePrivilege(const std::string& name) override;
  bool ExitSystem(ExitKind kind) override;

  std::optional<PowerStatus> Power() override;
  std::string LocalDateTimeText() override;

  std::string SystemDirectory() override;
  std::string ProgramFolder() override;
  // Linux has no Windows directory: the program's folder stands in for it, as for the system
  // folder.
  std::string WindowsDirectory() override { return ProgramFolder(); }
  // Programs meant for Windows are never started here.
  bool ShellOpen(const std::string&, const std::string&, bool) override { return false; }

  // "Linux 6.1.0-58-amd64 x86_64, Debian GNU/Linux 12 (bookworm)": what the program runs on.
  [[nodiscard]] std::string Description();

 private:
  LinuxSystemEnvironment environment_;
  std::ostream& notices_;
};

// The registry writer of a system without a registry: every write is refused, with a notice.
class LinuxRegistryWriter final : public RegistryWriter {
 public:
  explicit LinuxRegistryWriter(std::ostream& notices) : notices_(notices) {}
  bool CreateKey(RegistryHive hive, const std::string& key) override;
  bool WriteString(RegistryHive hive, const std::string& key, const std::string& name,
                   const std::string& text) override;

 private:
  std::ostream& notices_;
  bool told_ = false;
};

// The administrators group as the process token names it.
inline constexpr char kAdministratorsGroupSid[] = "S-1-5-32-544";

}  // namespace zerdix::platform
