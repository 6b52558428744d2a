// SPDX-License-Identifier: MIT
#include "platform/linux/LinuxSystem.h"

#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <system_error>

namespace zerdix::platform {

namespace fs = std::filesystem;

namespace {

// Returns the first line minus trailing carriage returns and spaces; a missing, unreadable or
// empty file and an empty first line all give an empty string, which callers read as unknown.
std::string ReadLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The whole trimmed line must be a decimal int: "85" gives 85, while "85%", "+5", an empty line or
// an out-of-range number give nullopt, since from_chars must succeed and stop exactly at the end
// of the text.
std::optional<int> ReadInt(const fs::path& path) {
  const std::string text = ReadLine(path);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An os-release value without its quotes (the file's shell-like quoting, reduced to what
// distributions write).
std::string Unquoted(std::string value) {
  // Quotes come off only when the first and last characters are the same quote mark, so a value
  // opening with a double quote and closing with a single one keeps both.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  std::string plain;
  // Each backslash is dropped and the character after it kept as is, so a backslash before a quote
  // yields the quote; a backslash in the last position has nothing after it and stays.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    plain += value[i];
  }
  return plain;
}

const char* HiveText(RegistryHive hive) {
  return hive == RegistryHive::kLocalMachine ? "HKLM" : "HKCU";
}

}  // namespace

std::optional<PowerStatus> ReadLinuxPower(const fs::path& sysRoot) {
  const fs::path folder = sysRoot / "class" / "power_supply";
  std::error_code code;
  fs::directory_iterator it(folder, code);
  if (code) return std::nullopt;
  std::vector<fs::path> supplies;
  for (fs::directory_iterator end; !code && it != end; it.increment(code)) {
    supplies.push_back(it->path());
  }
  // Sorting makes the first battery the alphabetically first folder, BAT0 before BAT1, whatever
  // order the directory lists them in; an iteration error only ends the listing early.
  std::sort(supplies.begin(), supplies.end());

  bool anyExternal = false;
  bool externalOnline = false;
  bool discharging = false;
  std::optional<fs::path> battery;
  for (const fs::path& supply : supplies) {
    const std::string type = ReadLine(supply / "type");
    if (type == "Battery") {
      // A device's own battery (a mouse's, scope "Device") says nothing about the system's.
      if (ReadLine(supply / "scope") == "Device") continue;
      if (ReadLine(supply / "status") == "Discharging") discharging = true;
      if (!battery) battery = supply;
    } else if (!type.empty()) {
      anyExternal = true;
      if (ReadInt(supply / "online").value_or(0) != 0) externalOnline = true;
    }
  }

  PowerStatus status;
  // A desktop with no supply folders has no external supply and nothing discharging, so AC reads
  // online; a laptop with a Discharging battery and a mains supply reporting online 0 reads
  // offline.
  status.acLineStatus = (externalOnline || (!anyExternal && !discharging))
                            ? PowerStatus::kAcOnline
                            : PowerStatus::kAcOffline;
  if (!battery) {
    status.batteryFlag = PowerStatus::kNoBattery;
    return status;
  }
  // Capacity 50 leaves the flag at 0, 32 gives low, 4 gives critical and 67 gives 1, the value the
  // declaration's comment calls high.
  std::uint8_t flag = 0;
  if (const auto capacity = ReadInt(*battery / "capacity")) {
    if (*capacity < 5)
      flag = PowerStatus::kBatteryCritical;
    else if (*capacity < 33)
      flag = PowerStatus::kBatteryLow;
    else if (*capacity > 66)
      flag = 1;
  } else {
    // Without a numeric capacity the coarse level stands in; Normal, any other word or a missing
    // file leaves 0.
    const std::string level = ReadLine(*battery / "capacity_level");
    if (level == "Critical")
      flag = PowerStatus::kBatteryCritical;
    else if (level == "Low")
      flag = PowerStatus::kBatteryLow;
    else if (level == "High" || level == "Full")
      flag = 1;
  }
  // Charging is ORed in, so a charging battery at 80 % ends with 1 | 8 = 9.
  if (ReadLine(*battery / "status") == "Charging") flag |= 8;
  status.batteryFlag = flag;
  return status;
}

// A later duplicate key overwrites an earlier one, keys must match exactly with no trimming, and
// an unreadable file gives an empty result. Without PRETTY_NAME, NAME Foo and VERSION 2 give "Foo
// 2"; a VERSION without NAME gives nothing.
std::string ReadOsReleaseName(const fs::path& osRelease) {
  std::ifstream in(osRelease);
  std::string line;
  std::string pretty;
  std::string name;
  std::string version;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = Unquoted(line.substr(equals + 1));
    if (key == "PRETTY_NAME") pretty = value;
    if (key == "NAME") name = value;
    if (key == "VERSION") version = value;
  }
  if (!pretty.empty()) return pretty;
  if (!name.empty() && !version.empty()) return name + " " + version;
  return name;
}

LinuxSystem::LinuxSystem(LinuxSystemEnvironment environment, std::ostream& notices)
    : environment_(std::move(environment)), notices_(notices) {}

std::optional<OsVersion> LinuxSystem::Version(bool /*extended*/) {
  // No Windows version describes this system: an NT-like platform of version 0.0 without the
  // extended part, so that every version rule that asks for a Windows release finds none. The
  // service pack text carries what the system really is.
  OsVersion version;
  version.platformId = OsVersion::kPlatformNt;
  version.extended = false;
  version.csdVersion = Description();
  return version;
}

Processor LinuxSystem::NativeProcessor() {
  const auto kernel = environment_.kernel ? environment_.kernel() : std::nullopt;
  // Index 2 is the machine field in the kernel callback's name, release, machine order; any
  // four-character i?86 name such as i386 or i686 gives kX86, while a missing callback, a short
  // vector or a name like aarch64 gives kOther.
  if (!kernel || kernel->size() < 3) return Processor::kOther;
  const std::string& machine = (*kernel)[2];
  if (machine == "x86_64") return Processor::kX64;
  if (machine == "ia64") return Processor::kItanium;
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return Processor::kX86;
  return Processor::kOther;
}

bool LinuxSystem::RegistryWriteMultiString(RegistryHive hive, const std::string& key,
                                           const std::string& value,
                                           const std::vector<std::string>& /*strings*/) {
  // Every call prints its own notice, unlike LinuxRegistryWriter, which prints once; the strings
  // are ignored.
  notices_ << "zerdix: not available on Linux (there is no registry): setting " << HiveText(hive)
           << "\\" << key << "\\" << value << "\n";
  return false;
}

std::optional<std::vector<TokenGroup>> LinuxSystem::ProcessTokenGroups() {
  // A non-root process gets an empty list, not nullopt, so the token reads as present but without
  // the administrators group; an unset isRoot counts as non-root.
  std::vector<TokenGroup> groups;
  if (environment_.isRoot && environment_.isRoot()) {
    groups.push_back({kAdministratorsGroupSid, TokenGroup::kEnabled});
  }
  return groups;
}

bool LinuxSystem::EnablePrivilege(const std::string& /*name*/) {
  // Root may ask the init system for a restart or shutdown; nobody else.
  return environment_.isRoot && environment_.isRoot();
}

bool LinuxSystem::ExitSystem(ExitKind kind) {
  if (!environment_.run) return false;
  const std::vector<std::string> command{"systemctl",
                                         kind == ExitKind::kRestart ? "reboot" : "poweroff"};
  const int status = environment_.run(command);
  if (status != 0) {
    notices_ << "zerdix: the init system refused \"systemctl " << command[1] << "\" (status "
             << status << ")\n";
  }
  return status == 0;
}

std::optional<PowerStatus> LinuxSystem::Power() {
  return ReadLinuxPower(environment_.sysRoot);
}

std::string LinuxSystem::LocalDateTimeText() {
  const auto now = environment_.localTime ? environment_.localTime() : std::nullopt;
  if (!now) return {};
  // The format gives 19 characters plus the terminator; strftime returns 0 only if the result does
  // not fit, which then gives an empty string.
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &*now) == 0) return {};
  return text;
}

std::string LinuxSystem::SystemDirectory() {
  // Linux has no folder for programs started at the next boot; files meant for one are left in
  // the program's folder.
  return ProgramFolder();
}

std::string LinuxSystem::ProgramFolder() {
  std::error_code code;
  // The executable path is read as a symbolic link, /proc/self/exe by default, and its target's
  // folder is returned; a path that is not a link or cannot be read gives an empty string.
  const fs::path program = fs::read_symlink(environment_.executable, code);
  if (code) return {};
  return program.parent_path().string();
}

std::string LinuxSystem::Description() {
  // With both parts the text reads "<sysname> <release> <machine>, <os-release name>"; without
  // kernel data it is the release name alone.
  std::string text;
  if (const auto kernel = environment_.kernel ? environment_.kernel() : std::nullopt;
      kernel && kernel->size() >= 3) {
    text = (*kernel)[0] + " " + (*kernel)[1] + " " + (*kernel)[2];
  }
  const std::string release = ReadOsReleaseName(environment_.osRelease);
  if (!release.empty()) text += (text.empty() ? "" : ", ") + release;
  return text;
}

bool LinuxRegistryWriter::CreateKey(RegistryHive hive, const std::string& key) {
  // told_ is shared with WriteString, so only the first refused call of either kind prints a
  // notice; later calls still return false, silently.
  if (!told_) {
    notices_ << "zerdix: not available on Linux (there is no registry): creating " << HiveText(hive)
             << "\\" << key << "\n";
    told_ = true;
  }
  return false;
}

bool LinuxRegistryWriter::WriteString(RegistryHive hive, const std::string& key,
                                      const std::string& name, const std::string& /*text*/) {
  if (!told_) {
    notices_ << "zerdix: not available on Linux (there is no registry): setting " << HiveText(hive)
             << "\\" << key << "\\" << name << "\n";
    told_ = true;
  }
  return false;
}

// --- The kernel's answers ----------------------------------------------------------------------

namespace {

// Runs argv[0] through execvp, which searches PATH, and waits; returns the child's exit code, or
// -1 for an empty argv, a failed fork, a wait error other than EINTR (which is retried), or a
// child ended by a signal.
int RunProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  // If exec returns, _exit ends the child without running atexit handlers or flushing stdio
  // buffers copied from the parent, and the parent then sees exit code 127.
  if (child == 0) {
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

LinuxSystemEnvironment SystemLinuxEnvironment() {
  LinuxSystemEnvironment environment;
  environment.isRoot = [] { return ::geteuid() == 0; };
  environment.kernel = []() -> std::optional<std::vector<std::string>> {
    struct utsname name {};
    if (::uname(&name) != 0) return std::nullopt;
    return std::vector<std::string>{name.sysname, name.release, name.machine};
  };
  environment.run = RunProgram;
  environment.localTime = []() -> std::optional<std::tm> {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return std::nullopt;
    return local;
  };
  return environment;
}

}  // namespace zerdix::platform
