// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CdromDevices.h"
#include "platform/linux/LinuxDevices.h"

namespace zerdix::platform {

// The port-I/O path's CD-ROM devices on Linux: at its opening the controllers that carry CD/DVD
// drives are taken from the kernel, each only when every device on it is an optical drive that
// nobody uses; one refusal refuses the whole path (nothing is kept, nothing touched), so the
// removal itself has nothing left to do. While it lives, a channel's registers may be touched only
// when no kernel driver holds its ports (as /proc/ioports says at that moment); the controllers
// are given back, drives rescanned, when the engine re-enumerates or the object goes. There is no
// stopping the CD-ROM devices here (the kernel-driver path does not run on Linux).
class LinuxPortDevices final : public CdromDevices {
 public:
  // Null, with the reason in `problem` (also told on `notices`), when a controller is refused or
  // could not be released.
  [[nodiscard]] static std::unique_ptr<LinuxPortDevices> Open(std::filesystem::path sysRoot,
                                                              std::filesystem::path procRoot,
                                                              LinuxDeviceIo io,
                                                              std::ostream& notices,
                                                              std::string& problem);
  ~LinuxPortDevices() override;

  [[nodiscard]] bool Available() override { return true; }
  [[nodiscard]] bool StopCdromDevices() override { return false; }
  [[nodiscard]] bool StartCdromDevices() override { return true; }
  [[nodiscard]] bool RemoveCdromDevices() override { return true; }
  // Gives the controllers back to the kernel (once); false when not every drive came back.
  [[nodiscard]] bool ReenumerateControllers() override;
  // Giving the controllers back has the kernel scan them again already.
  [[nodiscard]] bool RescanDevices() override { return true; }
  [[nodiscard]] std::vector<std::vector<PortRange>> ControllerPortRanges(
      const Guid& setupClass) override;
  [[nodiscard]] bool MayTouchChannel(std::uint16_t base) override;

  [[nodiscard]] const std::vector<LinuxController>& Controllers() const {
    return controllers_;
  }

 private:
  LinuxPortDevices(std::filesystem::path sysRoot, LinuxDeviceIo io,
                   std::ostream& notices);

  std::filesystem::path sysRoot_;
  LinuxDeviceIo io_;
  std::ostream& notices_;
  std::vector<LinuxController> controllers_;
  std::optional<LinuxControllerRelease> release_;
  bool givenBack_ = false;
  bool givenBackResult_ = true;
};

}  // namespace zerdix::platform
