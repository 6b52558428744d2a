// SPDX-License-Identifier: MIT
#include "tests/vm/ScenarioDrive.h"

#include <cstdint>
#include <cstdio>

#include "platform/Clock.h"
#include "sim/DriveScenario.h"

namespace zerdix::vm_drive {

using namespace zerdix::platform;
using namespace zerdix::sim;

// Argument 1 is always the scenario. A valued option given as the last argument has no value to
// take, so it falls through to the unknown-argument branch and parsing fails.
bool ParseOptions(int argc, char** argv, const char* program,
                  const std::vector<std::string>& valued, Options& options) {
  // With no scenario this returns false without printing, leaving the usage message to the caller.
  if (argc < 2) return false;
  options.scenario = argv[1];
  // One slot per entry of `valued`, so index v matches; an option that is absent leaves its slot
  // empty.
  options.values.assign(valued.size(), std::string());
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    bool known = false;
    for (std::size_t v = 0; v < valued.size(); ++v) {
      if (arg == valued[v] && i + 1 < argc) {
        options.values[v] = argv[++i];
        known = true;
      }
    }
    if (known) continue;
    if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--expect" && i + 1 < argc) {
      const std::string value = argv[++i];
      const auto equals = value.find('=');
      if (equals == std::string::npos) return false;
      // Base 0 accepts hex, octal or decimal, so "0x1000=fw.bin" gives address 4096 and file
      // "fw.bin".
      options.expectations.push_back(
          {std::stoul(value.substr(0, equals), nullptr, 0), value.substr(equals + 1)});
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n", program, arg.c_str());
      return false;
    }
  }
  return true;
}

// Reads the whole file in 64 KiB chunks, then compares it byte by byte with the drive's flash
// starting at the expected address.
std::string CheckFlash(const EmulatedDrive& drive, const Expectation& expect) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(expect.file.c_str(), "rb");
  if (file == nullptr) return "unreadable";
  std::uint8_t chunk[65536];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  // For example, address 0x1000 with a 0x300-byte file on 0x1200 bytes of flash gives
  // "beyond-flash".
  if (expect.address + bytes.size() > drive.flash.size()) return "beyond-flash";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (drive.flash[expect.address + i] != bytes[i]) {
      char where[32];
      // The offset reported is the absolute flash address, not the offset within the file.
      std::snprintf(where, sizeof(where), "differs@0x%zX", expect.address + i);
      return where;
    }
  }
  return "ok";
}

// passThrough_ is created before device_ and owns the drive that device_ reaches, so both members
// stay alive together.
bool ScenarioDrive::Load(const std::string& path, const char* program) {
  DriveScenario scenario;
  std::string error;
  if (!LoadDriveScenarioFile(path, scenario, error) || scenario.drives.empty()) {
    std::fprintf(stderr, "%s: %s: %s\n", program, path.c_str(),
                 error.empty() ? "no drive" : error.c_str());
    return false;
  }
  passThrough_ = std::make_unique<SimPassThrough>(RealClock());
  InstallDrives(scenario, *passThrough_);
  OpenResult opened = passThrough_->OpenRoot(passThrough_->Setup(0).root);
  if (!opened.device) {
    std::fprintf(stderr, "%s: the scenario's drive does not open\n", program);
    return false;
  }
  device_ = std::move(opened.device);
  return true;
}

// Call only after a successful Load: Drive() and Faults() dereference passThrough_.
void ScenarioDrive::PrintEnd(const char* tag, int answered, int unanswered,
                             const std::vector<Expectation>& expectations) {
  EmulatedDrive& drive = Drive();
  const auto revision = drive.InquiryFields().revision;
  // "%.*s" with the size prints the revision without needing a terminating NUL.
  std::printf("%s revision=%.*s answered=%d unanswered=%d faults=%d", tag,
              static_cast<int>(revision.size()), reinterpret_cast<const char*>(revision.data()),
              answered, unanswered, passThrough_->Faults(0).Applied());
  // Commands of the vendor opcodes (C0h-FFh) the drive received: none for a drive the package
  // is not for.
  int vendorCommands = 0;
  for (const auto& command : drive.history()) {
    if (command.cdb[0] >= 0xC0) ++vendorCommands;
  }
  std::printf(" vendor=%d", vendorCommands);
  for (const Expectation& expect : expectations) {
    std::printf(" flash@0x%zX=%s", expect.address, CheckFlash(drive, expect).c_str());
  }
  std::printf("\n");
  // Flushed so a reader on a pipe gets the line before the process exits.
  std::fflush(stdout);
}

}  // namespace zerdix::vm_drive
