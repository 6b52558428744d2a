// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/PortDeviceManager.h"
#include "platform/linux/LinuxDevices.h"

namespace zerdix::frontends {

// The port-I/O path's device manager on Linux: at its opening the controllers that carry CD/DVD
// drives are taken from the kernel, each only when every device on it is an optical drive that
// nobody uses; one refusal refuses the whole path (nothing is kept, nothing touched). While it
// lives, a channel's registers may be touched only when no kernel driver holds its ports (as
// /proc/ioports says at that moment); the controllers are given back, drives rescanned, when the
// engine re-enumerates or the object goes.
class LinuxPortDevices final : public lowlevel::PortDeviceManager {
 public:
  // Null, with the reason in `problem` (also told on `notices`), when a controller is refused or
  // could not be released.
  [[nodiscard]] static std::unique_ptr<LinuxPortDevices> Open(std::filesystem::path sysRoot,
                                                              std::filesystem::path procRoot,
                                                              platform::LinuxDeviceIo io,
                                                              std::ostream& notices,
                                                              std::string& problem);
  ~LinuxPortDevices() override;

  bool RemoveCdRomInterfaces() override { return true; }
  [[nodiscard]] std::vector<std::vector<lowlevel::PortRange>> ControllerPortRanges(
      std::string_view setupClass) override;
  void ReEnumerateControllers() override;
  [[nodiscard]] bool MayTouchChannel(std::uint16_t base) override;

  [[nodiscard]] const std::vector<platform::LinuxController>& Controllers() const {
    return controllers_;
  }

 private:
  LinuxPortDevices(std::filesystem::path sysRoot, platform::LinuxDeviceIo io,
                   std::ostream& notices);

  std::filesystem::path sysRoot_;
  platform::LinuxDeviceIo io_;
  std::ostream& notices_;
  std::vector<platform::LinuxController> controllers_;
  std::optional<platform::LinuxControllerRelease> release_;
  bool givenBack_ = false;
};

}  // namespace zerdix::frontends
