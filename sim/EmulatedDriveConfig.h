// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/DriveTiming.h"
#include "data/DriveVendorCodes.h"
#include "sim/DownloadConfig.h"

namespace zerdix::sim {

// How one emulated drive is built: a typed value, filled by tests or loaded from a scenario file.
// Defaults describe a plain DVD writer with a closed tray, a disc inside and no vendor extras.

struct DriveIdentityConfig {
  std::string vendor = "ZERDIX";            // INQUIRY bytes 8-15, blank-padded
  std::string product = "EMULATED DVD-RW";  // bytes 16-31, blank-padded; also the cipher's IV
  std::string revision = "1.00";            // bytes 32-35: the running firmware's revision
  std::string vendorSpecific;               // bytes 36-55, blank-padded
  std::string inquiryTail;                  // bytes 56-95, zero-padded
  // The 16-byte reply of the extended-version command; none means the command is refused.
  std::optional<std::string> extendedVersion;
  // After power-on or reset, this many standard INQUIRYs answer with the vendor and product
  // bytes still zero (firmware that has not loaded its identification yet).
  int blankInquiries = 0;
};

// One range record of the extended identification.
struct RangeRecord {
  std::uint8_t kind = 0;
  std::uint32_t first = 0;  // 24 bits
  std::uint32_t last = 0;   // 24 bits
};

// The vendor extended identification (INQUIRY with control 0x40, 240 bytes).
struct ExtendedIdentityConfig {
  bool present = false;
  std::string signature = "EXTRAINQ";  // bytes 96-103
  // Bytes 104-105; none means "through the end of the key" (8n + 26).
  std::optional<std::uint16_t> count;
  std::array<std::uint8_t, 4> chipId{0xC2, 0x20, 0x00, 0x16};  // bytes 106-109
  std::uint8_t bankDivisor = 8;                                // byte 111
  std::uint8_t downloadFlags = 0;                              // byte 112
  std::uint8_t modeByte = 0;                                   // byte 114
  std::vector<RangeRecord> ranges;                             // n = byte 115
  // Key bytes 4-15; bytes 0-3 of the key are always the running revision.
  std::array<std::uint8_t, 12> keyTail{0x31, 0x41, 0x59, 0x26, 0x53, 0x58,
                                       0x97, 0x93, 0x23, 0x84, 0x62, 0x64};
};

// Loading mechanism types of the removable-medium feature (MMC-5 5.3.4).
enum class LoadingMechanism : std::uint8_t { kCaddySlot = 0, kTray = 1, kPopUp = 2 };

struct CapabilityConfig {
  // Profile list in the order reported (MMC-5 5.3.1); the first is the current one with a disc.
  std::vector<std::uint16_t> profiles{0x0010, 0x0011, 0x0014, 0x0008, 0x0009, 0x000A};
  // Page 0x2A bytes 2 and 3; none means derived from the profiles.
  std::optional<std::uint8_t> readCapabilities;
  std::optional<std::uint8_t> writeCapabilities;
  LoadingMechanism loading = LoadingMechanism::kTray;
  // READ BUFFER of buffer 1 (the download buffer) is answered; some firmware refuses it.
  bool readBufferOneAccepted = true;
};

struct MediumConfig {
  bool trayOpen = false;
  bool discPresent = true;
  // The disc cannot be taken out at all (a user who never removes it).
  bool discLocked = false;
  // READ DISC INFORMATION byte 7 bits 1-0.
  std::uint8_t backgroundFormat = 0;
};

struct ReadinessConfig {
  // After power-on or reset: refuse with 02/04/01 for this many commands that need a ready
  // unit, and/or until this much virtual time has passed.
  int notReadyPolls = 0;
  std::int64_t notReadyMs = 0;
  // The same after the tray has loaded a disc (spin-up).
  int loadNotReadyPolls = 0;
  std::int64_t loadNotReadyMs = 0;
  // Report 06/29/00 (power on, reset) once after power-on or reset.
  bool unitAttentionAtReset = false;
  // Like a real drive, restart by itself once a download is complete (the last W1 commit, the F2
  // finish, the last NARV or legacy chunk, the platform mode left after programming): the new
  // firmware runs at once instead of after the next Reset(). Every drive does unless told not to.
  bool restartsAfterDownload = true;
  // A drive that restarts itself (as above, or on the second post-flash reset command) becomes
  // ready this long after it dropped off, then reports 06/29/00 once whatever
  // unitAttentionAtReset says: the host sees a real power-on reset.
  std::int64_t restartNotReadyMs = 2000;
  // While the unit becomes ready, every command is refused with 02/04/01 except the opcodes in
  // `readyExempt`, as real firmware does: it answers identification, sense, status and tray
  // commands at once, and nothing else (vendor and download commands included) before it has
  // loaded. Off: only the media commands (TEST UNIT READY, READ DISC INFORMATION, CLOSE
  // TRACK/SESSION) wait.
  bool gateEveryCommand = true;
  // REQUEST SENSE, INQUIRY, START STOP UNIT, PREVENT ALLOW MEDIUM REMOVAL, GET CONFIGURATION,
  // GET EVENT STATUS NOTIFICATION, MODE SENSE(10).
  std::vector<std::uint8_t> readyExempt{0x03, 0x12, 0x1B, 0x1E, 0x46, 0x4A, 0x5A};
};

struct VendorConfig {
  // Vendor commands other than the unlock are refused until the drive is unlocked.
  bool requireUnlock = false;
  data::HandshakeMasks masks = data::kHandshakeMasks;
  // Settings store; its first 12 bytes are the handshake's six words. Empty means a default store.
  std::vector<std::uint8_t> settings;
  bool settingsWritable = true;
  // The hardware variant the register probe shows.
  bool probeVariant = false;
  std::map<std::uint32_t, std::uint8_t> registers;
  std::array<std::uint8_t, 4> platformWord{};
  std::uint32_t challengeSeed = 0x5EED;
};

struct MemoryConfig {
  std::size_t sizeBytes = 16384;
  // Where the running firmware's INQUIRY record lies in drive memory.
  std::uint32_t inquiryRecordOffset = 0x0C00;
  // Explicit contents (then no record is placed); empty means filler plus the record.
  std::vector<std::uint8_t> contents;
};

struct FlashConfig {
  std::size_t sizeBytes = 0x100000;
  std::uint8_t fill = 0xFF;
  std::vector<std::uint8_t> contents;  // explicit contents, padded with `fill`
};

struct ReplyConfig {
  // Firmware that ignores the allocation length: every data-in reply runs this many bytes past
  // what the host asked for (its own reply, then what its buffer holds after it). The transport
  // keeps what fits the host's buffer. 0: replies end at the allocation length, as they should.
  std::uint32_t longReplyBytes = 0;
};

// How long the drive takes over its commands, in the machine's clock (virtual time on the
// simulated PC, so a test stays instant). All zero, the default: the drive answers at once.
// How long it stays "becoming ready" after a reset is ReadinessConfig's business.
struct DriveTimingConfig {
  std::int64_t commandUs = 0;         // any command: decoding it, status, the interrupt
  std::int64_t inquiryUs = 0;         // an INQUIRY, in place of commandUs
  std::int64_t dataInUsPerKiB = 0;    // data to the host (READ BUFFER, memory and flash reads)
  std::int64_t dataOutUsPerKiB = 0;   // data from the host (WRITE BUFFER, download data)
  std::int64_t flashMsPer64KiB = 0;   // erasing and programming the drive's flash, per 64 KiB
                                      // written (charged to the command that writes it)
  // The drive's times pass on the real clock too, not only on the machine's: a program watched by
  // a person (or by a test driving its window) sees the work take its time. The rest of the
  // simulated PC stays on virtual time.
  bool realTime = false;

  // Figures of a typical ATAPI DVD writer (data::kTypicalDriveTiming), which the program's own
  // estimate of an update's time uses too.
  [[nodiscard]] static DriveTimingConfig Realistic();
  [[nodiscard]] bool Zero() const {
    return commandUs == 0 && inquiryUs == 0 && dataInUsPerKiB == 0 && dataOutUsPerKiB == 0 &&
           flashMsPer64KiB == 0;
  }
};

inline DriveTimingConfig DriveTimingConfig::Realistic() {
  DriveTimingConfig timing;
  timing.commandUs = data::kTypicalDriveTiming.commandUs;
  timing.inquiryUs = data::kTypicalDriveTiming.inquiryUs;
  timing.dataInUsPerKiB = data::kTypicalDriveTiming.dataInUsPerKiB;
  timing.dataOutUsPerKiB = data::kTypicalDriveTiming.dataOutUsPerKiB;
  timing.flashMsPer64KiB = data::kTypicalDriveTiming.flashMsPer64KiB;
  return timing;
}

struct EmulatedDriveConfig {
  DriveIdentityConfig identity;
  ReplyConfig replies;
  ExtendedIdentityConfig extended;
  CapabilityConfig capabilities;
  MediumConfig medium;
  ReadinessConfig readiness;
  VendorConfig vendor;
  MemoryConfig memory;
  FlashConfig flash;
  DownloadConfig download;
  DriveTimingConfig timing;
};

}  // namespace zerdix::sim
