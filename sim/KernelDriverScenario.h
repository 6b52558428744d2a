// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/EmulatedKernelDriver.h"

namespace zerdix::sim {

// The special IDE controller on the simulated board.
struct SpecialControllerConfig {
  std::uint32_t device = 2;
  std::uint32_t timing40 = 0x33013301;
  std::uint32_t timing44 = 0x33013301;
};

// The kernel-driver part of a simulated PC: the system family, the board's PCI functions, the
// drives on the four IDE channels with their flash chips, and the driver's faults.
struct KernelDriverScenario {
  KernelDriverConfig driver;
  std::uint16_t hostBridgeVendor = 0x8086;
  std::optional<SpecialControllerConfig> specialController;
};

// Firmware for a drive's flash chip: deterministic filler from `seed` with the drive's INQUIRY
// record (vendor, product, revision) at 0x40, so that a drive running it reports that revision.
[[nodiscard]] std::vector<std::uint8_t> MakeParallelFirmware(std::size_t sizeBytes,
                                                             std::string_view vendor,
                                                             std::string_view product,
                                                             std::string_view revision,
                                                             std::uint32_t seed);

// Reads the top-level key "kernelDriver" of a scenario (other keys belong to the rest of the
// simulated PC):
//
//   "family": "nt" | "9x", "hostBridgeVendor": "0x1039",
//   "specialController": {"device": 2, "timing40": "0x33013301", "timing44": "0x33013301"},
//   "requestLatencyUs": 0, "timing": "realistic" (typical chip busy times, SetTypicalChipTiming,
//       and a 50 us request round trip unless "requestLatencyUs" is given),
//   "drives": [{"slot": 0-7, "vendor", "product", "revision", "identifyDelayMs",
//       "multiwordSupported", "multiwordSelected", "ultraSupported", "ultraSelected",
//       "chip": {"row": 0-68 | "manufacturerId", "deviceId", "kind": 0 | 1, "sizeBytes",
//                "probe": 0 | 1, "seed", "eraseFails", "powerLossAfterBytes",
//                "pageWriteUs", "byteProgramUs", "chipEraseMs"}}],
//   "faults": [{"request": "IOCTL_MTK_ERASE_FLASHMEM" | "*", "skip", "busy", "never"}]
//
// The chip holds MakeParallelFirmware for its drive. An unknown key is an error. False, with
// `error` telling where, on any mistake; a scenario without "kernelDriver" is an error too.
[[nodiscard]] bool ReadKernelDriverScenario(const nlohmann::json& scenario,
                                            KernelDriverScenario& out, std::string& error);
[[nodiscard]] bool ParseKernelDriverScenario(std::string_view text, KernelDriverScenario& out,
                                             std::string& error);
[[nodiscard]] bool LoadKernelDriverScenarioFile(const std::string& path, KernelDriverScenario& out,
                                                std::string& error);

}  // namespace zerdix::sim
