// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/AtapiDevice.h"
#include "device/LogSink.h"
#include "platform/MessagePump.h"
#include "sim/SimPassThrough.h"
#include "sim/SimSystem.h"
#include "sim/VirtualClock.h"

namespace zerdix::device::testing {

// A log that keeps what was written and counts the flushes.
class StringLog final : public LogSink {
 public:
  void Write(std::string_view text) override { text_ += text; }
  void Flush() override { ++flushes_; }

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] int flushes() const { return flushes_; }
  void Clear() {
    text_.clear();
    flushes_ = 0;
  }
  // The lines written, without their line feeds.
  [[nodiscard]] std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text_.find('\n'); end != std::string::npos;
         start = end + 1, end = text_.find('\n', start)) {
      lines.push_back(text_.substr(start, end - start));
    }
    return lines;
  }

 private:
  std::string text_;
  int flushes_ = 0;
};

// A simulated PC for the command path: virtual time, a system, the pass-through with its drives.
struct SimPc {
  sim::VirtualClock clock;
  sim::SimSystem system;
  sim::SimPassThrough passThrough{clock};

  [[nodiscard]] AtapiEnvironment Environment() {
    return {passThrough, system, clock, platform::NoMessages()};
  }
  [[nodiscard]] std::unique_ptr<AtapiDevice> Scan(LogSink* log = nullptr) {
    return std::make_unique<AtapiDevice>(Environment(), log);
  }
  // One drive at "D:\" with the given firmware, the device scanned and the drive opened.
  sim::EmulatedDrive& AddDrive(sim::EmulatedDriveConfig config = {},
                                         std::vector<sim::FaultRule> faults = {}) {
    sim::SimDriveSetup setup;
    setup.root = std::string(1, static_cast<char>('D' + passThrough.DriveCount())) + ":\\";
    return passThrough.AddDrive(setup, std::move(config), std::move(faults));
  }
};

// How many commands with `opcode` (and, if given, CDB byte 1) the drive received.
inline int CountReceived(const sim::EmulatedDrive& drive, std::uint8_t opcode,
                         int byte1 = -1) {
  int count = 0;
  for (const auto& command : drive.history()) {
    if (command.cdb[0] == opcode && (byte1 < 0 || command.cdb[1] == byte1)) ++count;
  }
  return count;
}

}  // namespace zerdix::device::testing
