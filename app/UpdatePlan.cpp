// SPDX-License-Identifier: MIT
#include "app/UpdatePlan.h"

#include "data/ImageFormats.h"
#include "device/AtapiDevice.h"

namespace zerdix::app {

namespace {

namespace img = data::image;

// Commands around the download: readiness waits, unlocking, the flash profile, and after the
// restart the identification and the version policy's reads of drive memory (from about 140 to
// 260 on the simulated PC's drives, depending on the drive).
constexpr std::uint64_t kCommandsAround = 230;
// The platform downloads send about two commands per chunk (the chunk and its check), and a few
// to enter and leave download mode.
constexpr std::uint64_t kPlatformCommandsPerChunk = 2;
constexpr std::uint64_t kPlatformModeCommands = 10;
// The legacy model's download opens the tray, waits for it and closes it again.
constexpr std::uint64_t kLegacyTrayCommands = 4;
// The read-back check after the flash reads 128 bytes a command.
constexpr std::size_t kVerifyUnitBytes = 128;
constexpr std::size_t kFlashBlockBytes = 0x10000;
// The worker's own pauses: before the download, after it, and a NARV drive's programming.
constexpr std::int64_t kPausesUs = 3'000'000;
constexpr std::int64_t kNarvProgrammingUs = 9'000'000;

std::uint64_t Units(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit;
}

}  // namespace

UpdatePlan EstimateUpdate(const UpdatePlanInput& input, const data::DriveTimingFigures& timing) {
  UpdatePlan plan;
  const std::size_t size = input.imageBytes;
  const std::int64_t kib = static_cast<std::int64_t>(Units(size, 1024));
  const auto blocks = static_cast<std::int64_t>(Units(size, kFlashBlockBytes));
  const std::int64_t flashUs = blocks * timing.flashMsPer64KiB * 1000;
  std::int64_t us = 0;
  if (input.path != "command") {
    // The low-level paths erase and write the chip block by block through the controller's
    // registers and read each block back.
    plan.method = input.path == "port-io" ? "port I/O flash" : "kernel-driver flash";
    plan.chipOperations = static_cast<std::uint64_t>(blocks);
    us = flashUs + kib * (timing.dataOutUsPerKiB + timing.dataInUsPerKiB);
  } else {
    std::uint64_t download = 0;
    if (input.legacyModel && size != img::kTwoBankSize) {
      plan.method = "legacy download";
      download = Units(size, img::kLegacyChunkSize) + kLegacyTrayCommands;
      us = kib * timing.dataOutUsPerKiB;
    } else if (input.narvImage) {
      plan.method = "NARV download";
      download = Units(size, img::kNarvChunkSize);
      us = kNarvProgrammingUs + kib * timing.dataOutUsPerKiB;
    } else if (size != img::kTwoBankSize && device::AtapiDevice::HasPlatformTrailer(size)) {
      plan.method = "O1/R1 download";
      download = kPlatformCommandsPerChunk * Units(size, kPlatformChunkBytes) + kPlatformModeCommands;
      us = kib * timing.dataOutUsPerKiB;
    } else {
      // Each segment is written and read back; one commit per bank pass (two for a two-bank
      // image).
      plan.method = size == img::kTwoBankSize ? "W1/F2 download" : "W1 download";
      download = 2 * Units(size, kW1ChunkBytes) + (size == img::kTwoBankSize ? 2 : 1);
      us = kib * (timing.dataOutUsPerKiB + timing.dataInUsPerKiB);
    }
    plan.commands = kCommandsAround + download;
    if (input.verifyAfterFlash) {
      plan.commands += Units(size, kVerifyUnitBytes);
      us += kib * timing.dataInUsPerKiB;
    }
    us += static_cast<std::int64_t>(plan.commands) * timing.commandUs + flashUs + kPausesUs;
  }
  plan.seconds = (us + 999'999) / 1'000'000;
  return plan;
}

}  // namespace zerdix::app
