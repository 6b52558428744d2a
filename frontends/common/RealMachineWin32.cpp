// SPDX-License-Identifier: MIT
// This system with its real drives, on Windows: the SCSI pass-through on the CD/DVD drive letters;
// the port library installed into the system folder for the port-I/O path; the flash chip driver
// through the service manager for the kernel-driver path.
#include <ostream>
#include <utility>

#include "frontends/common/MachineAssembly.h"
#include "lowlevel/LowLevelSeams.h"
#include "lowlevel/PortLibraryInstall.h"
#include "platform/DeviceTree.h"
#include "platform/FileSystem.h"
#include "platform/SingleInstance.h"
#include "platform/win32/Win32KernelDriverSeams.h"
#include "platform/win32/Win32Platform.h"

namespace zerdix::frontends {

struct RealMachine::Parts {
  Parts()
      : system(platform::win32::MakeSystem()),
        registry(platform::win32::MakeRegistryWriter()),
        passThrough(platform::win32::MakePassThrough()),
        // The device manager binds the setup API and configuration manager by name at start-up.
        deviceTree(platform::CreateSystemDeviceTree()) {
    // The low-level paths: the port library installed into the system folder from the files the
    // package carries (files, registry entry, driver service) and loaded from there by its full
    // path; the flash chip driver, also from the package, through the service manager. A package
    // that carries no such files ends in the device failure with the reason in the run log,
    // unless they are already in place at their sizes.
    const auto version = system->Version(false);
    const bool ntFamily = !version || version->platformId == platform::OsVersion::kPlatformNt;
    const lowlevel::PortInstallEnvironment portInstall{files, *system, *registry, services,
                                                       ntFamily};
    lowLevel.installPortLibrary = [portInstall](const lowlevel::PortLibraryFiles& carried,
                                                std::string& error) {
      return lowlevel::InstallingPortLibraryOpener(portInstall, carried)(error);
    };
    lowLevel.kernelDriverRefusal = platform::KernelDriverRefusal();
    lowLevel.driverChannel = &driverChannel;
    lowLevel.services = &services;
    lowLevel.driverHost = &driverHost;
  }

  platform::win32::PerformanceClock clock;
  std::unique_ptr<platform::System> system;
  std::unique_ptr<platform::RegistryWriter> registry;
  std::unique_ptr<platform::ScsiPassThrough> passThrough;
  platform::RealFileSystem files;
  std::unique_ptr<platform::DeviceTree> deviceTree;
  platform::Win32KernelDriverChannel driverChannel;
  platform::Win32ServiceControl services;
  platform::Win32DriverHost driverHost;
  lowlevel::LowLevelSeams lowLevel;
};

RealMachine::RealMachine(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
RealMachine::~RealMachine() = default;

std::unique_ptr<RealMachine> RealMachine::Open(std::ostream& notices) {
  static_cast<void>(notices);  // the system's seams here report through the run log
  return std::unique_ptr<RealMachine>(new RealMachine(std::make_unique<Parts>()));
}

app::Machine RealMachine::MachineWith(platform::Ui& ui, SessionRecording& recording) {
  Parts& p = *parts_;
  return {p.clock,
          *p.system,
          p.files,
          *p.registry,
          platform::SystemSingleInstance(),
          recording.Around(*p.passThrough, p.clock),
          *p.deviceTree,
          ui,
          "",
          &p.lowLevel};
}

std::optional<std::vector<std::string>> RealMachine::ListDrives() {
  return parts_->passThrough->ListCdromRoots();
}

// The start-up checks the administrator rights itself, with its own message and code.
bool RealMachine::MayCommandDrives() { return true; }

const DriveListingTexts& RealMachine::ListingTexts() {
  static const DriveListingTexts texts{
      "the system's drive letters cannot be read",
      "no drive letter of this system is a CD/DVD drive",
      "the drive letters",
      "administrator rights are needed to send commands to the drives; run zerdix-console as "
      "administrator",
  };
  return texts;
}

}  // namespace zerdix::frontends
