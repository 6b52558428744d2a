// SPDX-License-Identifier: MIT
// This system with its real drives, on Linux: SG_IO on the drives sysfs lists, the port-I/O path
// through iopl, no flash chip driver for the kernel-driver path.
#include <cstdlib>
#include <ostream>
#include <utility>

#include "frontends/common/MachineAssembly.h"
#include "lowlevel/LowLevelSeams.h"
#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/FileSystem.h"
#include "platform/PortIo.h"
#include "platform/SingleInstance.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/LinuxPortDevices.h"
#include "platform/linux/LinuxScsi.h"
#include "platform/linux/LinuxSystem.h"

namespace zerdix::frontends {

namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

struct RealMachine::Parts {
  explicit Parts(std::ostream& notices)
      : system(platform::SystemLinuxEnvironment(), notices),
        // The device manager's debug trace is written only when ZERDIX_DEVMGR_TRACE names a file.
        files(realFiles, Setting("ZERDIX_DEVMGR_TRACE")),
        registry(notices),
        // The drives are listed from sysfs, which always works where the pass-through does; this
        // system's device tree offers no setup API, so start-up notes "DEVMGR=0" and goes on.
        deviceTree(platform::CreateSystemDeviceTree()) {
    // The port-I/O path reaches the drives' registers with iopl (root only); its drives are taken
    // from the kernel controller by controller, only where that is safe.
    lowLevel.openPortLibrary = [](std::string& error) {
      return platform::OpenSystemPortIo(error);
    };
    lowLevel.openCdromDevices =
        [&notices](std::string& problem) -> std::unique_ptr<platform::CdromDevices> {
      return platform::LinuxPortDevices::Open("/sys", "/proc",
                                              platform::SystemLinuxDeviceIo("/proc"), notices,
                                              problem);
    };
  }

  platform::LinuxPassThrough passThrough{"/sys", "/dev", platform::SystemLinuxIo(),
                                         platform::SystemLinuxDeviceIo("/proc")};
  platform::LinuxSystem system;
  platform::RealFileSystem realFiles;
  platform::LinuxFileSystem files;
  platform::LinuxRegistryWriter registry;
  std::unique_ptr<platform::DeviceTree> deviceTree;
  lowlevel::LowLevelSeams lowLevel;
};

RealMachine::RealMachine(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
RealMachine::~RealMachine() = default;

std::unique_ptr<RealMachine> RealMachine::Open(std::ostream& notices) {
  return std::unique_ptr<RealMachine>(new RealMachine(std::make_unique<Parts>(notices)));
}

app::Machine RealMachine::MachineWith(platform::Ui& ui, SessionRecording& recording) {
  Parts& p = *parts_;
  return {platform::RealClock(),
          p.system,
          p.files,
          p.registry,
          platform::SystemSingleInstance(),
          recording.Around(p.passThrough, platform::RealClock()),
          *p.deviceTree,
          ui,
          "",
          &p.lowLevel};
}

std::optional<std::vector<std::string>> RealMachine::ListDrives() {
  return parts_->passThrough.ListCdromRoots();
}

bool RealMachine::MayCommandDrives() {
  // Only root may send commands to the drives: its token carries the groups, a user's none.
  return !parts_->system.ProcessTokenGroups().value_or(std::vector<platform::TokenGroup>{}).empty();
}

const DriveListingTexts& RealMachine::ListingTexts() {
  static const DriveListingTexts texts{
      "/sys/class/block cannot be read",
      "no /sys/class/block/sr* and no CD/DVD device in /sys/class/scsi_generic",
      "sysfs",
      "root rights are needed to send commands to the drives; run zerdix as root (for example "
      "with sudo)",
  };
  return texts;
}

}  // namespace zerdix::frontends
