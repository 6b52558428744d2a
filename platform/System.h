// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zerdix::platform {

// What the system reports about its version, in the terms of the Windows version query. On Linux
// the fields describe no Windows system (platformId 2, version 0.0) and the version code is 0.
struct OsVersion {
  static constexpr std::uint32_t kPlatformWin32s = 0;
  static constexpr std::uint32_t kPlatformWindows9x = 1;
  static constexpr std::uint32_t kPlatformNt = 2;

  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platformId = kPlatformNt;
  std::string csdVersion;  // service pack text, e.g. "Service Pack 3"
  // The extended part (service pack numbers, suite mask, product type) is only there when the
  // extended query worked.
  bool extended = true;
  std::uint16_t servicePackMajor = 0;
  std::uint16_t suiteMask = 0;
  std::uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
};

enum class Processor { kX86, kX64, kItanium, kOther };

enum class RegistryHive { kLocalMachine, kCurrentUser };

// One group of the process token: its SID as text ("S-1-5-32-544") and its attribute bits.
struct TokenGroup {
  static constexpr std::uint32_t kEnabled = 0x4;
  static constexpr std::uint32_t kDenyOnly = 0x10;

  std::string sid;
  std::uint32_t attributes = 0;
};

enum class ExitKind { kRestart, kShutdown };

// The system power status, as the power query reports it.
struct PowerStatus {
  static constexpr std::uint8_t kAcOffline = 0;
  static constexpr std::uint8_t kAcOnline = 1;
  static constexpr std::uint8_t kBatteryLow = 2;
  static constexpr std::uint8_t kBatteryCritical = 4;
  static constexpr std::uint8_t kNoBattery = 128;

  std::uint8_t acLineStatus = kAcOnline;
  std::uint8_t batteryFlag = kNoBattery;
};

// The operating-system seam: version data, processor, registry, the process token, privileged
// exit, power, local time and the folders. Every operation reports failure instead of throwing.
class System {
 public:
  virtual ~System() = default;

  // The version; nullopt when the query fails. With `extended` false only the short form is
  // asked for (OsVersion::extended false).
  [[nodiscard]] virtual std::optional<OsVersion> Version(bool extended) = 0;
  // The native processor (not the one a 32-bit process is emulated for).
  [[nodiscard]] virtual Processor NativeProcessor() = 0;
  // Server 2003 R2 marker.
  [[nodiscard]] virtual bool IsServerR2() = 0;
  // A 32-bit process on a 64-bit system; false where the system cannot say.
  [[nodiscard]] virtual bool IsWow64() = 0;

  [[nodiscard]] virtual bool RegistryKeyExists(RegistryHive hive, const std::string& key) = 0;
  // A string value; nullopt when the key or the value cannot be read. `maxBytes` bounds the read.
  [[nodiscard]] virtual std::optional<std::string> RegistryReadString(RegistryHive hive,
                                                                      const std::string& key,
                                                                      const std::string& value,
                                                                      std::size_t maxBytes) = 0;
  // Writes a multi-string value into an existing key; false when the key cannot be opened for
  // writing or the value cannot be set.
  [[nodiscard]] virtual bool RegistryWriteMultiString(RegistryHive hive, const std::string& key,
                                                      const std::string& value,
                                                      const std::vector<std::string>& strings) = 0;

  // The groups of the process token; nullopt when the token cannot be opened or read.
  [[nodiscard]] virtual std::optional<std::vector<TokenGroup>> ProcessTokenGroups() = 0;
  // Enables a privilege of the process token ("SeShutdownPrivilege"); false when refused.
  [[nodiscard]] virtual bool EnablePrivilege(const std::string& name) = 0;
  // Asks the system to restart or shut down, forcing applications to close.
  [[nodiscard]] virtual bool ExitSystem(ExitKind kind) = 0;

  // nullopt when the power status cannot be read.
  [[nodiscard]] virtual std::optional<PowerStatus> Power() = 0;
  // The local date and time in the system's usual short form, for log lines.
  [[nodiscard]] virtual std::string LocalDateTimeText() = 0;

  [[nodiscard]] virtual std::string SystemDirectory() = 0;
  // The folder that holds the program file.
  [[nodiscard]] virtual std::string ProgramFolder() = 0;
  // The system's own folder (the Windows directory).
  [[nodiscard]] virtual std::string WindowsDirectory() = 0;
  // Asks the shell to open (start) the program `file`, given by its full path, with `parameters`,
  // its window hidden when `hidden`; true when the shell accepted it. Nothing waits for it to end.
  [[nodiscard]] virtual bool ShellOpen(const std::string& file, const std::string& parameters,
                                       bool hidden) = 0;
  // The program file's full path. By default the program folder and the program's usual name.
  [[nodiscard]] virtual std::string ProgramPath() { return ProgramFolder() + "\\zerdix.exe"; }
};

}  // namespace zerdix::platform
