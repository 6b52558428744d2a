// SPDX-License-Identifier: MIT
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/EmulatedDriveConfig.h"
#include "sim/FaultPlan.h"
#include "sim/SimPassThrough.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// One drive of a scenario: how the system lists it, its firmware, and its faults.
struct DriveDefinition {
  SimDriveSetup setup;
  EmulatedDriveConfig config;
  std::vector<FaultRule> faults;
  // Set: the drive answers this recording instead of emulating (ReplayTarget).
  std::optional<std::vector<RecordedCommand>> replay;
};

// The command-path part of a simulated PC.
struct DriveScenario {
  std::vector<DriveDefinition> drives;
  bool listingFails = false;
  bool noDataCommandsDropped = false;
};

// Reads the drives of a scenario from its JSON form. Keys of a drive (all optional):
//
//   "root": "D:\\", "devicePath": "\\\\.\\CdRom0",
//   "address": {"adapter": 1, "path": 0, "target": 0, "lun": 0} | "unknown" | "none",
//   "busType": 3 | "usb" | "atapi", "storageQueryFails": false, "openFailures": 0,
//   "commandLatencyUs": 0,
//   "vendor", "product", "revision", "vendorSpecific", "inquiryTail", "extendedVersion": text,
//   "blankInquiries": 0,
//   "extendedIdentification": {"signature", "count", "chipId": "C2 20 00 16", "bankDivisor",
//       "downloadFlags", "mode", "ranges": [{"kind", "first", "last"}], "keyTail": hex (12 bytes)},
//   "capabilities": {"profiles": [16, 17], "readCapabilities", "writeCapabilities",
//       "loading": "tray" | "slot" | "popup", "readBufferOne": true},
//   "medium": {"trayOpen", "disc", "discLocked", "backgroundFormat"},
//   "readiness": {"notReadyPolls", "notReadySeconds", "loadNotReadyPolls", "loadNotReadySeconds",
//       "unitAttentionAtReset"},
//   "vendorFirmware": {"requireUnlock", "masks": [4 bytes], "settings": hex, "settingsWritable",
//       "probeVariant", "registers": {"0x4814": 2}, "platformWord": hex (4 bytes),
//       "challengeSeed"},
//   "memory": {"size", "inquiryOffset", "contents": hex},
//   "flash": {"size", "fill", "contents": hex},
//   "faults": [{"opcode": "0x46", "subcode", "occurrence": 1, "repeat": "once" | "always",
//       "sense": "05/24/00" | "timeout": true, "delayMs" | "transportError": 1117}],
//   "replay": [{"cdb": hex (12 bytes), "direction": "in" | "out" | "none", "transferLength",
//       "timeout", "dataOut": hex, "delivered": true, "status", "sense": hex, "systemError",
//       "timedOut", "bytesTransferred", "dataIn": hex, "dataInDropped", "microseconds"}]
//       (a recorded session: the drive answers these in order and nothing else; beside it only
//       the keys of how the system lists the drive and vendor, product and revision are allowed)
//
// Numbers may be JSON numbers or "0x" texts; hex byte strings may contain blanks. At the top level
// "drives" is read, with "listingFails" and "noDataCommandsDropped"; other top-level keys belong to
// the rest of the simulated PC and are left alone. Inside a drive an unknown key is an error, so a
// misspelt fault never silently disappears. False, with `error` telling where, on any mistake.
[[nodiscard]] bool ReadDriveScenario(const nlohmann::json& scenario, DriveScenario& out,
                                     std::string& error);
[[nodiscard]] bool ParseDriveScenario(std::string_view text, DriveScenario& out,
                                      std::string& error);
[[nodiscard]] bool LoadDriveScenarioFile(const std::string& path, DriveScenario& out,
                                         std::string& error);

// Puts the scenario's drives on the pass-through, in order.
void InstallDrives(const DriveScenario& scenario, SimPassThrough& passThrough);

}  // namespace zerdix::sim
