// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/DriveTiming.h"

namespace zerdix::app {

// Transfer chunks of the command path's downloads: W1 writes and reads back 4 KiB segments, the
// platform drives' O1 and R1 take 32 KiB.
inline constexpr std::uint32_t kW1ChunkBytes = 4096;
inline constexpr std::uint32_t kPlatformChunkBytes = 0x8000;

// What an update of one drive is about to do, before it starts.
struct UpdatePlanInput {
  std::string_view path;  // the drive access's path: "command", "port-io", "kernel-driver"
  std::size_t imageBytes = 0;
  bool narvImage = false;  // the package marks the image as a NARV image
  bool legacyModel = false;  // the drive is of the legacy model, which has a download of its own
  bool verifyAfterFlash = false;
};

struct UpdatePlan {
  std::string method;                // "W1 download", "W1/F2 download" (two banks: F2 where the
                                     // chip cannot be identified), "O1/R1 download", "NARV
                                     // download", "legacy download", "port I/O flash",
                                     // "kernel-driver flash"
  std::uint64_t commands = 0;        // the command path: commands sent to the drive
  std::uint64_t chipOperations = 0;  // the low-level paths: 64 KiB blocks erased and written
  std::int64_t seconds = 0;          // the time it takes, rounded up
};

// The estimate of an update from the image, the protocol its size and kind select, and the time a
// typical drive takes for each part (`timing`). The command count covers the download with its
// read-backs, the read-back check after the flash where the package asks for it, and the
// commands around them (identification, readiness, unlocking); the time adds the program's own
// pauses. An estimate: a drive that retries, or restarts slowly, takes longer.
[[nodiscard]] UpdatePlan EstimateUpdate(const UpdatePlanInput& input,
                                        const data::DriveTimingFigures& timing =
                                            data::kTypicalDriveTiming);

}  // namespace zerdix::app
