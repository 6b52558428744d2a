// SPDX-License-Identifier: MIT
#pragma once
// What the programs that serve the simulated PC's emulated drive through a real kernel share
// (zerdix_tcmu_drive behind the kernel's SCSI target, zerdix_usb_drive behind a USB gadget): the
// command line, the scenario's first drive built exactly as the simulated PC builds it, and the
// report printed at the end, which scripts/vm/target-check.py reads.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/ScsiDevice.h"
#include "sim/EmulatedDrive.h"
#include "sim/SimPassThrough.h"

namespace zerdix::vm_drive {

struct Expectation {
  std::size_t address = 0;
  std::string file;
};

// SCENARIO [--expect ADDRESS=FILE]... [--trace], plus options of the program's own that take one
// value (`valued`, e.g. "--uio"), whose values land in `values` in the order of `valued`.
struct Options {
  std::string scenario;
  bool trace = false;
  std::vector<Expectation> expectations;
  std::vector<std::string> values;
};
bool ParseOptions(int argc, char** argv, const char* program,
                  const std::vector<std::string>& valued, Options& options);

// "ok", or where the flash first differs from the file at its address.
std::string CheckFlash(const sim::EmulatedDrive& drive, const Expectation& expect);

// The scenario's first drive, open through the simulated PC's pass-through (its fault plan
// included, the real clock).
class ScenarioDrive {
 public:
  // False (with a message on stderr) when the scenario does not load or its drive does not open.
  bool Load(const std::string& path, const char* program);
  platform::ScsiDevice& Device() { return *device_; }
  sim::EmulatedDrive& Drive() { return passThrough_->Drive(0); }
  // Prints "<tag> revision=R answered=N unanswered=N faults=N vendor=N flash@0xA=ok|..." (one
  // line): the drive's running revision, the faults that changed something, the commands of the
  // vendor opcodes (C0h-FFh) it received, and whether the flash holds each expected file.
  void PrintEnd(const char* tag, int answered, int unanswered,
                const std::vector<Expectation>& expectations);

 private:
  std::unique_ptr<sim::SimPassThrough> passThrough_;
  std::unique_ptr<platform::ScsiDevice> device_;
};

}  // namespace zerdix::vm_drive
