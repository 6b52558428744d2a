// SPDX-License-Identifier: MIT
// The emulated drive put together: its command table filled from the standard, vendor and download
// command sets, its flash, memory and settings from the configuration.
#include <algorithm>
#include <utility>

#include "data/DriveVendorCodes.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "sim/EmulatedDrive.h"
#include "sim/EmulatedDriveDownload.h"

namespace zerdix::sim {

namespace {

constexpr std::size_t kSettingsStoreBytes = 8192;
constexpr std::size_t kSettingsBlockBytes = 0x20000;

}  // namespace

EmulatedDrive::EmulatedDrive(EmulatedDriveConfig config, platform::Clock& clock)
    : config_(std::move(config)), clock_(clock) {
  InstallStandardCommands();
  InstallVendorCommands();
  DownloadEmulation::Install(*this);

  flash = config_.flash.contents;
  flash.resize(std::max(config_.flash.sizeBytes, flash.size()), config_.flash.fill);
  downloadBuffer.assign(flash.size(), 0);

  if (config_.memory.contents.empty()) {
    memory.resize(config_.memory.sizeBytes);
    // Filler whose neighbouring bytes always differ by 7, so it never looks like an INQUIRY record.
    for (std::size_t i = 0; i < memory.size(); ++i) {
      memory[i] = static_cast<std::uint8_t>(i * 7 + 0x11);
    }
  } else {
    memory = config_.memory.contents;
  }

  settings = config_.vendor.settings;
  if (settings.empty()) {
    settings.assign(kSettingsStoreBytes, 0);
    const std::array<std::uint16_t, 6> words = {0x1234, 0x0002, 0x0345, 0x0007, 0x0011, 0x0000};
    for (std::size_t i = 0; i < words.size(); ++i) platform::WriteBe(settings, 2 * i, 2, words[i]);
  }
  settingsBlock.assign(kSettingsBlockBytes, 0);
  std::copy(config_.vendor.platformWord.begin(), config_.vendor.platformWord.end(),
            settingsBlock.begin() + data::kPlatformWordAddress);
  registers = config_.vendor.registers;

  tray_.open = config_.medium.trayOpen;
  medium_.present = config_.medium.discPresent;
  medium_.locked = config_.medium.discLocked;
  medium_.backgroundFormat = config_.medium.backgroundFormat & 0x03;
  Reset();
}

}  // namespace zerdix::sim
