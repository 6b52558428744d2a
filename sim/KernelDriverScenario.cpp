// SPDX-License-Identifier: MIT
#include "sim/KernelDriverScenario.h"

#include "data/InquiryRecord.h"
#include "lowlevel/ParallelFlashChips.h"
#include "sim/ScenarioJson.h"

namespace zerdix::sim {
namespace {

using namespace scenario_json;

// Where the INQUIRY record starts inside a generated firmware image.
constexpr std::size_t kFirmwareRecordOffset = 0x40;

// Scans every enum value from 0 through kSetTransferMode and compares it by its printed name. This
// relies on the values being contiguous from 0, with kSetTransferMode the last. An unknown name
// gives nullopt.
std::optional<MtkRequest> RequestByName(const std::string& name) {
  for (int i = 0; i <= static_cast<int>(MtkRequest::kSetTransferMode); ++i) {
    const auto request = static_cast<MtkRequest>(i);
    if (name == MtkRequestName(request)) return request;
  }
  return std::nullopt;
}

// `timing`: the chip is busy as long as its kind's typical times say (SetTypicalChipTiming).
// A request through the system to the driver and its port accesses to the drive: a system call
// and a few dozen legacy-bus accesses of about a microsecond each.
constexpr std::chrono::microseconds kTypicalRequestLatency{50};

// `drive` is passed in so that the firmware image can carry that drive's vendor, product and
// revision.
ParallelChipConfig ReadChip(const json& chip, const std::string& where, const IdeDriveConfig& drive,
                            bool timing) {
  CheckKeys(chip, where,
            {"row", "manufacturerId", "deviceId", "kind", "sizeBytes", "probe", "seed",
             "eraseFails", "powerLossAfterBytes", "pageWriteUs", "byteProgramUs", "chipEraseMs"});
  ParallelChipConfig config;
  // A "row" copies ids, kind and sizes from the known-chip table. Number is given
  // kUnknownParallelChipRow - 1 as its limit, so the index stays among the table's rows. Keys read
  // afterwards override single fields of that row.
  if (chip.contains("row")) {
    const auto row = Number(chip["row"], where + ".row", lowlevel::kUnknownParallelChipRow - 1);
    const lowlevel::ParallelFlashChip& known = lowlevel::ParallelFlashChips()[row];
    config.manufacturerId = known.manufacturerId;
    config.deviceId = known.deviceId;
    config.kind = known.kind;
    config.sizeBytes = known.sizeBytes;
    config.sectorSizeBytes = known.sectorSizeBytes;
  }
  if (chip.contains("manufacturerId")) {
    config.manufacturerId = NumberAs<std::uint8_t>(chip["manufacturerId"], where + ".manufacturerId");
  }
  if (chip.contains("deviceId")) {
    config.deviceId = NumberAs<std::uint8_t>(chip["deviceId"], where + ".deviceId");
  }
  if (chip.contains("kind")) {
    config.kind = static_cast<lowlevel::ParallelChipKind>(Number(chip["kind"], where + ".kind", 1));
  }
  if (chip.contains("sizeBytes")) {
    config.sizeBytes = static_cast<std::uint32_t>(Number(chip["sizeBytes"], where + ".sizeBytes", 0x100000));
  }
  // Checked after both ways of setting the size. For example, 0x20000 passes, while 1000 fails
  // because 1000 % 256 = 232. Without "row" or "sizeBytes" the size stays 0 and fails.
  if (config.sizeBytes == 0 || config.sizeBytes % 256 != 0) {
    Fail(where, "needs a \"row\" or a size that is a multiple of 256");
  }
  if (chip.contains("probe")) config.probeMethod = static_cast<std::uint32_t>(Number(chip["probe"], where + ".probe", 1));
  // An absent seed is 1, so two chips of the same size and drive get the same image unless a seed
  // is given.
  const auto seed = chip.contains("seed") ? NumberAs<std::uint32_t>(chip["seed"], where + ".seed") : 1u;
  if (chip.contains("eraseFails")) config.eraseFails = Flag(chip["eraseFails"], where + ".eraseFails");
  if (chip.contains("powerLossAfterBytes")) {
    config.powerLossAfterBytes = Number(chip["powerLossAfterBytes"], where + ".powerLossAfterBytes",
                                        std::numeric_limits<std::uint32_t>::max());
  }
  // The typical times come first so that explicit keys below replace them one by one. Without a
  // "row", sectorSizeBytes is still 0, which SetTypicalChipTiming treats as 64 KiB sectors.
  if (timing) SetTypicalChipTiming(config);
  // Converts a key given in µs or ms into the field's nanoseconds. For example, "chipEraseMs": 700
  // becomes 700 × 1,000,000 = 700,000,000 ns.
  const auto busy = [&](const char* key, std::int64_t& field, std::int64_t unitNs) {
    if (chip.contains(key)) {
      field = unitNs * static_cast<std::int64_t>(Number(chip[key], where + "." + key, 60'000'000));
    }
  };
  busy("pageWriteUs", config.pageWriteNs, 1000);
  busy("byteProgramUs", config.byteProgramNs, 1000);
  busy("chipEraseMs", config.chipEraseNs, 1'000'000);
  // Generated last, after sizeBytes is final, so the image always has exactly the chip's size.
  config.contents =
      MakeParallelFirmware(config.sizeBytes, drive.vendor, drive.product, drive.revision, seed);
  return config;
}

// Text fields are read before the chip because ReadChip takes the partly filled config to put its
// names into the firmware.
IdeDriveConfig ReadDrive(const json& drive, const std::string& where, bool timing) {
  CheckKeys(drive, where,
            {"slot", "vendor", "product", "revision", "identifyDelayMs", "multiwordSupported",
             "multiwordSelected", "ultraSupported", "ultraSelected", "chip"});
  IdeDriveConfig config;
  if (drive.contains("vendor")) config.vendor = Text(drive["vendor"], where + ".vendor");
  if (drive.contains("product")) config.product = Text(drive["product"], where + ".product");
  if (drive.contains("revision")) config.revision = Text(drive["revision"], where + ".revision");
  if (drive.contains("identifyDelayMs")) {
    config.identifyDelay = std::chrono::milliseconds(
        Number(drive["identifyDelayMs"], where + ".identifyDelayMs", 3'600'000));
  }
  // Each of the four mode bytes is left at its default when its key is absent.
  const auto byte = [&](const char* key, std::uint8_t& field) {
    if (drive.contains(key)) field = NumberAs<std::uint8_t>(drive[key], where + "." + key);
  };
  byte("multiwordSupported", config.multiwordSupported);
  byte("multiwordSelected", config.multiwordSelected);
  byte("ultraSupported", config.ultraSupported);
  byte("ultraSelected", config.ultraSelected);
  // Every drive must describe its chip; there is no default chip.
  if (!drive.contains("chip")) Fail(where, "needs a \"chip\"");
  config.chip = ReadChip(drive["chip"], where + ".chip", config, timing);
  return config;
}

}  // namespace

// Deterministic: the same size, strings and seed always give the same image.
std::vector<std::uint8_t> MakeParallelFirmware(std::size_t sizeBytes, std::string_view vendor,
                                               std::string_view product, std::string_view revision,
                                               std::uint32_t seed) {
  std::vector<std::uint8_t> image(sizeBytes);
  // The seed is mixed into a nonzero start, then each byte is the top byte of the state after one
  // xorshift round (shifts 13, 17, 5).
  std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (std::uint8_t& byte : image) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  // An image too small to hold the record at 0x40 stays pure filler.
  if (sizeBytes >= kFirmwareRecordOffset + data::inquiry::kRecordSize) {
    data::inquiry::PutFormARecord(image, kFirmwareRecordOffset, vendor, product, revision);
  }
  return image;
}

// All parsing happens inside one try. Each Fail ends in the ScenarioError catch at the bottom,
// with a message that carries the dotted path.
bool ReadKernelDriverScenario(const json& scenario, KernelDriverScenario& out, std::string& error) {
  try {
    // Also rejects a top level that is not an object, before any key is looked up in it.
    if (!scenario.is_object() || !scenario.contains("kernelDriver")) {
      Fail("scenario", "has no \"kernelDriver\"");
    }
    const json& top = scenario["kernelDriver"];
    const std::string where = "kernelDriver";
    CheckKeys(top, where,
              {"family", "hostBridgeVendor", "specialController", "requestLatencyUs", "timing",
               "drives", "faults"});
    // "timing": "realistic": the chips are busy for their typical times and each request takes
    // the driver's round trip (unless "requestLatencyUs" says otherwise).
    bool timing = false;
    // Only the string "realistic" is accepted. Any other value, including false, is an error.
    if (top.contains("timing")) {
      if (!top["timing"].is_string() || top["timing"].get<std::string>() != "realistic") {
        Fail(where + ".timing", "must be \"realistic\"");
      }
      timing = true;
    }
    // Filled locally and moved to `out` only at the end, so `out` keeps its old value when reading
    // fails.
    KernelDriverScenario result;
    if (top.contains("family")) {
      const std::string family = Text(top["family"], where + ".family");
      if (family != "nt" && family != "9x") Fail(where + ".family", "must be \"nt\" or \"9x\"");
      result.driver.ntFamily = family == "nt";
    }
    if (top.contains("hostBridgeVendor")) {
      result.hostBridgeVendor = NumberAs<std::uint16_t>(top["hostBridgeVendor"], where + ".hostBridgeVendor");
    }
    if (top.contains("specialController")) {
      const json& special = top["specialController"];
      const std::string at = where + ".specialController";
      CheckKeys(special, at, {"device", "timing40", "timing44"});
      SpecialControllerConfig config;
      if (special.contains("device")) config.device = static_cast<std::uint32_t>(Number(special["device"], at + ".device", 31));
      if (special.contains("timing40")) config.timing40 = NumberAs<std::uint32_t>(special["timing40"], at + ".timing40");
      if (special.contains("timing44")) config.timing44 = NumberAs<std::uint32_t>(special["timing44"], at + ".timing44");
      result.specialController = config;
      // A special controller brings its own default host bridge vendor, but only if none was given
      // explicitly, since that key was read above.
      if (!top.contains("hostBridgeVendor")) result.hostBridgeVendor = 0x1039;
    }
    // The typical latency is set first so that "requestLatencyUs" overrides it. An explicit 0
    // gives no latency even under "realistic".
    if (timing) result.driver.requestLatency = kTypicalRequestLatency;
    if (top.contains("requestLatencyUs")) {
      result.driver.requestLatency = std::chrono::microseconds(
          Number(top["requestLatencyUs"], where + ".requestLatencyUs", 60'000'000));
    }
    if (top.contains("drives")) {
      if (!top["drives"].is_array()) Fail(where + ".drives", "must be a list");
      // Drives may appear in any order. Each one's "slot" picks its place in result.driver.slots.
      for (std::size_t i = 0; i < top["drives"].size(); ++i) {
        const std::string at = where + ".drives[" + std::to_string(i) + "]";
        const json& drive = top["drives"][i];
        if (!drive.is_object() || !drive.contains("slot")) Fail(at, "needs a \"slot\"");
        const auto slot = Number(drive["slot"], at + ".slot", kIdeSlots - 1);
        // A second drive for the same slot is an error rather than a silent replacement.
        if (result.driver.slots[slot]) Fail(at + ".slot", "already has a drive");
        result.driver.slots[slot] = ReadDrive(drive, at, timing);
      }
    }
    if (top.contains("faults")) {
      if (!top["faults"].is_array()) Fail(where + ".faults", "must be a list");
      for (std::size_t i = 0; i < top["faults"].size(); ++i) {
        const std::string at = where + ".faults[" + std::to_string(i) + "]";
        const json& rule = top["faults"][i];
        CheckKeys(rule, at, {"request", "skip", "busy", "never"});
        DriverFault fault;
        // A missing "request" is treated like "*". Both leave fault.request empty instead of
        // naming one request.
        const std::string name = rule.contains("request") ? Text(rule["request"], at + ".request") : "*";
        if (name != "*") {
          fault.request = RequestByName(name);
          if (!fault.request) Fail(at + ".request", "unknown request \"" + name + "\"");
        }
        if (rule.contains("skip")) fault.skip = NumberAs<int>(rule["skip"], at + ".skip");
        if (rule.contains("busy")) fault.busyCount = NumberAs<int>(rule["busy"], at + ".busy");
        if (rule.contains("never")) fault.never = Flag(rule["never"], at + ".never");
        // A rule must do something: a nonzero busy count or "never". A rule with only "skip" is
        // rejected.
        if (fault.busyCount == 0 && !fault.never) Fail(at, "needs \"busy\" or \"never\"");
        result.driver.faults.push_back(fault);
      }
    }
    // Reached only when every key read without a Fail.
    out = std::move(result);
    return true;
  } catch (const ScenarioError& failure) {
    error = failure.message;
    return false;
  }
}

// Text entry point: ParseScenarioText parses the JSON and hands it to ReadKernelDriverScenario,
// reporting either step's failure in `error`.
bool ParseKernelDriverScenario(std::string_view text, KernelDriverScenario& out,
                               std::string& error) {
  return ParseScenarioText(
      text,
      [&](const json& scenario, std::string& what) {
        return ReadKernelDriverScenario(scenario, out, what);
      },
      error);
}

// Same as ParseKernelDriverScenario, but LoadScenarioFile first reads the text from `path`.
bool LoadKernelDriverScenarioFile(const std::string& path, KernelDriverScenario& out,
                                  std::string& error) {
  return LoadScenarioFile(
      path,
      [&](const json& scenario, std::string& what) {
        return ReadKernelDriverScenario(scenario, out, what);
      },
      error);
}

}  // namespace zerdix::sim
