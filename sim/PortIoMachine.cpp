// SPDX-License-Identifier: MIT
#include "sim/PortIoMachine.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/DeviceTree.h"

#include "sim/ScenarioJson.h"

namespace zerdix::sim {

using namespace scenario_json;

// ---- bus ----

void SimPortBus::AttachChannel(std::uint16_t base, AtapiPortDevice* master,
                               AtapiPortDevice* slave) {
  // The select register starts at 0xA0, whose bit 4 is clear, so position 0 (master) answers until
  // a select write sets that bit.
  channels_.push_back({base, {master, slave}, 0xA0});
}

// A channel spans eight byte ports from its base. With overlapping bases, the first attached
// channel wins. `reg` is set only when a channel is found.
SimPortBus::Channel* SimPortBus::Find(std::uint16_t port, std::uint16_t& reg) {
  for (Channel& channel : channels_) {
    if (port >= channel.base && port < channel.base + 8) {
      reg = static_cast<std::uint16_t>(port - channel.base);
      return &channel;
    }
  }
  return nullptr;
}

// Every access is counted and costs accessNs_ of clock time, including accesses to ports that no
// channel decodes.
void SimPortBus::Tick() {
  ++accesses_;
  if (accessNs_ > 0) clock_.Sleep(std::chrono::nanoseconds(accessNs_));
}

std::uint8_t SimPortBus::InByte(std::uint16_t port) {
  Tick();
  std::uint16_t reg = 0;
  Channel* channel = Find(port, reg);
  // A port outside every channel reads as 0xFF.
  if (channel == nullptr) return 0xFF;
  // Bit 4 of the last value written to register 6 chooses the master (0) or the slave (1).
  AtapiPortDevice* device = channel->devices[(channel->select & 0x10) != 0 ? 1 : 0];
  if (device == nullptr) {
    // An empty position: the other device answers for it with zeros (ATA-6 9.16); a channel
    // with no device at all floats high.
    const bool other = channel->devices[0] != nullptr || channel->devices[1] != nullptr;
    // The select register reads back from the channel itself, so software can still see which
    // position it chose.
    if (reg == 6) return channel->select;
    return other ? 0x00 : 0xFF;
  }
  // Reads go only to the selected device. The other one sees nothing.
  return device->Read(reg);
}

void SimPortBus::OutByte(std::uint16_t port, std::uint8_t value) {
  Tick();
  // Recorded before decoding, so writes to unmapped ports also appear in the log.
  if (recordWrites) writes.push_back({port, value, false});
  std::uint16_t reg = 0;
  Channel* channel = Find(port, reg);
  if (channel == nullptr) return;
  // A select write reaches both devices, so each can tell whether it is now the one addressed. The
  // channel keeps its own copy for routing.
  if (reg == 6) {
    channel->select = value;
    for (AtapiPortDevice* device : channel->devices) {
      if (device != nullptr) device->Write(6, value);
    }
    return;
  }
  // Any other register goes only to the selected device. A write to an empty position is dropped.
  AtapiPortDevice* device = channel->devices[(channel->select & 0x10) != 0 ? 1 : 0];
  if (device != nullptr) device->Write(reg, value);
}

// Word access exists only for the data register at offset 0. Any other register, or an empty
// position, reads 0xFFFF.
std::uint16_t SimPortBus::InWord(std::uint16_t port) {
  Tick();
  std::uint16_t reg = 0;
  Channel* channel = Find(port, reg);
  if (channel == nullptr || reg != 0) return 0xFFFF;
  AtapiPortDevice* device = channel->devices[(channel->select & 0x10) != 0 ? 1 : 0];
  return device != nullptr ? device->ReadData() : 0xFFFF;
}

void SimPortBus::OutWord(std::uint16_t port, std::uint16_t value) {
  Tick();
  if (recordWrites) writes.push_back({port, value, true});
  std::uint16_t reg = 0;
  Channel* channel = Find(port, reg);
  if (channel == nullptr || reg != 0) return;
  AtapiPortDevice* device = channel->devices[(channel->select & 0x10) != 0 ? 1 : 0];
  if (device != nullptr) device->WriteData(value);
}

// A nonzero libraryState yields the text "driver not started", while 0 yields empty text. The
// number is returned unchanged either way.
std::uint32_t SimPortBus::LastState(std::string& text) {
  text = libraryState == 0 ? "" : "driver not started";
  return libraryState;
}

// ---- machine ----

namespace {

// Adapts the simulated bus to the platform PortIo interface. It holds a reference to the bus, so
// it must not outlive the PortIoMachine that owns that bus.
class BusLibrary final : public platform::PortIo {
 public:
  explicit BusLibrary(SimPortBus& bus) : bus_(bus) {}
  std::uint8_t InByte(std::uint16_t port) override { return bus_.InByte(port); }
  void OutByte(std::uint16_t port, std::uint8_t value) override { bus_.OutByte(port, value); }
  std::uint16_t InWord(std::uint16_t port) override { return bus_.InWord(port); }
  void OutWord(std::uint16_t port, std::uint16_t value) override { bus_.OutWord(port, value); }
  std::uint32_t LastState(std::string& text) override { return bus_.LastState(text); }

 private:
  SimPortBus& bus_;
};

}  // namespace

// Each configured position becomes a Unit that owns its whole object chain. The bus only gets raw
// pointers to the units' devices.
PortIoMachine::PortIoMachine(const PortIoScenario& scenario, platform::Clock& clock)
    : clock_(clock), bus_(clock, scenario.accessNs), libraryMissing_(scenario.libraryMissing) {
  bus_.libraryState = scenario.libraryState;
  deviceManager_.ideControllers = scenario.ideControllers;
  deviceManager_.scsiAdapters = scenario.scsiAdapters;
  for (const PortChannelDefinition& channel : scenario.channels) {
    // Positions without a definition stay null, which the bus treats as an empty position.
    std::array<AtapiPortDevice*, 2> devices{};
    const std::array<const std::optional<PortDeviceDefinition>*, 2> definitions{&channel.master,
                                                                                 &channel.slave};
    for (int position = 0; position < 2; ++position) {
      const auto& definition = *definitions[static_cast<std::size_t>(position)];
      if (!definition) continue;
      // Units sit behind unique_ptr, so their addresses stay put as units_ grows, and the pointers
      // handed to the bus and between members remain valid.
      auto unit = std::make_unique<Unit>();
      unit->base = channel.base;
      unit->position = position;
      // Construction order matters: the drive and the fault plan must exist before the
      // FaultyTarget that wraps them, and all three before the device.
      unit->drive = std::make_unique<EmulatedDrive>(definition->drive.config, clock_);
      unit->faults = std::make_unique<FaultPlan>(definition->drive.faults);
      unit->faulty = std::make_unique<FaultyTarget>(*unit->drive, *unit->faults, clock_);
      // Only a definition with a chip gets one. Otherwise the device receives a null chip pointer.
      if (definition->chip) unit->chip = std::make_unique<SpiFlashChip>(*definition->chip, clock_);
      // The device gets both the plain drive and the fault-injecting wrapper around it.
      unit->device = std::make_unique<AtapiPortDevice>(definition->device, *unit->drive,
                                                       *unit->faulty, clock_, unit->chip.get());
      devices[static_cast<std::size_t>(position)] = unit->device.get();
      units_.push_back(std::move(unit));
    }
    // Attached even when both positions are empty. Such a channel then reads 0xFF on every data
    // register.
    bus_.AttachChannel(channel.base, devices[0], devices[1]);
  }
}

// Each call of the opener makes a new BusLibrary over the same bus, so every opened library sees
// the same devices and state.
lowlevel::PortLibraryOpener PortIoMachine::PortLibrary() {
  return [this](std::string& error) -> std::unique_ptr<platform::PortIo> {
    if (libraryMissing_) {
      // With libraryMissing set, opening fails with this message and a null result.
      error = "The port library ntport.dll could not be loaded (error 126)";
      return nullptr;
    }
    return std::make_unique<BusLibrary>(bus_);
  };
}

// A linear search for the unit at a channel base and position (0 or 1). Null if none was
// configured there.
PortIoMachine::Unit* PortIoMachine::Find(std::uint16_t base, int position) {
  for (auto& unit : units_) {
    if (unit->base == base && unit->position == position) return unit.get();
  }
  return nullptr;
}

AtapiPortDevice* PortIoMachine::Device(std::uint16_t base, int position) {
  Unit* unit = Find(base, position);
  return unit != nullptr ? unit->device.get() : nullptr;
}
// Null either when no unit is at that place or when its definition had no chip.
SpiFlashChip* PortIoMachine::Chip(std::uint16_t base, int position) {
  Unit* unit = Find(base, position);
  return unit != nullptr ? unit->chip.get() : nullptr;
}
EmulatedDrive* PortIoMachine::Drive(std::uint16_t base, int position) {
  Unit* unit = Find(base, position);
  return unit != nullptr ? unit->drive.get() : nullptr;
}
FaultPlan* PortIoMachine::Faults(std::uint16_t base, int position) {
  Unit* unit = Find(base, position);
  return unit != nullptr ? unit->faults.get() : nullptr;
}

// ---- scenario ----

namespace {

// Spaces are ignored, and any other non-hex character is an error. For example, "0A 1b2C" gives
// {0x0A, 0x1B, 0x2C}, and an empty string gives no bytes.
std::vector<std::uint8_t> HexBytes(const json& value, const std::string& where) {
  const std::string text = Text(value, where);
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (const char c : text) {
    if (c == ' ') continue;
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) Fail(where, "not hexadecimal");
    digits += c;
  }
  // Checked after all spaces are removed, so "A BC" fails with three digits.
  if (digits.size() % 2 != 0) Fail(where, "odd number of hex digits");
  // Pairs of digits are converted after validation, so std::stoul only ever sees two hex digits.
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Starts from the table's entry for "row" and lets each present key replace one field of it.
SpiChipConfig ReadChip(const json& object, const std::string& where) {
  CheckKeys(object, where,
            {"row", "sizeBytes", "fill", "contents", "faults", "ids", "chipEraseNs",
             "blockEraseNs", "sectorEraseNs", "pageProgramNs", "statusAtPowerUp"});
  if (!object.contains("row")) Fail(where, "needs \"row\"");
  const auto row = NumberAs<std::size_t>(object["row"], where + ".row");
  // Rows that are not serial chips give nothing, which is reported as an error on ".row".
  auto chip = SpiChipForRow(row);
  if (!chip) Fail(where + ".row", "not a serial chip of the table");
  if (object.contains("sizeBytes")) chip->sizeBytes = NumberAs<std::uint32_t>(object["sizeBytes"], where);
  if (object.contains("fill")) chip->fill = NumberAs<std::uint8_t>(object["fill"], where + ".fill");
  if (object.contains("contents")) chip->initialContents = HexBytes(object["contents"], where + ".contents");
  if (object.contains("statusAtPowerUp")) {
    chip->statusAtPowerUp = NumberAs<std::uint8_t>(object["statusAtPowerUp"], where);
  }
  if (object.contains("chipEraseNs")) chip->chipEraseNs = NumberAs<std::int64_t>(object["chipEraseNs"], where);
  if (object.contains("blockEraseNs")) chip->blockEraseNs = NumberAs<std::int64_t>(object["blockEraseNs"], where);
  if (object.contains("sectorEraseNs")) chip->sectorEraseNs = NumberAs<std::int64_t>(object["sectorEraseNs"], where);
  if (object.contains("pageProgramNs")) chip->pageProgramNs = NumberAs<std::int64_t>(object["pageProgramNs"], where);
  if (object.contains("ids")) {
    const json& ids = object["ids"];
    if (!ids.is_object()) Fail(where + ".ids", "must be an object");
    // Giving "ids" replaces all of the table's id replies. An empty object leaves the chip with
    // none.
    chip->idReplies.clear();
    for (const auto& item : ids.items()) {
      const std::string at = where + ".ids." + item.key();
      CheckKeys(item.value(), at, {"addressBytes", "bytes"});
      SpiIdReply reply;
      if (item.value().contains("addressBytes")) {
        reply.addressBytes = NumberAs<std::uint8_t>(item.value()["addressBytes"], at);
      }
      if (item.value().contains("bytes")) reply.bytes = HexBytes(item.value()["bytes"], at);
      // The object key names the command. It is turned into a JSON string and read by NumberAs
      // like any other number.
      chip->idReplies[NumberAs<std::uint8_t>(json(item.key()), at)] = reply;
    }
  }
  if (object.contains("faults")) {
    const json& faults = object["faults"];
    CheckKeys(faults, where + ".faults", {"absent", "stuckBusy", "powerLossDuringErase"});
    if (faults.contains("absent")) chip->faults.absent = Flag(faults["absent"], where);
    if (faults.contains("stuckBusy")) chip->faults.stuckBusy = Flag(faults["stuckBusy"], where);
    if (faults.contains("powerLossDuringErase")) {
      chip->faults.powerLossDuringErase = Flag(faults["powerLossDuringErase"], where);
    }
  }
  // Returned by value, so the table entry itself is not changed.
  return *chip;
}

// Each of the four sections is optional. An absent one keeps the defaults of PortDeviceDefinition.
PortDeviceDefinition ReadDevice(const json& object, const std::string& where) {
  CheckKeys(object, where, {"drive", "bridge", "timing", "chip"});
  PortDeviceDefinition device;
  if (object.contains("drive")) {
    DriveScenario drives;
    std::string error;
    // The one drive is wrapped as a one-element "drives" list so that it follows the same rules as
    // a drive scenario. That reader's message is passed on under this device's path.
    if (!ReadDriveScenario(json{{"drives", json::array({object["drive"]})}}, drives, error)) {
      Fail(where + ".drive", error);
    }
    // A successful read of a one-element list yields exactly one drive.
    device.drive = drives.drives.front();
  }
  if (object.contains("bridge")) {
    const json& bridge = object["bridge"];
    const std::string at = where + ".bridge";
    CheckKeys(bridge, at,
              {"present", "kind", "requireUnlock", "refuseEntry", "entryStatus", "neverReady",
               "readTimeouts"});
    FlashBridgeConfig& b = device.device.bridge;
    if (bridge.contains("present")) b.present = Flag(bridge["present"], at);
    if (bridge.contains("kind")) b.kind = static_cast<std::uint8_t>(Number(bridge["kind"], at, 1));
    if (bridge.contains("requireUnlock")) b.requireUnlock = Flag(bridge["requireUnlock"], at);
    if (bridge.contains("refuseEntry")) b.refuseEntry = Flag(bridge["refuseEntry"], at);
    if (bridge.contains("entryStatus")) b.entryStatus = NumberAs<std::uint8_t>(bridge["entryStatus"], at);
    if (bridge.contains("neverReady")) b.neverReady = Flag(bridge["neverReady"], at);
    if (bridge.contains("readTimeouts")) {
      const std::string stallAt = at + ".readTimeouts";
      const auto& stall = bridge["readTimeouts"];
      if (!stall.is_object()) Fail(stallAt, "must be an object {\"from\": N, \"count\": M}");
      CheckKeys(stall, stallAt, {"from", "count"});
      // Both fields must be present and unsigned integers in the JSON itself. They are not read
      // through NumberAs, so other forms are refused.
      if (!stall.contains("from") || !stall["from"].is_number_unsigned()) {
        Fail(stallAt + ".from", "must be a whole number");
      }
      if (!stall.contains("count") || !stall["count"].is_number_unsigned()) {
        Fail(stallAt + ".count", "must be a whole number");
      }
      b.readStallFrom = stall["from"].get<std::uint64_t>();
      b.readStallCount = stall["count"].get<std::uint64_t>();
    }
  }
  if (object.contains("timing")) {
    const json& timing = object["timing"];
    const std::string at = where + ".timing";
    CheckKeys(timing, at, {"packetAcceptNs", "commandNs", "resetNs", "shortReplyBytes"});
    AtapiTimingConfig& t = device.device.timing;
    if (timing.contains("packetAcceptNs")) t.packetAcceptNs = NumberAs<std::int64_t>(timing["packetAcceptNs"], at);
    if (timing.contains("commandNs")) t.commandNs = NumberAs<std::int64_t>(timing["commandNs"], at);
    if (timing.contains("resetNs")) t.resetNs = NumberAs<std::int64_t>(timing["resetNs"], at);
    if (timing.contains("shortReplyBytes")) t.shortReplyBytes = NumberAs<std::uint32_t>(timing["shortReplyBytes"], at);
  }
  if (object.contains("chip")) device.chip = ReadChip(object["chip"], where + ".chip");
  return device;
}

// Each controller is a list of port ranges, each range given as {"start", "length"}. An empty list
// of ranges is accepted.
std::vector<std::vector<platform::PortRange>> ReadControllers(const json& list,
                                                              const std::string& where) {
  if (!list.is_array()) Fail(where, "must be a list");
  std::vector<std::vector<platform::PortRange>> controllers;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    if (!list[i].is_array()) Fail(at, "must be a list of ranges");
    std::vector<platform::PortRange> ranges;
    for (const json& range : list[i]) {
      CheckKeys(range, at, {"start", "length"});
      // CheckKeys only rejects unknown keys, so presence is checked separately.
      if (!range.contains("start") || !range.contains("length")) Fail(at, "needs start and length");
      ranges.push_back({NumberAs<std::uint16_t>(range["start"], at),
                        NumberAs<std::uint32_t>(range["length"], at)});
    }
    controllers.push_back(std::move(ranges));
  }
  return controllers;
}

}  // namespace

// Takes the "portio" object itself, not the whole scenario. The result reaches `out` only on
// success.
bool ReadPortIoScenario(const nlohmann::json& portio, PortIoScenario& out, std::string& error) {
  try {
    CheckKeys(portio, "portio", {"accessNs", "libraryMissing", "libraryState", "channels", "controllers"});
    PortIoScenario result;
    if (portio.contains("accessNs")) result.accessNs = NumberAs<std::int64_t>(portio["accessNs"], "accessNs");
    if (portio.contains("libraryMissing")) result.libraryMissing = Flag(portio["libraryMissing"], "libraryMissing");
    if (portio.contains("libraryState")) result.libraryState = NumberAs<std::uint32_t>(portio["libraryState"], "libraryState");
    if (portio.contains("channels")) {
      const json& channels = portio["channels"];
      if (!channels.is_array()) Fail("channels", "must be a list");
      for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::string at = "channels[" + std::to_string(i) + "]";
        CheckKeys(channels[i], at, {"base", "master", "slave"});
        if (!channels[i].contains("base")) Fail(at, "needs \"base\"");
        PortChannelDefinition channel;
        channel.base = NumberAs<std::uint16_t>(channels[i]["base"], at + ".base");
        if (channels[i].contains("master")) channel.master = ReadDevice(channels[i]["master"], at + ".master");
        if (channels[i].contains("slave")) channel.slave = ReadDevice(channels[i]["slave"], at + ".slave");
        result.channels.push_back(std::move(channel));
      }
    }
    if (portio.contains("controllers")) {
      const json& controllers = portio["controllers"];
      CheckKeys(controllers, "controllers", {"ide", "scsi"});
      if (controllers.contains("ide")) result.ideControllers = ReadControllers(controllers["ide"], "controllers.ide");
      if (controllers.contains("scsi")) result.scsiAdapters = ReadControllers(controllers["scsi"], "controllers.scsi");
    }
    // Channel bases are not checked for duplicates here.
    out = std::move(result);
    return true;
  } catch (const ScenarioError& failure) {
    error = failure.message;
  } catch (const json::exception& failure) {
    error = failure.what();
  }
  return false;
}

// Accepts either a document with a "portio" key or a bare "portio" object.
bool ParsePortIoScenario(std::string_view text, PortIoScenario& out, std::string& error) {
  return ParseScenarioText(
      text,
      [&](const json& scenario, std::string& what) {
        return ReadPortIoScenario(scenario.contains("portio") ? scenario["portio"] : scenario, out,
                                  what);
      },
      error);
}

}  // namespace zerdix::sim
