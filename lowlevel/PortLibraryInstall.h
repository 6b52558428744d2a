// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lowlevel/NtPort.h"
#include "platform/FileSystem.h"
#include "platform/RegistryWriter.h"
#include "platform/ServiceControl.h"
#include "platform/System.h"

namespace zerdix::lowlevel {

// The port library's two files, as this program carries them and writes them out unchanged.
inline constexpr std::size_t kPortLibraryBytes = 65'536;
inline constexpr std::size_t kPortDriverBytes = 6'080;
inline constexpr char kPortLibraryName[] = "ntport.dll";
inline constexpr char kPortDriverName[] = "zntport.sys";
inline constexpr char kPortServiceName[] = "zntport";
inline constexpr char kPortServiceDisplayName[] = "NTPort Library Driver";
inline constexpr char kPortServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\zntport";
inline constexpr char kPortServiceBinary[] = "System32\\Drivers\\zntport.sys";
// Demand start (3), in the registry entry and the service alike.
inline constexpr std::uint32_t kPortServiceStart = 3;

// The bytes of the two files; an empty span: this build does not carry that file.
struct PortLibraryFiles {
  std::span<const std::uint8_t> library;
  std::span<const std::uint8_t> driver;
};

struct PortInstallEnvironment {
  platform::FileSystem& files;
  platform::System& system;  // the system folder
  platform::RegistryWriter& registry;
  platform::ServiceControl& services;
  bool ntFamily = true;
};

struct PortInstallResult {
  bool ok = false;
  std::string libraryPath;  // the full path the library is loaded from (never its bare name)
  std::string problem;      // why not, when not ok
  bool filesWritten = false;
};

// Prepares the port library: on the NT family the driver's registry entry (written once, when the
// key is missing), the library in the system folder and the driver in its drivers folder, each
// kept only when it has its size and otherwise written from the carried bytes. When a file was
// written, the driver's service is created (demand start); the service is started on every run.
// A carried file of another size is never written, a file that cannot be put in place and a
// driver that does not start end in failure.
[[nodiscard]] PortInstallResult InstallPortDriver(const PortInstallEnvironment& env,
                                                  const PortLibraryFiles& carried);

// The machine's port library as the engine opens it: installed as above, then loaded by the full
// path the install gives (platform::OpenPortLibraryAt). A failed install is the open's failure,
// with its reason. The seams must outlive the opener.
[[nodiscard]] PortLibraryOpener InstallingPortLibraryOpener(const PortInstallEnvironment& env,
                                                            PortLibraryFiles carried);

}  // namespace zerdix::lowlevel
