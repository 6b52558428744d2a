// SPDX-License-Identifier: MIT
#include "sim/SimulationState.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "services/Sha256.h"

namespace zerdix::sim {

namespace {

using nlohmann::json;

// Files up to this size whose bytes are text are shown whole in the state.
constexpr std::size_t kTextShownBytes = 64 * 1024;

// A file is text when it is at most 64 KiB and every byte is a tab, CR, LF or at least 0x20. Bytes
// of 0x80 and above pass this test, and an empty file counts as text.
bool IsText(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() <= kTextShownBytes && std::all_of(bytes.begin(), bytes.end(), [](auto b) {
           return b == '\n' || b == '\r' || b == '\t' || b >= 0x20;
         });
}

// Any hive other than local machine is named HKCU.
const char* HiveName(platform::RegistryHive hive) {
  return hive == platform::RegistryHive::kLocalMachine ? "HKLM" : "HKCU";
}

}  // namespace

json SimulationState(SimMachine& pc, int exitCode) {
  json state;
  state["scenario"] = pc.Scenario().name;
  state["exitCode"] = exitCode;

  json drives = json::array();
  // Drive(i) and Setup(i) share the same index, so each entry pairs a drive's identity and state
  // with its address setup.
  for (std::size_t i = 0; i < pc.passThrough.DriveCount(); ++i) {
    auto& drive = pc.passThrough.Drive(i);
    const auto& setup = pc.passThrough.Setup(i);
    drives.push_back({
        {"root", setup.root},
        {"address",
         {{"adapter", setup.address.adapter},
          {"path", setup.address.path},
          {"target", setup.address.target},
          {"lun", setup.address.lun}}},
        {"vendor", drive.config().identity.vendor},
        {"product", drive.config().identity.product},
        {"revision", drive.config().identity.revision},
        {"trayOpen", drive.tray().open},
        {"discPresent", drive.medium().present},
        {"flashSha256", services::Sha256Hex(drive.flash)},
    });
  }
  state["drives"] = drives;

  json registry = json::array();
  // Keys appear in map order: by hive, then by exact key spelling. Values within a key appear in
  // name order.
  for (const auto& [keyPath, values] : pc.system.registry) {
    json entry{{"hive", HiveName(keyPath.first)}, {"key", keyPath.second}};
    json named = json::object();
    for (const auto& [name, value] : values) {
      // Multi-strings become JSON arrays. Every other value, including one stored only as a dword,
      // shows its text.
      named[name] = value.isMulti ? json(value.multiText) : json(value.text);
    }
    entry["values"] = named;
    registry.push_back(entry);
  }
  state["registry"] = registry;

  json files = json::array();
  for (const auto& entry : pc.files.Files()) {
    const std::string& path = entry.first;
    const std::vector<std::uint8_t>& bytes = entry.second;
    const auto& placed = pc.Scenario().files;
    // Finds the file the scenario placed at the same exact path, if any.
    const auto before = std::find_if(placed.begin(), placed.end(),
                                     [&](const auto& file) { return file.path == path; });
    json file{{"path", path},
              {"size", bytes.size()},
              {"sha256", services::Sha256Hex(bytes)},
              {"written", before == placed.end() || before->bytes != bytes}};
    // Bytes go into the string unchanged. Non-UTF-8 sequences are handled by the replace policy
    // when the JSON is dumped.
    if (IsText(bytes)) file["text"] = std::string(bytes.begin(), bytes.end());
    files.push_back(file);
  }
  state["files"] = files;

  // The flash chips of the low-level paths, and the CD-ROM devices those paths take away from the
  // system for a run.
  json chips = json::array();
  // The port I/O chips appear only when that path exists on this machine.
  if (pc.portIo) {
    for (const auto& channel : pc.Scenario().portIo->channels) {
      // Positions 0 and 1 of each channel are examined, and positions without a chip are skipped.
      for (int position = 0; position < 2; ++position) {
        const SpiFlashChip* chip = pc.portIo->Chip(channel.base, position);
        if (chip == nullptr) continue;
        const EmulatedDrive* drive = pc.portIo->Drive(channel.base, position);
        chips.push_back({{"path", "portio"},
                         {"base", channel.base},
                         {"position", position},
                         {"revision", drive != nullptr ? drive->config().identity.revision : ""},
                         {"sha256", services::Sha256Hex(chip->contents)}});
      }
    }
  }
  if (pc.kernelDriver) {
    // Every slot from 0 to kIdeSlots - 1 is examined, and slots without a chip are skipped.
    for (std::size_t slot = 0; slot < kIdeSlots; ++slot) {
      ParallelFlashChipModel* chip = pc.kernelDriver->driver.Chip(slot);
      if (chip == nullptr) continue;
      chips.push_back({{"path", "kernelDriver"},
                       {"slot", slot},
                       {"revision", pc.kernelDriver->driver.ReportedRevision(slot)},
                       {"sha256", services::Sha256Hex(chip->contents())}});
    }
  }
  state["flashChips"] = chips;
  json cdroms = json::array();
  // Only device nodes flagged as CD-ROM are listed, with their present and stopped state read from
  // the device tree.
  for (const auto& node : pc.deviceTree.Setup().nodes) {
    if (!node.cdrom) continue;
    cdroms.push_back({{"id", node.instanceId},
                      {"present", pc.deviceTree.Present(node.instanceId)},
                      {"stopped", pc.deviceTree.Stopped(node.instanceId)}});
  }
  state["cdromDevices"] = cdroms;
  state["deviceRemovals"] = pc.deviceTree.Removals();

  const auto& requests = pc.system.exitRequests;
  // Any number of restart requests, one or more, yields true. The same holds for shutdown below.
  state["restartRequested"] =
      std::count(requests.begin(), requests.end(), platform::ExitKind::kRestart) != 0;
  state["shutdownRequested"] =
      std::count(requests.begin(), requests.end(), platform::ExitKind::kShutdown) != 0;
  return state;
}

bool WriteSimulationState(const std::string& path, SimMachine& pc, int exitCode) {
  // Truncation replaces any state file left by an earlier run.
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  // Indents by 2 and keeps non-ASCII characters unescaped. Invalid UTF-8 is replaced with U+FFFD
  // instead of throwing.
  out << SimulationState(pc, exitCode).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
      << "\n";
  // Success depends on the stream state after the flush.
  return static_cast<bool>(out.flush());
}

}  // namespace zerdix::sim
