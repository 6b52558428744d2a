// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zerdix::lowlevel {

// Setup classes of the controllers whose port ranges device discovery probes.
inline constexpr std::string_view kIdeControllerClass = "{4D36E96A-E325-11CE-BFC1-08002BE10318}";
inline constexpr std::string_view kScsiAdapterClass = "{4D36E97B-E325-11CE-BFC1-08002BE10318}";

// One I/O port range a controller owns.
struct PortRange {
  std::uint16_t start = 0;
  std::uint32_t length = 0;
};

// The few device-manager operations the port-I/O path needs: releasing the drives from the
// system's CD-ROM driver for the time of a run, and the port ranges of the disk controllers.
class PortDeviceManager {
 public:
  virtual ~PortDeviceManager() = default;
  // Removes every CD-ROM device interface of the system; false when that failed.
  virtual bool RemoveCdRomInterfaces() = 0;
  // The controllers of a setup class, each with its I/O port ranges in the order the system lists
  // them.
  [[nodiscard]] virtual std::vector<std::vector<PortRange>> ControllerPortRanges(
      std::string_view setupClass) = 0;
  // Re-enumerates the IDE and SCSI controllers, bringing the removed CD-ROMs back.
  virtual void ReEnumerateControllers() = 0;
  // Whether the channel whose task-file registers start at `base` is free of every system driver,
  // so that its registers may be touched. A device manager that cannot tell answers true.
  [[nodiscard]] virtual bool MayTouchChannel(std::uint16_t base) {
    static_cast<void>(base);
    return true;
  }
};

}  // namespace zerdix::lowlevel
