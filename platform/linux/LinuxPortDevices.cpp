// SPDX-License-Identifier: MIT
#include "platform/linux/LinuxPortDevices.h"

#include <ostream>

namespace zerdix::platform {

namespace {

// MayTouchChannel checks the single port at a channel's base plus this offset, alongside the
// channel's eight registers.
constexpr std::uint16_t kControlOffset = 0x206;
constexpr std::uint32_t kChannelPorts = 8;

}  // namespace

LinuxPortDevices::LinuxPortDevices(std::filesystem::path sysRoot, LinuxDeviceIo io,
                                   std::ostream& notices)
    : sysRoot_(std::move(sysRoot)), io_(std::move(io)), notices_(notices) {}

std::unique_ptr<LinuxPortDevices> LinuxPortDevices::Open(std::filesystem::path sysRoot,
                                                         std::filesystem::path procRoot,
                                                         LinuxDeviceIo io,
                                                         std::ostream& notices,
                                                         std::string& problem) {
  // Plain new is used because the constructor is private and make_unique could not reach it.
  std::unique_ptr<LinuxPortDevices> devices(new LinuxPortDevices(sysRoot, io, notices));
  devices->controllers_ =
      FindLinuxControllers(sysRoot, ParseIoPorts(io.readIoPorts()));
  // One decision per controller; the lambda lets DecideRelease ask, unit by unit, who is using a
  // device.
  const auto decisions = DecideRelease(
      devices->controllers_, [&](const LinuxScsiUnit& unit) {
        return FindDeviceUses(sysRoot, procRoot, unit);
      });
  problem.clear();
  // The first refusal becomes the problem, and nothing is released. The problem was cleared first,
  // so a caller's old text cannot pass as a refusal.
  for (const auto& decision : decisions) {
    if (!decision.release) {
      problem = decision.refusal;
      break;
    }
  }
  if (problem.empty()) {
    devices->release_.emplace(sysRoot, io);
    // Controllers are released in decision order. The first failure ends the loop and leaves the
    // later ones untouched.
    for (const auto& decision : decisions) {
      std::string why;
      if (devices->release_->Release(*decision.controller, why)) continue;
      problem = "the disk controller " + decision.controller->name +
                " could not be taken from the kernel: " + why;
      break;
    }
  }
  if (problem.empty()) return devices;
  notices << "zerdix: port I/O refused: " << problem << ".\n";
  // What was taken goes back before the refusal is reported.
  devices.reset();
  return nullptr;
}

// The result is dropped because a failure has already been written to notices_.
LinuxPortDevices::~LinuxPortDevices() { static_cast<void>(ReenumerateControllers()); }

std::vector<std::vector<PortRange>> LinuxPortDevices::ControllerPortRanges(
    const Guid& setupClass) {
  std::vector<std::vector<PortRange>> controllers;
  // Every controller with an I/O range is listed as an IDE controller; Linux keeps no SCSI
  // adapter reachable through task-file registers.
  if (setupClass != kHdcSetupClass) return controllers;
  for (const LinuxController& controller : controllers_) {
    if (controller.ioRanges.empty()) continue;
    auto& ranges = controllers.emplace_back();
    for (const LinuxPortRange& range : controller.ioRanges) {
      ranges.push_back({static_cast<std::uint16_t>(range.start), range.length});
    }
  }
  return controllers;
}

// GiveBack runs at most once. Later calls, and calls when nothing was ever released, return the
// stored result, which starts out true.
bool LinuxPortDevices::ReenumerateControllers() {
  if (givenBack_ || !release_) return givenBackResult_;
  givenBack_ = true;
  givenBackResult_ = release_->GiveBack();
  if (!givenBackResult_) {
    notices_ << "zerdix: not every CD/DVD drive came back to the kernel; see dmesg, or write "
                "\"- - -\" into /sys/class/scsi_host/host*/scan\n";
  }
  return givenBackResult_;
}

bool LinuxPortDevices::MayTouchChannel(std::uint16_t base) {
  // Once the controllers are given back, the kernel owns them again, so no channel may be touched.
  if (givenBack_) return false;
  // /proc/ioports is read afresh on each call. For base 0x170, the ports 0x170–0x177 and the
  // single port 0x376 must all be without an owner.
  const auto ioports = ParseIoPorts(io_.readIoPorts());
  return PortOwner(ioports, base, base + kChannelPorts - 1).empty() &&
         PortOwner(ioports, base + kControlOffset, base + kControlOffset).empty();
}

}  // namespace zerdix::platform
