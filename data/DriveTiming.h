// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace zerdix::data {

// The time a typical ATAPI DVD writer takes for its work (orders of magnitude; docs/SCENARIOS.md
// says where they come from). The simulated PC's realistic drive takes these times, and the
// program estimates an update's duration from them.
struct DriveTimingFigures {
  std::int64_t commandUs = 0;        // any command: packet, firmware decode, status, interrupt
  std::int64_t inquiryUs = 0;        // an INQUIRY, in place of commandUs
  std::int64_t dataInUsPerKiB = 0;   // data to the host
  std::int64_t dataOutUsPerKiB = 0;  // data from the host
  std::int64_t flashMsPer64KiB = 0;  // erasing and programming the flash, per 64 KiB written
};

inline constexpr DriveTimingFigures kTypicalDriveTiming{
    .commandUs = 300,         // command packet, firmware decode, status phase and interrupt
    .inquiryUs = 1000,        // firmware builds the identification reply
    .dataInUsPerKiB = 60,     // about 16 MB/s: PIO mode 4 on the IDE bus
    .dataOutUsPerKiB = 80,    // the same bus, plus the firmware storing what arrives
    .flashMsPer64KiB = 1300,  // NOR flash: sector erase ~0.7 s, byte program ~9 us per byte
};

}  // namespace zerdix::data
