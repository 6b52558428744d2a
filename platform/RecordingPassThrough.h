// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ScsiPassThrough.h"

namespace zerdix::platform {

// One command as it went to a drive and came back.
struct RecordedCommand {
  Cdb cdb{};
  std::uint8_t direction = kDataNone;
  std::uint32_t transferLength = 0;
  std::uint32_t timeoutSeconds = 0;
  std::vector<std::uint8_t> dataOut;  // what the host sent (data-out commands)
  // Which of those bytes were random filler (non-zero), as the host marked them; empty for none.
  std::vector<std::uint8_t> dataOutFiller;
  std::vector<std::uint8_t> dataIn;   // what came back, as far as it was kept
  // Data-in bytes that came back but were not kept (disc content): the replay answers zeros.
  bool dataInDropped = false;
  ScsiOutcome outcome;
  std::int64_t microseconds = 0;  // the time the command took
};

// One drive as the system listed it, and every command it was sent, in order.
struct RecordedDrive {
  std::string root;
  std::optional<AddressResult> address;
  std::optional<std::uint32_t> busType;  // from the storage descriptor; unset: not asked
  bool storageQueryFails = false;
  // From the first standard INQUIRY reply.
  std::string vendor;
  std::string product;
  std::string revision;
  std::vector<RecordedCommand> commands;
};

// Whether a command reads disc content (READ(6), READ(10), READ(12), READ CD, READ CD MSF): its
// data-in bytes are never recorded unless everything is asked for.
[[nodiscard]] bool ReadsDiscContent(const Cdb& cdb);
// Overwrites in `reply` (a data-in reply to `cdb`) the fields that hold a drive's serial number:
// the vendor-specific bytes of standard INQUIRY data, the unit serial number VPD page and the
// serial number feature of GET CONFIGURATION. Returns whether the command is one of those.
bool BlankSerialNumbers(const Cdb& cdb, std::span<std::uint8_t> reply);

// A decorator over the pass-through seam that keeps every command the program sends to a drive and
// every reply, with the drives' identities, for a scenario the simulated PC replays. It works the
// same over the real pass-through and the simulated one; the time each command takes is read
// from `clock`. Disc content and serial numbers are left out unless `keepEverything`. Safe to use
// from several threads (each drive's worker sends its own commands).
class RecordingPassThrough final : public ScsiPassThrough {
 public:
  RecordingPassThrough(ScsiPassThrough& inner, Clock& clock, bool keepEverything = false);
  ~RecordingPassThrough() override;
  RecordingPassThrough(const RecordingPassThrough&) = delete;
  RecordingPassThrough& operator=(const RecordingPassThrough&) = delete;

  std::optional<std::vector<std::string>> ListCdromRoots() override;
  AddressResult QueryScsiAddress(const std::string& root) override;
  OpenResult OpenRoot(const std::string& root) override;
  OpenResult OpenPath(const std::string& path) override;
  bool QueryStorageDescriptor(const std::string& root,
                              std::span<std::uint8_t, kStorageDescriptorBytes> buffer) override;
  bool RemoveDrive(const std::string& root) override;
  bool RescanDrives() override;

  // What was recorded so far, drives in the order they were first seen.
  [[nodiscard]] std::vector<RecordedDrive> Drives() const;
  // The recording as a scenario file of the simulated PC (JSON): its drives answer as recorded.
  void WriteScenario(std::ostream& out, const std::string& name) const;
  // The same into the file `path`; false when it cannot be written.
  [[nodiscard]] bool SaveScenario(const std::string& path, const std::string& name) const;

 private:
  class Device;
  // The index of the drive listed as `key`, added when new; with mutex_ held.
  std::size_t DriveIndex(const std::string& key);
  OpenResult Wrap(OpenResult opened, const std::string& key);
  void Add(std::size_t drive, RecordedCommand command);

  ScsiPassThrough& inner_;
  Clock& clock_;
  bool keepEverything_;
  bool listingFails_ = false;
  mutable std::mutex mutex_;
  std::vector<RecordedDrive> drives_;
};

}  // namespace zerdix::platform
