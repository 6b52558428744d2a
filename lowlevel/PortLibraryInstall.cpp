// SPDX-License-Identifier: MIT
#include "lowlevel/PortLibraryInstall.h"

#include <memory>
#include <vector>

#include "platform/PortIo.h"

namespace zerdix::lowlevel {

namespace {

using platform::RegistryHive;

// Whether `path` holds exactly `size` bytes (read whole: both files are small).
bool HasSize(platform::FileSystem& files, const std::string& path, std::size_t size) {
  if (!files.Exists(path)) return false;
  const auto bytes = files.ReadAll(path, size + 1);
  return bytes && bytes->size() == size;
}

// Keeps the file at `path` when it has `size` bytes, else writes the carried bytes there.
// False, with the reason, when it cannot end up in place at its size.
bool PlaceFile(platform::FileSystem& files, const std::string& path,
               std::span<const std::uint8_t> carried, std::size_t size, bool& written,
               std::string& problem) {
  if (HasSize(files, path, size)) return true;
  if (carried.empty()) {
    problem = path + " is missing or has the wrong size, and this package does not carry it";
    return false;
  }
  if (carried.size() != size) {
    problem = "the carried " + path + " has " + std::to_string(carried.size()) +
              " bytes instead of " + std::to_string(size) + "; it is not written";
    return false;
  }
  if (!files.WriteAll(path, carried) || !HasSize(files, path, size)) {
    problem = path + " could not be written";
    return false;
  }
  written = true;
  return true;
}

std::string WithBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace

PortInstallResult InstallPortDriver(const PortInstallEnvironment& env,
                                    const PortLibraryFiles& carried) {
  PortInstallResult result;
  const std::string system = env.system.SystemDirectory();
  if (system.empty()) {
    result.problem = "the system folder cannot be read";
    return result;
  }
  const std::string folder = WithBackslash(system);
  if (env.ntFamily && !env.system.RegistryKeyExists(RegistryHive::kLocalMachine, kPortServiceKey)) {
    // Written once, at first use; the outcome of each value is not what decides the install (the
    // service manager below writes the entry again when it creates the service).
    if (env.registry.CreateKey(RegistryHive::kLocalMachine, kPortServiceKey)) {
      static_cast<void>(env.registry.WriteDword(RegistryHive::kLocalMachine, kPortServiceKey, "Type", 1));
      // Demand start, like the service created below: the driver runs only once this program
      // starts it, never at every boot of the PC.
      static_cast<void>(env.registry.WriteDword(RegistryHive::kLocalMachine, kPortServiceKey, "Start",
                                                kPortServiceStart));
      static_cast<void>(
          env.registry.WriteDword(RegistryHive::kLocalMachine, kPortServiceKey, "ErrorControl", 1));
      static_cast<void>(env.registry.WriteString(RegistryHive::kLocalMachine, kPortServiceKey,
                                                 "DisplayName", kPortServiceDisplayName));
      static_cast<void>(env.registry.WriteExpandString(
          RegistryHive::kLocalMachine, kPortServiceKey, "ImagePath",
          "\\??\\" + system + (system.back() == '\\' ? "" : "\\") + "drivers\\" + kPortDriverName));
    }
  }
  result.libraryPath = folder + kPortLibraryName;
  if (!PlaceFile(env.files, result.libraryPath, carried.library, kPortLibraryBytes,
                 result.filesWritten, result.problem)) {
    return result;
  }
  if (env.ntFamily) {
    const std::string driverPath = folder + "drivers\\" + kPortDriverName;
    if (!PlaceFile(env.files, driverPath, carried.driver, kPortDriverBytes, result.filesWritten,
                   result.problem)) {
      return result;
    }
    platform::DriverServiceSpec service;
    service.name = kPortServiceName;
    service.displayName = kPortServiceDisplayName;
    service.serviceType = 1;
    service.startType = kPortServiceStart;
    service.errorControl = 0;
    service.binaryPath = kPortServiceBinary;
    if (result.filesWritten) static_cast<void>(env.services.Create(service));
    // The driver is started on every run (one that already runs counts as started): it is a
    // demand-start driver, so files kept from an earlier run do not mean it runs now. When the
    // files were kept but the service is missing, it is created once more. A driver that does
    // not start gives the library no port access: a device failure now rather than a library
    // that reads 0 from every port.
    bool started = env.services.Start(kPortServiceName);
    if (!started && !result.filesWritten) {
      static_cast<void>(env.services.Create(service));
      started = env.services.Start(kPortServiceName);
    }
    if (!started) {
      result.problem = std::string("the port driver service ") + kPortServiceName +
                       " did not start";
      return result;
    }
  }
  result.ok = true;
  return result;
}

PortLibraryOpener InstallingPortLibraryOpener(const PortInstallEnvironment& env,
                                              PortLibraryFiles carried) {
  return [env, carried](std::string& error) -> std::unique_ptr<platform::PortIo> {
    const PortInstallResult installed = InstallPortDriver(env, carried);
    if (!installed.ok) {
      error = "the port library could not be installed: " + installed.problem;
      return nullptr;
    }
    return platform::OpenPortLibraryAt(installed.libraryPath, error);
  };
}

}  // namespace zerdix::lowlevel
