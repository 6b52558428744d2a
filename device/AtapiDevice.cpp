// SPDX-License-Identifier: MIT
#include "device/AtapiDevice.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <tuple>

namespace zerdix::device {

namespace {

// Text that asks WriteLogLine for the last command's trace line alone. ExecuteCdb passes it after
// every command it sends, and any text containing it counts.
constexpr std::string_view kTraceRequest = "CDB_LOG";
// Length of the data-in transfer that carries a no-data command while the quirk is on. It is used
// only when the in buffer holds at least this many bytes.
constexpr std::uint32_t kQuirkTransferBytes = 16;

}  // namespace

// Both public constructors forward to the private one: a log with mode 0 (no extended revision),
// or a mode with no log.
AtapiDevice::AtapiDevice(const AtapiEnvironment& environment, LogSink* log)
    : AtapiDevice(environment, log, 0) {}

AtapiDevice::AtapiDevice(const AtapiEnvironment& environment, int mode)
    : AtapiDevice(environment, nullptr, mode) {}

AtapiDevice::AtapiDevice(const AtapiEnvironment& environment, LogSink* log, int mode)
    : passThrough_(environment.passThrough),
      clock_(environment.clock),
      pump_(environment.pump),
      waitTimer_(environment.clock, environment.pump),
      commandTimer_(environment.clock, environment.pump),
      log_(log) {
  unlockOnOpen_ = environment.unlockOnOpen;
  // Commands that move no data never reach the drive through the pass-through of some 32-bit
  // systems on 64-bit Windows; until the scan's probe says otherwise, assume that they do not.
  wow64_ = environment.system.IsWow64();
  noDataQuirk_ = wow64_;
  // The buffers are zero-initialized by nothrow new. When an allocation fails, its capacity stays
  // 0, and ExecuteCdb then refuses any nonzero-length transfer in that direction.
  inBuffer_.reset(new (std::nothrow) std::uint8_t[kBufferBytes]());
  outBuffer_.reset(new (std::nothrow) std::uint8_t[kBufferBytes]());
  inCapacity_ = inBuffer_ ? kBufferBytes : 0;
  outCapacity_ = outBuffer_ ? kBufferBytes : 0;
  extendedRevisionMode_ = mode == kExtendedRevisionMode;
  // The scan comes last because it opens drives and sends commands, which need the buffers, wow64_
  // and the quirk flag set above.
  ScanDrives();
}

AtapiDevice::~AtapiDevice() {
  CloseDrive();
}

// --- Scan ----------------------------------------------------------------------------------------

void AtapiDevice::ScanDrives() {
  // Rows are reset before enumeration fills them and sorting packs them.
  table_.fill(DriveEntry{});
  driveCount_ = 0;
  EnumerateDrives();
  SortDrives();

  // After SortDrives the present rows are 0 to driveCount_-1. Each is opened and tried up to
  // kIdentifyTries times; the first success is copied into its row. A row whose open fails keeps
  // an empty identification.
  for (int row = 0; row < driveCount_; ++row) {
    if (!table_[static_cast<std::size_t>(row)].present) continue;
    if (OpenDrive(row)) {
      for (int attempt = 0; attempt < kIdentifyTries; ++attempt) {
        if (Identify()) {
          CopyIdentificationTo(table_[static_cast<std::size_t>(row)]);
          break;
        }
      }
      // The quirk probe runs only on the first drive in address order, and only when it opened.
      // Its answer then holds for every drive.
      if (row == 0) noDataQuirk_ = ProbeNoDataQuirk();
    }
    // Each row is closed whether or not its open succeeded, so the scan leaves no drive open.
    CloseDrive();
  }
}

void AtapiDevice::EnumerateDrives() {
  const auto roots = passThrough_.ListCdromRoots();
  // With no list of roots, the table stays empty and driveCount_ becomes 0.
  if (!roots) return;
  std::size_t next = 0;
  for (const std::string& root : *roots) {
    // The table has 16 rows; drives past the 16th are not recorded.
    if (next >= table_.size()) break;
    // A root whose query finds no drive still takes a row, left not present, so SortDrives drops
    // it. Its system error becomes LastOpenError().
    DriveEntry& row = table_[next++];
    row.root = root;
    row.viaAspi = false;
    const platform::AddressResult query = passThrough_.QueryScsiAddress(root);
    switch (query.outcome) {
      case platform::AddressQuery::kFound:
        row.present = true;
        row.adapter = query.address.adapter;
        row.path = query.address.path;
        row.target = query.address.target;
        row.lun = query.address.lun;
        break;
      case platform::AddressQuery::kUnknown:
        row.present = true;
        // Adapter and target of -1 mark an unknown address for the loop below.
        row.adapter = -1;
        row.target = -1;
        break;
      case platform::AddressQuery::kNoDrive:
        lastOpenError_ = query.systemError;
        break;
    }
  }
  // Drives whose address is unknown get adapter numbers of their own, from 2 upward.
  std::int16_t unknown = 0;
  for (DriveEntry& row : table_) {
    if (row.present && row.adapter == -1 && row.target == -1) {
      // Example: if the second and fourth listed drives have unknown addresses, they get adapters
      // 2 and 3, with path, target and lun all 0.
      row.adapter = static_cast<std::int16_t>(2 + unknown++);
      row.target = 0;
      row.lun = 0;
      row.path = 0;
    }
  }
}

void AtapiDevice::SortDrives() {
  // Address order: adapter, path, target, lun, compared field by field; equal addresses keep
  // their listing order.
  std::array<DriveEntry, kDriveRows> sorted{};
  std::size_t count = 0;
  for (const DriveEntry& row : table_) {
    // Only present rows are kept, packed to the front; the rest of the new table is default rows.
    if (row.present) sorted[count++] = row;
  }
  std::stable_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count),
                   [](const DriveEntry& a, const DriveEntry& b) {
                     // std::tie compares field by field, so adapter 0 target 1 sorts before
                     // adapter 1 target 0.
                     return std::tie(a.adapter, a.path, a.target, a.lun) <
                            std::tie(b.adapter, b.path, b.target, b.lun);
                   });
  table_ = sorted;
  driveCount_ = static_cast<int>(count);
}

void AtapiDevice::CopyIdentificationTo(DriveEntry& row) const {
  row.vendor = current_.vendor;
  row.product = current_.product;
  row.revision = current_.revision;
  row.extendedRevision = current_.extendedRevision;
  row.vendorSpecific = current_.vendorSpecific;
  row.vendorProduct = current_.vendorProduct;
}

bool AtapiDevice::ProbeNoDataQuirk() {
  if (!wow64_) return false;
  // The flag is cleared during the probe so that its PREVENT ALLOW MEDIUM REMOVAL goes out as a
  // real no-data command. The caller stores the returned value.
  noDataQuirk_ = false;
  // Send the opposite lock state without data and see whether the drive's capabilities page
  // follows; first non-persistent, then persistent. If neither arrives, no-data commands do not
  // reach the drive and must be sent with a data phase.
  if (!ModeSense10(1, 0, 0x2A, 240, 0)) return false;
  const bool locked = LockState();
  for (std::uint8_t persistent : {std::uint8_t{0}, std::uint8_t{1}}) {
    // If the drive reports itself locked, prevent 0 is sent. If the next capabilities page shows
    // the state changed, the command reached the drive; the old state is restored and the answer
    // is "no quirk".
    if (!PreventAllowMediumRemoval(persistent, locked ? 0 : 1, 0)) return false;
    if (!ModeSense10(1, 0, 0x2A, 240, 0)) return false;
    if (LockState() != locked) {
      if (!PreventAllowMediumRemoval(persistent, locked ? 1 : 0, 0)) return false;
      return false;
    }
  }
  // Neither the non-persistent nor the persistent command changed the reported state, so no-data
  // commands are taken as not reaching the drive.
  return true;
}

bool AtapiDevice::LockState() {
  // MODE SENSE(10) header of 8 bytes, no block descriptors: page byte 6 is reply byte 14.
  namespace caps = data::reply::capabilities;
  // A failed MODE SENSE leaves Reply() empty, and any reply too short for the mechanism byte reads
  // as unlocked.
  if (!data::reply::ModeReplyCovers(Reply(), caps::kMechanism)) return false;
  return (Reply()[caps::kMechanism.offset] & caps::kLockStateBit) != 0;
}

// --- Drives --------------------------------------------------------------------------------------

DriveEntry* AtapiDevice::DeviceEntry(int index) {
  // Bounded by driveCount_, while RowPresent is bounded by all 16 rows. The two agree after
  // SortDrives because rows past the count are not present.
  if (index < 0 || index >= driveCount_) return nullptr;
  DriveEntry& row = table_[static_cast<std::size_t>(index)];
  return row.present ? &row : nullptr;
}

const DriveEntry* AtapiDevice::DeviceEntry(int index) const {
  // The non-const overload changes nothing, so the const one reuses it.
  return const_cast<AtapiDevice*>(this)->DeviceEntry(index);
}

DriveEntry* AtapiDevice::CurrentDeviceEntry() {
  return DeviceEntry(currentIndex_);
}

bool AtapiDevice::RowPresent(int index) const {
  return index >= 0 && index < kDriveRows && table_[static_cast<std::size_t>(index)].present;
}

bool AtapiDevice::OpenDrive(int index, const std::string& path) {
  if (index == -1) {
    // "The current one again" only means something while a drive is open.
    if (device_ == nullptr) return false;
    index = currentIndex_;
  }
  if (!RowPresent(index)) return false;
  const DriveEntry& row = table_[static_cast<std::size_t>(index)];

  // Closing resets currentIndex_, so the index is set after it. `row` stays valid because it
  // refers into table_, which closing does not touch.
  CloseDrive();
  unlockedThisOpen_ = false;
  currentIndex_ = static_cast<std::int16_t>(index);
  currentAddress_ = {row.adapter, row.path, row.target, row.lun};
  // The row's identification becomes the current one before the open is tried, so it stays in
  // current_ even when the open fails.
  current_.vendor = row.vendor;
  current_.product = row.product;
  current_.revision = row.revision;
  current_.extendedRevision = row.extendedRevision;
  current_.vendorSpecific = row.vendorSpecific;
  current_.vendorProduct = row.vendorProduct;

  platform::OpenResult opened;
  if (path.empty()) {
    WriteLogLine("SELP=1");
    opened = passThrough_.OpenRoot(row.root);
  } else {
    WriteLogLine("SELP=2");
    opened = passThrough_.OpenPath(path);
  }
  // A failed open sets the index to kOpenFailed (-1), not kNoDriveOpen, and records its system
  // error as LastOpenError().
  if (opened.device == nullptr) {
    lastOpenError_ = opened.systemError;
    currentIndex_ = kOpenFailed;
    currentAddress_ = {};
    return false;
  }
  WriteLogLine("SDEV=1");
  device_ = std::move(opened.device);
  WriteLogLine("SDEV=2");
  // The drive is usable whether or not it knows the unlock.
  if (unlockOnOpen_) static_cast<void>(UnlockVendorCommands(true));
  return true;
}

void AtapiDevice::CloseDrive() {
  device_.reset();
  currentIndex_ = kNoDriveOpen;
  currentAddress_ = {};
}

bool AtapiDevice::QueryStorageDescriptor(
    const std::string& root, std::span<std::uint8_t, platform::kStorageDescriptorBytes> buffer) {
  return passThrough_.QueryStorageDescriptor(root, buffer);
}

// --- Commands ------------------------------------------------------------------------------------

bool AtapiDevice::ExecuteCdb(const platform::Cdb& cdb, std::uint8_t direction,
                             std::uint32_t length) {
  // A command needs an open drive and must fit the buffers; otherwise it fails before anything is
  // sent, and the result record says so.
  if (device_ == nullptr || length > kBufferBytes ||
      (direction == platform::kDataIn && length > inCapacity_) ||
      (direction == platform::kDataOut && length > outCapacity_)) {
    // A refused command resets the result to kFailed with zero bytes and keeps only the CDB. No
    // trace line is written for it.
    result_ = CommandResult{};
    result_.cdb = cdb;
    return false;
  }

  platform::ScsiRequest request;
  request.cdb = cdb;
  request.direction = direction;
  request.transferLength = length;
  request.timeoutSeconds = timeoutSeconds_;
  // A data-in or data-out command with a nonzero length gets the first `length` bytes of its own
  // buffer.
  if (length != 0 && direction != platform::kDataNone) {
    request.buffer =
        direction == platform::kDataOut ? OutBuffer().first(length) : InBuffer().first(length);
    if (direction == platform::kDataOut) {
      // The filler is cut to the transfer length, and it is empty when none was set.
      request.dataOutFiller = dataOutFiller_.first(std::min<std::size_t>(dataOutFiller_.size(), length));
    }
  } else if (wow64_ && noDataQuirk_ && inCapacity_ >= kQuirkTransferBytes) {
    // Send the no-data command as a 16-byte data-in transfer, so that it reaches the drive.
    std::fill_n(inBuffer_.get(), kQuirkTransferBytes, 0);
    request.buffer = InBuffer().first(kQuirkTransferBytes);
    if (request.direction == platform::kDataNone) request.direction = platform::kDataIn;
    request.transferLength = kQuirkTransferBytes;
  }

  // The timer wraps only the pass-through call, so elapsedSeconds measures the drive's work and
  // not the request setup.
  commandTimer_.Start(true);
  const platform::ScsiOutcome outcome = device_->Execute(request);
  commandTimer_.Stop();

  CommandResult result;
  result.cdb = cdb;
  result.elapsedSeconds = commandTimer_.Total();
  result.timedOut = false;
  result.bytesTransferred = outcome.bytesTransferred;
  // Sense fields are filled from the outcome whatever the status.
  const platform::SenseTriple sense = platform::DecodeSense(outcome.sense);
  result.senseKey = sense.key;
  result.asc = sense.asc;
  result.ascq = sense.ascq;
  if (outcome.delivered && outcome.scsiStatus == platform::kStatusGood) {
    result.status = CommandResult::kSuccess;
  } else {
    lastSystemError_ = outcome.systemError;
    result.timedOut = outcome.timedOut;
    // A failed command reports no bytes moved, which also makes Reply() empty.
    result.bytesTransferred = 0;
    // Only a delivered command with CHECK CONDITION status is kCheckCondition. Any other non-good
    // status, a time-out, or an undelivered command is kFailed.
    result.status = outcome.delivered && outcome.scsiStatus == platform::kStatusCheckCondition
                        ? CommandResult::kCheckCondition
                        : CommandResult::kFailed;
  }
  result_ = result;
  // Every command that was sent writes its trace line.
  WriteLogLine(kTraceRequest);
  return result_.status == CommandResult::kSuccess;
}

std::span<const std::uint8_t> AtapiDevice::Reply() const {
  // The reply is clipped to the in buffer's capacity and is empty unless the last command
  // succeeded.
  const std::size_t moved = std::min<std::size_t>(result_.bytesTransferred, inCapacity_);
  return {inBuffer_.get(), result_.status == CommandResult::kSuccess ? moved : 0};
}

bool AtapiDevice::SenseIs(std::uint8_t senseKey, std::uint8_t asc) const {
  return result_.senseKey == senseKey && result_.asc == asc;
}

bool AtapiDevice::SenseKeyIs(std::uint8_t senseKey) const {
  return result_.senseKey == senseKey;
}

bool AtapiDevice::Run(CommandId id, platform::Cdb cdb, std::uint32_t length) {
  const CommandTemplate& command = TemplateOf(id);
  // Example: a template with fixedLength 8 moves 8 bytes whatever `length` is, and fixedLength 0
  // moves `length`. The direction always comes from the template.
  const std::uint32_t transfer = command.fixedLength != 0 ? command.fixedLength : length;
  return ExecuteCdb(cdb, command.direction, transfer);
}

// --- Command log ---------------------------------------------------------------------------------

void AtapiDevice::WriteLogLine(LogSink* log, std::string_view text) const {
  // With no log, nothing is written, not even the trace.
  if (log == nullptr) return;
  const bool traceRequest = text.find(kTraceRequest) != std::string_view::npos;
  // Ordinary text is written with a blank and a newline, then flushed. After a failed command it
  // is followed by that command's trace line, while a trace request writes only the trace.
  if (!traceRequest) {
    std::string line(text);
    line += " \n";
    log->Write(line);
    if (result_.status == CommandResult::kSuccess) {
      log->Flush();
      return;
    }
  }
  // The trace holds all 12 CDB bytes, the elapsed seconds, the bytes moved in hex, the time-out
  // flag and the sense key, ASC and ASCQ. snprintf truncates it to the 256-byte buffer.
  const auto& c = result_.cdb;
  char trace[256];
  std::snprintf(trace, sizeof trace,
                "CDB[%02X, %02X, %02X, %02X, %02X, %02X, %02X, %02X, %02X, %02X, %02X, %02X], "
                "Elapsed time: %f, XferSize: %lXh, Timeout: %s, Sensekey: %02X/%02X/%02X\n",
                c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11],
                result_.elapsedSeconds, static_cast<unsigned long>(result_.bytesTransferred),
                result_.timedOut ? "Yes" : "No", result_.senseKey, result_.asc, result_.ascq);
  log->Write(trace);
  log->Flush();
}

}  // namespace zerdix::device
