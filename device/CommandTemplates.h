// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ScsiDevice.h"

namespace zerdix::device {

// Every command the drive command set sends, standard (MMC-5, SPC-4) and vendor.
enum class CommandId : std::uint8_t {
  kTestUnitReady,
  kInquiry,
  kStartStopUnit,
  kPreventAllowMediumRemoval,
  kGetConfiguration,
  kGetEventStatusNotification,
  kReadDiscInformation,
  kModeSense10,
  kCloseTrackSession,
  kReadBuffer,
  kUnlockVendorCommands,
  kReadExtendedVersion,
  kReadFlashChipId,
  kReadSettings,
  kWriteSettingByte,
  kReadDriveMemory,
  kReadChallenge,
  kWriteResponse,
  kSettingsWriteBegin,
  kSettingsWriteEnd,
  kReadRegisters,
  kWriteRegister,
  kReadSettingsBlock,
  kWriteSettingsBlock,
  kReadPlatformWord,
  kPostFlashReset,
};
inline constexpr std::size_t kCommandCount = 26;

// A command's fixed bytes (parameters are written into a copy), its direction and, for commands
// whose data length does not come from the caller, that length.
struct CommandTemplate {
  CommandId id;
  const char* name;
  platform::Cdb bytes;
  std::uint8_t direction;
  std::uint32_t fixedLength;  // 0: the caller's length (or no data)
};

extern const std::array<CommandTemplate, kCommandCount> kCommandTemplates;

// The template of a command.
[[nodiscard]] const CommandTemplate& TemplateOf(CommandId id);

}  // namespace zerdix::device
