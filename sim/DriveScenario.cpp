// SPDX-License-Identifier: MIT
#include "sim/DriveScenario.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "data/DownloadCodes.h"
#include "sim/ScenarioJson.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

using nlohmann::json;
using namespace scenario_json;
using data::download::FourChars;

// Whitespace anywhere is skipped and letter case does not matter, so "DE AD be ef" and "deadbeef"
// both give the four bytes 0xDE, 0xAD, 0xBE, 0xEF. An empty or blank text gives no bytes, and any
// non-hex character fails.
std::vector<std::uint8_t> HexBytes(const json& value, const std::string& where) {
  const std::string text = Text(value, where);
  std::string digits;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) continue;
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) Fail(where, "not a hex byte string");
    digits += c;
  }
  // The count is checked after blanks are dropped, so digits split by a space still pair up: "A B"
  // gives the single byte 0xAB.
  if (digits.size() % 2 != 0) Fail(where, "odd number of hex digits");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // Every pair has already been checked to be two hex digits, so each one converts to a value
    // from 0 to 255.
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// HexBytes is applied first, and the result must be exactly N bytes; FixedBytes<4> of "00 11 22
// 33" passes, while three or five bytes fail.
template <std::size_t N>
std::array<std::uint8_t, N> FixedBytes(const json& value, const std::string& where) {
  const auto bytes = HexBytes(value, where);
  if (bytes.size() != N) Fail(where, "must be " + std::to_string(N) + " bytes");
  std::array<std::uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// "05/24/00": sense key, ASC, ASCQ.
SenseTriple Sense(const json& value, const std::string& where) {
  const std::string text = Text(value, where);
  unsigned key = 0;
  unsigned asc = 0;
  unsigned ascq = 0;
  char slash1 = 0;
  char slash2 = 0;
  std::istringstream in(text);
  in >> std::hex >> key >> slash1 >> asc >> slash2 >> ascq;
  if (!in || slash1 != '/' || slash2 != '/' || key > 0x0F || asc > 0xFF || ascq > 0xFF ||
      !in.eof()) {
    Fail(where, "sense must read KK/AA/QQ in hex");
  }
  return {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(asc),
          static_cast<std::uint8_t>(ascq)};
}

// A text chooses a mode that has no address, either kQueryFails or kNoDrive. An object chooses
// kFound and fills in the address.
void ReadAddress(const json& value, SimDriveSetup& setup, const std::string& where) {
  if (value.is_string()) {
    const std::string mode = value.get<std::string>();
    if (mode == "unknown") {
      setup.addressMode = SimDriveSetup::AddressMode::kQueryFails;
    } else if (mode == "none") {
      setup.addressMode = SimDriveSetup::AddressMode::kNoDrive;
    } else {
      Fail(where, "must be an address object, \"unknown\" or \"none\"");
    }
    return;
  }
  CheckKeys(value, where, {"adapter", "path", "target", "lun"});
  setup.addressMode = SimDriveSetup::AddressMode::kFound;
  auto part = [&](const char* key, std::int16_t& field) {
    if (value.contains(key)) field = NumberAs<std::int16_t>(value[key], where + "." + key);
  };
  // The address is reset to zeros before its parts are read, so omitted parts are 0. Each part is
  // read as a signed 16-bit value.
  setup.address = {0, 0, 0, 0};
  part("adapter", setup.address.adapter);
  part("path", setup.address.path);
  part("target", setup.address.target);
  part("lun", setup.address.lun);
}

// Any object here marks the extended identification as present, even an empty one. Keys left out
// keep the values the config already holds.
void ReadExtended(const json& value, ExtendedIdentityConfig& ext, const std::string& where) {
  CheckKeys(value, where,
            {"signature", "count", "chipId", "bankDivisor", "downloadFlags", "mode", "ranges",
             "keyTail"});
  ext.present = true;
  if (value.contains("signature")) ext.signature = Text(value["signature"], where + ".signature");
  if (value.contains("count"))
    ext.count = NumberAs<std::uint16_t>(value["count"], where + ".count");
  if (value.contains("chipId")) ext.chipId = FixedBytes<4>(value["chipId"], where + ".chipId");
  if (value.contains("bankDivisor")) {
    ext.bankDivisor = NumberAs<std::uint8_t>(value["bankDivisor"], where + ".bankDivisor");
  }
  if (value.contains("downloadFlags")) {
    ext.downloadFlags = NumberAs<std::uint8_t>(value["downloadFlags"], where + ".downloadFlags");
  }
  if (value.contains("mode")) ext.modeByte = NumberAs<std::uint8_t>(value["mode"], where + ".mode");
  if (value.contains("keyTail")) ext.keyTail = FixedBytes<12>(value["keyTail"], where + ".keyTail");
  // Each given range record is appended to ext.ranges rather than replacing it. Within a record,
  // omitted fields keep RangeRecord's defaults.
  if (value.contains("ranges")) {
    const json& ranges = value["ranges"];
    if (!ranges.is_array()) Fail(where + ".ranges", "must be a list");
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::string at = where + ".ranges[" + std::to_string(i) + "]";
      CheckKeys(ranges[i], at, {"kind", "first", "last"});
      RangeRecord record;
      if (ranges[i].contains("kind")) record.kind = NumberAs<std::uint8_t>(ranges[i]["kind"], at);
      if (ranges[i].contains("first")) {
        // Both ends of a range are limited to 24 bits, at most 0xFFFFFF.
        record.first = static_cast<std::uint32_t>(Number(ranges[i]["first"], at, 0xFFFFFF));
      }
      if (ranges[i].contains("last")) {
        record.last = static_cast<std::uint32_t>(Number(ranges[i]["last"], at, 0xFFFFFF));
      }
      ext.ranges.push_back(record);
    }
  }
}

void ReadCapabilities(const json& value, CapabilityConfig& caps, const std::string& where) {
  CheckKeys(value, where,
            {"profiles", "readCapabilities", "writeCapabilities", "loading", "readBufferOne"});
  if (value.contains("profiles")) {
    if (!value["profiles"].is_array()) Fail(where + ".profiles", "must be a list");
    // A given list replaces the default profiles completely, so an empty list leaves the drive
    // with no profiles.
    caps.profiles.clear();
    for (const json& profile : value["profiles"]) {
      caps.profiles.push_back(NumberAs<std::uint16_t>(profile, where + ".profiles"));
    }
  }
  if (value.contains("readCapabilities")) {
    caps.readCapabilities = NumberAs<std::uint8_t>(value["readCapabilities"], where);
  }
  if (value.contains("writeCapabilities")) {
    caps.writeCapabilities = NumberAs<std::uint8_t>(value["writeCapabilities"], where);
  }
  // The three accepted words map to the tray, caddy-slot and pop-up loading mechanisms; any other
  // text fails.
  if (value.contains("loading")) {
    const std::string loading = Text(value["loading"], where + ".loading");
    if (loading == "tray") {
      caps.loading = LoadingMechanism::kTray;
    } else if (loading == "slot") {
      caps.loading = LoadingMechanism::kCaddySlot;
    } else if (loading == "popup") {
      caps.loading = LoadingMechanism::kPopUp;
    } else {
      Fail(where + ".loading", "must be \"tray\", \"slot\" or \"popup\"");
    }
  }
  if (value.contains("readBufferOne")) {
    caps.readBufferOneAccepted = Flag(value["readBufferOne"], where + ".readBufferOne");
  }
}

void ReadMedium(const json& value, MediumConfig& medium, const std::string& where) {
  CheckKeys(value, where, {"trayOpen", "disc", "discLocked", "backgroundFormat"});
  if (value.contains("trayOpen")) medium.trayOpen = Flag(value["trayOpen"], where + ".trayOpen");
  if (value.contains("disc")) medium.discPresent = Flag(value["disc"], where + ".disc");
  if (value.contains("discLocked")) {
    medium.discLocked = Flag(value["discLocked"], where + ".discLocked");
  }
  if (value.contains("backgroundFormat")) {
    // The value is capped at 3 through Number's maximum argument before it is narrowed to a byte.
    medium.backgroundFormat = static_cast<std::uint8_t>(
        Number(value["backgroundFormat"], where + ".backgroundFormat", 3));
  }
}

void ReadReadiness(const json& value, ReadinessConfig& readiness, const std::string& where) {
  CheckKeys(value, where,
            {"notReadyPolls", "notReadySeconds", "loadNotReadyPolls", "loadNotReadySeconds",
             "unitAttentionAtReset", "restartsAfterDownload", "restartNotReadySeconds",
             "gateEveryCommand", "readyExempt"});
  // Keys here are independent of one another, so they may appear in any order and each absent key
  // keeps the current readiness value.
  if (value.contains("gateEveryCommand")) {
    readiness.gateEveryCommand = Flag(value["gateEveryCommand"], where + ".gateEveryCommand");
  }
  if (value.contains("readyExempt")) {
    const json& exempt = value["readyExempt"];
    if (!exempt.is_array()) Fail(where + ".readyExempt", "must be a list of opcodes");
    // The given list replaces the default exempt opcodes, and each opcode must fit in a byte.
    readiness.readyExempt.clear();
    for (const json& opcode : exempt) {
      readiness.readyExempt.push_back(NumberAs<std::uint8_t>(opcode, where + ".readyExempt"));
    }
  }
  if (value.contains("notReadyPolls")) {
    readiness.notReadyPolls = NumberAs<int>(value["notReadyPolls"], where + ".notReadyPolls");
  }
  if (value.contains("notReadySeconds")) {
    // Scenarios give seconds, which Milliseconds converts for the millisecond fields; the load and
    // restart figures below follow the same rule.
    readiness.notReadyMs = Milliseconds(value["notReadySeconds"], where + ".notReadySeconds");
  }
  if (value.contains("loadNotReadyPolls")) {
    readiness.loadNotReadyPolls =
        NumberAs<int>(value["loadNotReadyPolls"], where + ".loadNotReadyPolls");
  }
  if (value.contains("loadNotReadySeconds")) {
    readiness.loadNotReadyMs =
        Milliseconds(value["loadNotReadySeconds"], where + ".loadNotReadySeconds");
  }
  if (value.contains("unitAttentionAtReset")) {
    readiness.unitAttentionAtReset =
        Flag(value["unitAttentionAtReset"], where + ".unitAttentionAtReset");
  }
  if (value.contains("restartsAfterDownload")) {
    readiness.restartsAfterDownload =
        Flag(value["restartsAfterDownload"], where + ".restartsAfterDownload");
  }
  if (value.contains("restartNotReadySeconds")) {
    readiness.restartNotReadyMs =
        Milliseconds(value["restartNotReadySeconds"], where + ".restartNotReadySeconds");
  }
}

void ReadVendor(const json& value, VendorConfig& vendor, const std::string& where) {
  CheckKeys(value, where,
            {"requireUnlock", "masks", "settings", "settingsWritable", "probeVariant", "registers",
             "platformWord", "challengeSeed"});
  if (value.contains("requireUnlock")) {
    vendor.requireUnlock = Flag(value["requireUnlock"], where + ".requireUnlock");
  }
  if (value.contains("masks")) {
    const json& masks = value["masks"];
    // Exactly four entries are required, each of them a byte, and they are stored in list order.
    if (!masks.is_array() || masks.size() != 4) Fail(where + ".masks", "must list four bytes");
    const std::string at = where + ".masks";
    vendor.masks = {NumberAs<std::uint8_t>(masks[0], at), NumberAs<std::uint8_t>(masks[1], at),
                    NumberAs<std::uint8_t>(masks[2], at), NumberAs<std::uint8_t>(masks[3], at)};
  }
  if (value.contains("settings"))
    vendor.settings = HexBytes(value["settings"], where + ".settings");
  if (value.contains("settingsWritable")) {
    vendor.settingsWritable = Flag(value["settingsWritable"], where + ".settingsWritable");
  }
  if (value.contains("probeVariant")) {
    vendor.probeVariant = Flag(value["probeVariant"], where + ".probeVariant");
  }
  if (value.contains("registers")) {
    const json& registers = value["registers"];
    if (!registers.is_object()) Fail(where + ".registers", "must map addresses to bytes");
    for (const auto& item : registers.items()) {
      const std::string at = where + ".registers." + item.key();
      // JSON object keys are always texts, so each key is wrapped in a json string and handed to
      // Number, capped at 32 bits. Each address holds a single byte value.
      const auto address = static_cast<std::uint32_t>(Number(json(item.key()), at, 0xFFFFFFFF));
      vendor.registers[address] = NumberAs<std::uint8_t>(item.value(), at);
    }
  }
  if (value.contains("platformWord")) {
    vendor.platformWord = FixedBytes<4>(value["platformWord"], where + ".platformWord");
  }
  if (value.contains("challengeSeed")) {
    vendor.challengeSeed = NumberAs<std::uint32_t>(value["challengeSeed"], where);
  }
}

void ReadMemory(const json& value, MemoryConfig& memory, const std::string& where) {
  CheckKeys(value, where, {"size", "inquiryOffset", "contents"});
  if (value.contains("size")) {
    // The size is capped at 0x10000 bytes.
    memory.sizeBytes = static_cast<std::size_t>(Number(value["size"], where + ".size", 0x10000));
  }
  if (value.contains("inquiryOffset")) {
    memory.inquiryRecordOffset = NumberAs<std::uint32_t>(value["inquiryOffset"], where);
  }
  if (value.contains("contents"))
    memory.contents = HexBytes(value["contents"], where + ".contents");
}

// "realistic", or an object of figures that start from zero (or from the realistic ones with
// "base": "realistic").
void ReadTiming(const json& value, DriveTimingConfig& timing, const std::string& where) {
  // The text form replaces every timing figure with the realistic set.
  if (value.is_string()) {
    if (value.get<std::string>() != "realistic") Fail(where, "must be \"realistic\" or an object");
    timing = DriveTimingConfig::Realistic();
    return;
  }
  CheckKeys(value, where,
            {"base", "commandUs", "inquiryUs", "dataInUsPerKiB", "dataOutUsPerKiB",
             "flashMsPer64KiB", "realTime"});
  // The object form starts from value-initialised figures. Any figure left out therefore stays at
  // that start unless "base" is "realistic".
  timing = {};
  if (value.contains("base")) {
    const json& base = value["base"];
    if (!base.is_string() || (base.get<std::string>() != "realistic" && base.get<std::string>() != "none")) {
      Fail(where + ".base", "must be \"realistic\" or \"none\"");
    }
    // "none" keeps the plain start, while "realistic" loads the realistic set before the given
    // figures override it.
    if (base.get<std::string>() == "realistic") timing = DriveTimingConfig::Realistic();
  }
  // Each figure at most one day's worth.
  const auto figure = [&](const char* key, std::int64_t& field, std::uint64_t max) {
    if (value.contains(key)) {
      field = static_cast<std::int64_t>(Number(value[key], where + "." + key, max));
    }
  };
  // The microsecond figures use the day limit multiplied by 1000, so they cover the same span as
  // the millisecond flash figure.
  figure("commandUs", timing.commandUs, kLongestMilliseconds * 1000);
  figure("inquiryUs", timing.inquiryUs, kLongestMilliseconds * 1000);
  figure("dataInUsPerKiB", timing.dataInUsPerKiB, kLongestMilliseconds * 1000);
  figure("dataOutUsPerKiB", timing.dataOutUsPerKiB, kLongestMilliseconds * 1000);
  figure("flashMsPer64KiB", timing.flashMsPer64KiB, kLongestMilliseconds);
  if (value.contains("realTime")) timing.realTime = Flag(value["realTime"], where + ".realTime");
}

void ReadFlash(const json& value, FlashConfig& flash, const std::string& where) {
  CheckKeys(value, where, {"size", "fill", "contents"});
  if (value.contains("size")) {
    // The flash size is capped at 0x1000000 bytes.
    flash.sizeBytes = static_cast<std::size_t>(Number(value["size"], where + ".size", 0x1000000));
  }
  if (value.contains("fill")) flash.fill = NumberAs<std::uint8_t>(value["fill"], where + ".fill");
  if (value.contains("contents")) flash.contents = HexBytes(value["contents"], where + ".contents");
}

FourChars Code(const json& value, const std::string& where) {
  const std::string text = Text(value, where);
  // The length test counts bytes, so the text must be exactly four single-byte characters. They
  // are copied unchanged, with no change of case.
  if (text.size() != 4) Fail(where, "must be four characters");
  FourChars code{};
  std::copy(text.begin(), text.end(), code.begin());
  return code;
}

void ReadDownload(const json& value, DownloadConfig& download, const std::string& where) {
  CheckKeys(value, where,
            {"platformCode", "r1Code", "profileRequired", "narvChecksSums", "corruptReadBacks",
             "eraseWhileStaging", "o1RestartsAfterBoot", "keepSegmentBytes",
             "storesWrongBytes"});
  if (value.contains("platformCode")) {
    download.platformCode = Code(value["platformCode"], where + ".platformCode");
  }
  // The scenario key "r1Code" fills the modeCode field.
  if (value.contains("r1Code")) download.modeCode = Code(value["r1Code"], where + ".r1Code");
  if (value.contains("profileRequired")) {
    download.profileRequired = Flag(value["profileRequired"], where + ".profileRequired");
  }
  if (value.contains("narvChecksSums")) {
    download.narvChecksSums = Flag(value["narvChecksSums"], where + ".narvChecksSums");
  }
  if (value.contains("corruptReadBacks")) {
    const json& count = value["corruptReadBacks"];
    // "always" becomes kEveryReadBack (-1). Any other value must be a number, taken as the count
    // of corrupted read-backs.
    download.corruptReadBacks =
        count.is_string() && count.get<std::string>() == "always"
            ? DownloadConfig::kEveryReadBack
            : NumberAs<int>(count, where + ".corruptReadBacks");
  }
  if (value.contains("eraseWhileStaging")) {
    download.eraseWhileStaging = Flag(value["eraseWhileStaging"], where + ".eraseWhileStaging");
  }
  if (value.contains("o1RestartsAfterBoot")) {
    download.o1RestartsAfterBoot =
        Flag(value["o1RestartsAfterBoot"], where + ".o1RestartsAfterBoot");
  }
  if (value.contains("keepSegmentBytes")) {
    // The number of bytes kept is capped at 0x10000.
    download.keepSegmentBytes = static_cast<std::uint32_t>(
        Number(value["keepSegmentBytes"], where + ".keepSegmentBytes", 0x10000));
  }
  if (value.contains("storesWrongBytes")) {
    download.storesWrongBytes = Flag(value["storesWrongBytes"], where + ".storesWrongBytes");
  }
}

// Reads one element of a drive's faults list. The opcode is required, an occurrence counts from 1,
// and at most one action kind may be given. If no action key is present, rule.action keeps
// FaultRule's default.
FaultRule ReadFault(const json& value, const std::string& where) {
  CheckKeys(value, where,
            {"opcode", "subcode", "occurrence", "repeat", "sense", "timeout", "delayMs",
             "transportError", "shortReply", "padFromLastDataOut", "longReply", "wrongBytes",
             "powerLoss", "restart"});
  FaultRule rule;
  if (!value.contains("opcode")) Fail(where, "needs an opcode");
  rule.opcode = NumberAs<std::uint8_t>(value["opcode"], where + ".opcode");
  if (value.contains("subcode")) {
    rule.subcode = NumberAs<std::uint8_t>(value["subcode"], where + ".subcode");
  }
  if (value.contains("occurrence")) {
    rule.occurrence = NumberAs<int>(value["occurrence"], where + ".occurrence");
    // Zero and negative values are rejected, so the first occurrence is 1.
    if (rule.occurrence < 1) Fail(where + ".occurrence", "counts from 1");
  }
  if (value.contains("repeat")) {
    const std::string repeat = Text(value["repeat"], where + ".repeat");
    if (repeat != "once" && repeat != "always") {
      Fail(where + ".repeat", "must be \"once\" or \"always\"");
    }
    rule.always = repeat == "always";
  }
  // Counts how many of the eight action keys are present. padFromLastDataOut and delayMs are not
  // counted, because they only adjust a shortReply or a timeout.
  int kinds = 0;
  for (const char* kind :
       {"sense", "timeout", "transportError", "shortReply", "longReply", "wrongBytes", "powerLoss",
        "restart"}) {
    kinds += static_cast<int>(value.contains(kind));
  }
  if (kinds > 1) {
    Fail(where,
         "sense, timeout, transportError, shortReply, longReply, wrongBytes, powerLoss and restart "
         "exclude each other");
  }
  // A flag-only kind must be written as true. false is an error rather than meaning "no fault",
  // because the key's presence has already counted as the action.
  const auto flagKind = [&](const char* key, FaultRule::Action action) {
    if (!value.contains(key)) return;
    if (!Flag(value[key], where + "." + key)) Fail(where + "." + key, "must be true");
    rule.action = action;
  };
  flagKind("wrongBytes", FaultRule::Action::kWrongBytes);
  flagKind("powerLoss", FaultRule::Action::kPowerLoss);
  flagKind("restart", FaultRule::Action::kRestart);
  if (value.contains("shortReply")) {
    rule.action = FaultRule::Action::kShortReply;
    rule.replyBytes =
        static_cast<std::uint32_t>(Number(value["shortReply"], where + ".shortReply", 0x10000));
  }
  if (value.contains("longReply")) {
    rule.action = FaultRule::Action::kLongReply;
    rule.replyBytes =
        static_cast<std::uint32_t>(Number(value["longReply"], where + ".longReply", 0x20000));
  }
  // This check runs after shortReply has set the action. Moving it above that block would reject
  // every valid use.
  if (value.contains("padFromLastDataOut")) {
    if (rule.action != FaultRule::Action::kShortReply) {
      Fail(where + ".padFromLastDataOut", "needs a shortReply");
    }
    rule.padFromLastDataOut = Flag(value["padFromLastDataOut"], where + ".padFromLastDataOut");
  }
  if (value.contains("sense")) {
    rule.action = FaultRule::Action::kSense;
    rule.sense = Sense(value["sense"], where + ".sense");
  }
  if (value.contains("timeout")) {
    if (!Flag(value["timeout"], where + ".timeout")) Fail(where + ".timeout", "must be true");
    rule.action = FaultRule::Action::kTimeout;
  }
  if (value.contains("delayMs")) {
    // This relies on timeout having been read just above, for the same reason padFromLastDataOut
    // follows shortReply.
    if (rule.action != FaultRule::Action::kTimeout) Fail(where + ".delayMs", "needs a timeout");
    rule.delayMs = static_cast<std::int64_t>(
        Number(value["delayMs"], where + ".delayMs", kLongestMilliseconds));
  }
  if (value.contains("transportError")) {
    rule.action = FaultRule::Action::kTransportError;
    // The transport error code is kept as a 32-bit system error value.
    rule.systemError = NumberAs<std::uint32_t>(value["transportError"], where);
  }
  return rule;
}

// One recorded command of a replayed drive (the form RecordingPassThrough writes).
RecordedCommand ReadRecordedCommand(const json& value, const std::string& where) {
  CheckKeys(value, where,
            {"cdb", "direction", "transferLength", "timeout", "dataOut", "dataOutFiller", "delivered", "status",
             "sense", "systemError", "timedOut", "bytesTransferred", "dataIn", "dataInDropped",
             "microseconds"});
  RecordedCommand command;
  if (!value.contains("cdb")) Fail(where, "needs a \"cdb\"");
  // The CDB must always be 12 bytes, so shorter commands are padded to that length in the
  // recording.
  command.cdb = FixedBytes<12>(value["cdb"], where + ".cdb");
  if (value.contains("direction")) {
    const json& direction = value["direction"];
    // The three words map to the data-out, data-in and no-data directions. Any other value must be
    // a number, which is stored as the raw direction code.
    if (direction == "out") {
      command.direction = kDataOut;
    } else if (direction == "in") {
      command.direction = kDataIn;
    } else if (direction == "none") {
      command.direction = kDataNone;
    } else {
      command.direction = NumberAs<std::uint8_t>(direction, where + ".direction");
    }
  }
  if (value.contains("transferLength")) {
    command.transferLength = NumberAs<std::uint32_t>(value["transferLength"], where + ".transferLength");
  }
  if (value.contains("timeout")) {
    command.timeoutSeconds = NumberAs<std::uint32_t>(value["timeout"], where + ".timeout");
  }
  if (value.contains("dataOut")) command.dataOut = HexBytes(value["dataOut"], where + ".dataOut");
  if (value.contains("dataOutFiller")) {
    command.dataOutFiller = HexBytes(value["dataOutFiller"], where + ".dataOutFiller");
    // dataOut has already been read, so the lengths must match. When dataOut is absent, the filler
    // must be empty.
    if (command.dataOutFiller.size() != command.dataOut.size()) {
      Fail(where + ".dataOutFiller", "must mark each data-out byte");
    }
  }
  ScsiOutcome& outcome = command.outcome;
  // A command counts as delivered unless "delivered" is present and false.
  outcome.delivered = !value.contains("delivered") || Flag(value["delivered"], where + ".delivered");
  if (value.contains("status")) {
    outcome.scsiStatus = NumberAs<std::uint8_t>(value["status"], where + ".status");
  }
  if (value.contains("sense")) {
    // The sense bytes may be shorter than the outcome's buffer. They fill its start, and the rest
    // keeps its default contents.
    const auto sense = HexBytes(value["sense"], where + ".sense");
    if (sense.size() > outcome.sense.size()) Fail(where + ".sense", "too long");
    std::copy(sense.begin(), sense.end(), outcome.sense.begin());
  }
  if (value.contains("systemError")) {
    outcome.systemError = NumberAs<std::uint32_t>(value["systemError"], where + ".systemError");
  }
  if (value.contains("timedOut")) outcome.timedOut = Flag(value["timedOut"], where + ".timedOut");
  if (value.contains("bytesTransferred")) {
    outcome.bytesTransferred =
        NumberAs<std::uint32_t>(value["bytesTransferred"], where + ".bytesTransferred");
  }
  if (value.contains("dataIn")) command.dataIn = HexBytes(value["dataIn"], where + ".dataIn");
  if (value.contains("dataInDropped")) {
    command.dataInDropped = Flag(value["dataInDropped"], where + ".dataInDropped");
  }
  // This runs after both dataIn and bytesTransferred have been read. If bytesTransferred is
  // absent, dataIn is compared against the outcome's default value.
  if (command.dataIn.size() > outcome.bytesTransferred) {
    Fail(where + ".dataIn", "holds more bytes than were transferred");
  }
  if (value.contains("microseconds")) {
    command.microseconds = static_cast<std::int64_t>(
        Number(value["microseconds"], where + ".microseconds", kLongestMilliseconds * 1000));
  }
  return command;
}

// A drive that answers from a recording: how the system lists it and its identity may be given,
// nothing that describes an emulated drive's behaviour.
std::vector<RecordedCommand> ReadReplay(const json& value, const std::string& where) {
  CheckKeys(value, where,
            {"root", "devicePath", "address", "busType", "storageQueryFails", "openFailures",
             "commandLatencyUs", "vendor", "product", "revision", "replay"});
  const json& list = value["replay"];
  if (!list.is_array()) Fail(where + ".replay", "must be a list");
  std::vector<RecordedCommand> commands;
  for (std::size_t i = 0; i < list.size(); ++i) {
    commands.push_back(ReadRecordedCommand(list[i], where + ".replay[" + std::to_string(i) + "]"));
  }
  return commands;
}

DriveDefinition ReadDrive(const json& value, const std::string& where) {
  std::optional<std::vector<RecordedCommand>> replay;
  // The replay is read before the full key check, so replayed drives are held to ReadReplay's
  // narrower list. Every other drive is checked only against the list below.
  if (value.is_object() && value.contains("replay")) replay = ReadReplay(value, where);
  CheckKeys(value, where,
            {"root",
             "devicePath",
             "address",
             "busType",
             "storageQueryFails",
             "openFailures",
             "commandLatencyUs",
             "vendor",
             "product",
             "revision",
             "vendorSpecific",
             "inquiryTail",
             "extendedVersion",
             "blankInquiries",
             "extendedIdentification",
             "capabilities",
             "medium",
             "readiness",
             "vendorFirmware",
             "memory",
             "flash",
             "chipId",
             "longReplies",
             "download",
             "timing",
             "faults",
             "replay"});
  DriveDefinition drive;
  drive.replay = std::move(replay);
  // A drive of a scenario behaves like a real one: it restarts by itself after a download.
  drive.config.readiness.restartsAfterDownload = true;
  SimDriveSetup& setup = drive.setup;
  // Setup keys decide how the system lists the drive, while the identity keys that follow fill
  // drive.config.identity.
  if (value.contains("root")) setup.root = Text(value["root"], where + ".root");
  if (value.contains("devicePath")) {
    setup.devicePath = Text(value["devicePath"], where + ".devicePath");
  }
  if (value.contains("address")) ReadAddress(value["address"], setup, where + ".address");
  if (value.contains("busType")) {
    const json& bus = value["busType"];
    if (bus.is_string() && bus.get<std::string>() == "usb") {
      // The text "usb" selects bus type 7 and "atapi" selects 3. Any other value must be a number,
      // used as the bus type itself.
      setup.busType = 7;
    } else if (bus.is_string() && bus.get<std::string>() == "atapi") {
      setup.busType = 3;
    } else {
      setup.busType = NumberAs<std::uint32_t>(bus, where + ".busType");
    }
  }
  if (value.contains("storageQueryFails")) {
    setup.storageQueryFails = Flag(value["storageQueryFails"], where + ".storageQueryFails");
  }
  if (value.contains("openFailures")) {
    setup.openFailures = NumberAs<int>(value["openFailures"], where + ".openFailures");
  }
  if (value.contains("commandLatencyUs")) {
    setup.commandLatencyUs = static_cast<std::int64_t>(
        Number(value["commandLatencyUs"], where + ".commandLatencyUs", kLongestMilliseconds * 1000));
  }

  DriveIdentityConfig& id = drive.config.identity;
  if (value.contains("vendor")) id.vendor = Text(value["vendor"], where + ".vendor");
  if (value.contains("product")) id.product = Text(value["product"], where + ".product");
  if (value.contains("revision")) id.revision = Text(value["revision"], where + ".revision");
  if (value.contains("vendorSpecific")) {
    id.vendorSpecific = Text(value["vendorSpecific"], where + ".vendorSpecific");
  }
  if (value.contains("inquiryTail")) {
    id.inquiryTail = Text(value["inquiryTail"], where + ".inquiryTail");
  }
  if (value.contains("extendedVersion")) {
    id.extendedVersion = Text(value["extendedVersion"], where + ".extendedVersion");
  }
  if (value.contains("blankInquiries")) {
    id.blankInquiries = NumberAs<int>(value["blankInquiries"], where + ".blankInquiries");
  }
  if (value.contains("chipId")) {
    // The flash chip-id command's answer of a drive without the extended identification;
    // 00000000 is a chip the drive cannot identify.
    drive.config.extended.chipId = FixedBytes<4>(value["chipId"], where + ".chipId");
  }
  if (value.contains("longReplies")) {
    drive.config.replies.longReplyBytes =
        static_cast<std::uint32_t>(Number(value["longReplies"], where + ".longReplies", 0x10000));
  }
  if (value.contains("download")) {
    ReadDownload(value["download"], drive.config.download, where + ".download");
  }
  // This is read after the top-level chipId, so a chipId inside extendedIdentification overrides
  // it.
  if (value.contains("extendedIdentification")) {
    ReadExtended(value["extendedIdentification"], drive.config.extended,
                 where + ".extendedIdentification");
  }
  if (value.contains("capabilities")) {
    ReadCapabilities(value["capabilities"], drive.config.capabilities, where + ".capabilities");
  }
  if (value.contains("medium")) ReadMedium(value["medium"], drive.config.medium, where + ".medium");
  if (value.contains("readiness")) {
    ReadReadiness(value["readiness"], drive.config.readiness, where + ".readiness");
  }
  if (value.contains("vendorFirmware")) {
    ReadVendor(value["vendorFirmware"], drive.config.vendor, where + ".vendorFirmware");
  }
  if (value.contains("memory")) ReadMemory(value["memory"], drive.config.memory, where + ".memory");
  if (value.contains("flash")) ReadFlash(value["flash"], drive.config.flash, where + ".flash");
  if (value.contains("timing")) ReadTiming(value["timing"], drive.config.timing, where + ".timing");
  if (value.contains("faults")) {
    const json& faults = value["faults"];
    if (!faults.is_array()) Fail(where + ".faults", "must be a list");
    // Faults keep their list order, and each error location carries the fault's index.
    for (std::size_t i = 0; i < faults.size(); ++i) {
      drive.faults.push_back(ReadFault(faults[i], where + ".faults[" + std::to_string(i) + "]"));
    }
  }
  return drive;
}

}  // namespace

// Builds a local result and moves it into out only on success, so a failure leaves out untouched.
// Errors from Fail and errors raised by nlohmann while reading values both end up in error, and
// the function returns false.
bool ReadDriveScenario(const nlohmann::json& scenario, DriveScenario& out, std::string& error) {
  try {
    if (!scenario.is_object()) Fail("scenario", "must be an object");
    DriveScenario result;
    if (scenario.contains("listingFails")) {
      result.listingFails = Flag(scenario["listingFails"], "listingFails");
    }
    if (scenario.contains("noDataCommandsDropped")) {
      result.noDataCommandsDropped =
          Flag(scenario["noDataCommandsDropped"], "noDataCommandsDropped");
    }
    if (scenario.contains("drives")) {
      const json& drives = scenario["drives"];
      if (!drives.is_array()) Fail("drives", "must be a list");
      for (std::size_t i = 0; i < drives.size(); ++i) {
        result.drives.push_back(ReadDrive(drives[i], "drives[" + std::to_string(i) + "]"));
      }
    }
    out = std::move(result);
    return true;
  } catch (const ScenarioError& failure) {
    error = failure.message;
  } catch (const json::exception& failure) {
    error = failure.what();
  }
  return false;
}

bool ParseDriveScenario(std::string_view text, DriveScenario& out, std::string& error) {
  // Adapts ReadDriveScenario to the reader shape ParseScenarioText expects. out is captured by
  // reference and is written only when reading succeeds.
  const auto read = [&out](const json& scenario, std::string& what) {
    return ReadDriveScenario(scenario, out, what);
  };
  return ParseScenarioText(text, read, error);
}

bool LoadDriveScenarioFile(const std::string& path, DriveScenario& out, std::string& error) {
  // Same adapter as in ParseDriveScenario, this time for a scenario read from a file through
  // LoadScenarioFile.
  const auto read = [&out](const json& scenario, std::string& what) {
    return ReadDriveScenario(scenario, out, what);
  };
  return LoadScenarioFile(path, read, error);
}

// Copies the two scenario-wide switches, then adds the drives in scenario order. A replay is
// attached to the drive just added, whose index is DriveCount() - 1, so it must be attached before
// the next AddDrive.
void InstallDrives(const DriveScenario& scenario, SimPassThrough& passThrough) {
  passThrough.listingFails = scenario.listingFails;
  passThrough.dropsNoDataCommands = scenario.noDataCommandsDropped;
  for (const DriveDefinition& drive : scenario.drives) {
    passThrough.AddDrive(drive.setup, drive.config, drive.faults);
    if (drive.replay) passThrough.Replay(passThrough.DriveCount() - 1, *drive.replay);
  }
}

}  // namespace zerdix::sim
