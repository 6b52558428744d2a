// SPDX-License-Identifier: MIT
#include "platform/RecordingPassThrough.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

#include "platform/ByteOrder.h"
#include "platform/ScsiRequestBlocks.h"

namespace zerdix::platform {

namespace {

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kGetConfiguration = 0x46;
// Standard INQUIRY data: vendor 8-15, product 16-31, revision 32-35, vendor-specific 36-55.
constexpr std::size_t kVendorAt = 8;
constexpr std::size_t kProductAt = 16;
constexpr std::size_t kRevisionAt = 32;
constexpr std::size_t kVendorSpecificAt = 36;
// End bound is exclusive, so bytes 36 to 55 are the ones blanked.
constexpr std::size_t kVendorSpecificEnd = 56;
// The unit serial number VPD page: its serial number from byte 4 on.
constexpr std::uint8_t kSerialNumberPage = 0x80;
constexpr std::size_t kVpdHeaderBytes = 4;
// GET CONFIGURATION: an 8-byte header, then feature descriptors of code (2 bytes), version,
// additional length and data; feature 0x0108 carries the drive's serial number.
constexpr std::size_t kConfigurationHeaderBytes = 8;
constexpr std::size_t kFeatureHeaderBytes = 4;
constexpr unsigned kSerialNumberFeature = 0x0108;

// Bit 0 of byte 1 (EVPD) clear asks for standard INQUIRY data; set, byte 2 names a VPD page
// instead.
bool StandardInquiry(const Cdb& cdb) {
  return cdb[0] == kInquiry && (cdb[1] & 0x01) == 0;
}

// Clamped to the reply's size: a short reply is blanked only as far as it reaches, and a `from`
// past its end changes nothing.
void Blank(std::span<std::uint8_t> reply, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < std::min(to, reply.size()); ++i) reply[i] = ' ';
}

// Copies at most `size` bytes from `from`, stopping at the end of `bytes`, then strips trailing
// blanks and NULs, e.g. "DRV     " gives "DRV".
std::string Trimmed(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t size) {
  std::string text;
  for (std::size_t i = from; i < from + size && i < bytes.size(); ++i) {
    text += static_cast<char>(bytes[i]);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// JSON text: quotes, backslashes and control characters escaped, bytes of 0x80 and above as the
// code points of the same value (a drive's texts are bytes, not UTF-8).
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Hex bytes; a CDB and sense with a blank between bytes, data (often whole images) without.
std::string Hex(std::span<const std::uint8_t> bytes, bool blanks = true) {
  // High nibble first, uppercase: {0x12, 0x0A} gives "12 0A" with blanks and "120A" without; three
  // characters per byte covers the blank form.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && blanks) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// Any code other than the three known ones is written as a bare number, so an odd direction still
// shows in the file.
std::string DirectionName(std::uint8_t direction) {
  switch (direction) {
    case kDataOut:
      return "\"out\"";
    case kDataIn:
      return "\"in\"";
    case kDataNone:
      return "\"none\"";
    default:
      return std::to_string(direction);
  }
}

// Status and sense are written only for delivered commands, system error and time-out only for
// undelivered ones, because the outcome's other layer is meaningless then; bytesTransferred is
// always written.
void WriteCommand(std::ostream& out, const RecordedCommand& command) {
  const ScsiOutcome& outcome = command.outcome;
  out << "{\"cdb\": \"" << Hex(command.cdb) << "\", \"direction\": "
      << DirectionName(command.direction) << ", \"transferLength\": " << command.transferLength
      << ", \"timeout\": " << command.timeoutSeconds;
  if (!command.dataOut.empty()) out << ", \"dataOut\": \"" << Hex(command.dataOut, false) << "\"";
  if (!command.dataOutFiller.empty()) {
    out << ", \"dataOutFiller\": \"" << Hex(command.dataOutFiller, false) << "\"";
  }
  out << ",\n       \"delivered\": " << (outcome.delivered ? "true" : "false");
  if (outcome.delivered) {
    out << ", \"status\": " << static_cast<unsigned>(outcome.scsiStatus);
    // All-zero sense is left out; the reader then takes it as no sense.
    if (std::any_of(outcome.sense.begin(), outcome.sense.end(), [](std::uint8_t b) { return b != 0; })) {
      out << ", \"sense\": \"" << Hex(outcome.sense) << "\"";
    }
  } else {
    out << ", \"systemError\": " << outcome.systemError;
    if (outcome.timedOut) out << ", \"timedOut\": true";
  }
  out << ", \"bytesTransferred\": " << outcome.bytesTransferred;
  // A dropped reply writes only the flag, never the bytes, so disc content never reaches the file.
  if (command.dataInDropped) {
    out << ", \"dataInDropped\": true";
  } else if (!command.dataIn.empty()) {
    out << ", \"dataIn\": \"" << Hex(command.dataIn, false) << "\"";
  }
  out << ", \"microseconds\": " << command.microseconds << "}";
}

void WriteDrive(std::ostream& out, const RecordedDrive& drive) {
  out << "    {\"root\": " << Quote(drive.root);
  // The address appears only if it was ever queried; only a found address carries adapter, path,
  // target and lun.
  if (drive.address) {
    switch (drive.address->outcome) {
      case AddressQuery::kFound: {
        const ScsiAddress& a = drive.address->address;
        out << ", \"address\": {\"adapter\": " << a.adapter << ", \"path\": " << a.path
            << ", \"target\": " << a.target << ", \"lun\": " << a.lun << "}";
        break;
      }
      case AddressQuery::kUnknown:
        out << ", \"address\": \"unknown\"";
        break;
      case AddressQuery::kNoDrive:
        out << ", \"address\": \"none\"";
        break;
    }
  }
  if (drive.busType) out << ", \"busType\": " << *drive.busType;
  if (drive.storageQueryFails) out << ", \"storageQueryFails\": true";
  if (!drive.vendor.empty()) out << ",\n     \"vendor\": " << Quote(drive.vendor);
  if (!drive.product.empty()) out << ", \"product\": " << Quote(drive.product);
  if (!drive.revision.empty()) out << ", \"revision\": " << Quote(drive.revision);
  out << ",\n     \"replay\": [";
  for (std::size_t i = 0; i < drive.commands.size(); ++i) {
    out << (i == 0 ? "\n      " : ",\n      ");
    WriteCommand(out, drive.commands[i]);
  }
  out << "\n     ]}";
}

}  // namespace

// Byte 0, the opcode, alone decides.
bool ReadsDiscContent(const Cdb& cdb) {
  switch (cdb[0]) {
    case 0x08:  // READ(6)
    case 0x28:  // READ(10)
    case 0xA8:  // READ(12)
    case 0xBE:  // READ CD
    case 0xB9:  // READ CD MSF
      return true;
    default:
      return false;
  }
}

bool BlankSerialNumbers(const Cdb& cdb, std::span<std::uint8_t> reply) {
  if (StandardInquiry(cdb)) {
    Blank(reply, kVendorSpecificAt, kVendorSpecificEnd);
    return true;
  }
  // Reached by an INQUIRY only with EVPD set, since standard INQUIRY returned above; the whole
  // page after its 4-byte header is blanked.
  if (cdb[0] == kInquiry && cdb[2] == kSerialNumberPage) {
    Blank(reply, kVpdHeaderBytes, reply.size());
    return true;
  }
  // From here every GET CONFIGURATION counts as handled, whether or not a serial number feature is
  // found.
  if (cdb[0] != kGetConfiguration) return false;
  // Descriptors are walked by the reply's size, not by the header's length field. Each spans 4
  // bytes plus its additional length (byte 3): one at 8 with length 8 holds data 12 to 19 and the
  // next starts at 20. Each step advances at least 4, so the loop ends; data running past the
  // reply is blanked only to its end.
  std::size_t at = kConfigurationHeaderBytes;
  while (at + kFeatureHeaderBytes <= reply.size()) {
    const unsigned code = static_cast<unsigned>(reply[at] << 8 | reply[at + 1]);
    const std::size_t end = at + kFeatureHeaderBytes + reply[at + 3];
    if (code == kSerialNumberFeature) Blank(reply, at + kFeatureHeaderBytes, end);
    at = end;
  }
  return true;
}

// An open drive whose commands are recorded under its drive's index.
class RecordingPassThrough::Device final : public ScsiDevice {
 public:
  // Keeps a reference to `owner` and an index into its drives, so the recorder must outlive every
  // device it hands out.
  Device(RecordingPassThrough& owner, std::size_t drive, std::unique_ptr<ScsiDevice> inner)
      : owner_(owner), drive_(drive), inner_(std::move(inner)) {}

  ScsiOutcome Execute(const ScsiRequest& request) override {
    RecordedCommand command;
    command.cdb = request.cdb;
    command.direction = request.direction;
    command.transferLength = request.transferLength;
    command.timeoutSeconds = request.timeoutSeconds;
    // Only the bytes the transfer can move are recorded: a 2048-byte buffer with transferLength 18
    // records 18.
    const std::size_t moved = std::min<std::size_t>(request.buffer.size(), request.transferLength);
    if (request.direction == kDataOut) {
      command.dataOut.assign(request.buffer.begin(), request.buffer.begin() + static_cast<std::ptrdiff_t>(moved));
      // The filler mask is cut to the moved bytes, kept only if any byte is marked, and
      // zero-padded to `moved` so it lines up with dataOut; a 4-byte mask over 8 moved bytes gives
      // 4 copied bytes and 4 zeros.
      const std::span<const std::uint8_t> filler = request.dataOutFiller.first(
          std::min(request.dataOutFiller.size(), moved));
      if (std::any_of(filler.begin(), filler.end(), [](std::uint8_t b) { return b != 0; })) {
        command.dataOutFiller.assign(filler.begin(), filler.end());
        command.dataOutFiller.resize(moved, 0);
      }
    }
    // Only the inner Execute is timed; the nanosecond difference is truncated to microseconds.
    const std::int64_t start = owner_.clock_.FallbackNanoseconds();
    const ScsiOutcome outcome = inner_->Execute(request);
    command.microseconds = (owner_.clock_.FallbackNanoseconds() - start) / 1000;
    command.outcome = outcome;
    if (request.direction == kDataIn && outcome.delivered) {
      // Only bytes both within the transfer and reported by the device are kept; undelivered or
      // non-data-in commands keep none.
      const std::size_t arrived = std::min<std::size_t>(moved, outcome.bytesTransferred);
      if (!owner_.keepEverything_ && ReadsDiscContent(request.cdb)) {
        // The flag is set only when at least one byte arrived, so a replay answers zeros only
        // where data really came back.
        command.dataInDropped = arrived > 0;
      } else {
        command.dataIn.assign(request.buffer.begin(),
                              request.buffer.begin() + static_cast<std::ptrdiff_t>(arrived));
      }
    }
    // The inner command ran without the lock, so drives on other threads are not held up; only the
    // append is serialised.
    owner_.Add(drive_, std::move(command));
    return outcome;
  }

 private:
  RecordingPassThrough& owner_;
  std::size_t drive_;
  std::unique_ptr<ScsiDevice> inner_;
};

// `inner` and `clock` are referenced, not owned, and must outlive the recorder.
RecordingPassThrough::RecordingPassThrough(ScsiPassThrough& inner, Clock& clock,
                                           bool keepEverything)
    : inner_(inner), clock_(clock), keepEverything_(keepEverything) {}

RecordingPassThrough::~RecordingPassThrough() = default;

// Linear search by root. Drives are only ever appended, never removed, so an index handed to a
// Device stays valid even when the vector reallocates.
std::size_t RecordingPassThrough::DriveIndex(const std::string& key) {
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    if (drives_[i].root == key) return i;
  }
  drives_.emplace_back().root = key;
  return drives_.size() - 1;
}

void RecordingPassThrough::Add(std::size_t drive, RecordedCommand command) {
  std::lock_guard lock(mutex_);
  RecordedDrive& recorded = drives_[drive];
  // Identity comes from the first standard INQUIRY reply holding at least 36 bytes; if that vendor
  // trims to empty, a later reply may fill it. It is read before blanking.
  if (recorded.vendor.empty() && StandardInquiry(command.cdb) &&
      command.dataIn.size() >= kVendorSpecificAt) {
    recorded.vendor = Trimmed(command.dataIn, kVendorAt, kProductAt - kVendorAt);
    recorded.product = Trimmed(command.dataIn, kProductAt, kRevisionAt - kProductAt);
    recorded.revision = Trimmed(command.dataIn, kRevisionAt, kVendorSpecificAt - kRevisionAt);
  }
  // Blanks the recorded copy only; the caller's buffer was already returned untouched.
  if (!keepEverything_) BlankSerialNumbers(command.cdb, command.dataIn);
  recorded.commands.push_back(std::move(command));
}

std::optional<std::vector<std::string>> RecordingPassThrough::ListCdromRoots() {
  // Asked without the lock; the failure flag reflects the latest listing. Every listed root is
  // registered, so drives appear in listing order even if never opened.
  auto roots = inner_.ListCdromRoots();
  std::lock_guard lock(mutex_);
  listingFails_ = !roots.has_value();
  if (roots) {
    for (const std::string& root : *roots) static_cast<void>(DriveIndex(root));
  }
  return roots;
}

AddressResult RecordingPassThrough::QueryScsiAddress(const std::string& root) {
  const AddressResult result = inner_.QueryScsiAddress(root);
  std::lock_guard lock(mutex_);
  RecordedDrive& drive = drives_[DriveIndex(root)];
  // The first answer is kept; later queries do not overwrite it.
  if (!drive.address) drive.address = result;
  return result;
}

OpenResult RecordingPassThrough::OpenRoot(const std::string& root) {
  return Wrap(inner_.OpenRoot(root), root);
}

// A path that names no listed drive is kept as a drive of its own, listed under that path.
OpenResult RecordingPassThrough::OpenPath(const std::string& path) {
  return Wrap(inner_.OpenPath(path), path);
}

OpenResult RecordingPassThrough::Wrap(OpenResult opened, const std::string& key) {
  // A failed open is passed back unrecorded and adds no drive.
  if (opened.device == nullptr) return opened;
  std::lock_guard lock(mutex_);
  opened.device = std::make_unique<Device>(*this, DriveIndex(key), std::move(opened.device));
  return opened;
}

bool RecordingPassThrough::QueryStorageDescriptor(
    const std::string& root, std::span<std::uint8_t, kStorageDescriptorBytes> buffer) {
  const bool answered = inner_.QueryStorageDescriptor(root, buffer);
  std::lock_guard lock(mutex_);
  RecordedDrive& drive = drives_[DriveIndex(root)];
  // A failure is sticky once seen, and the bus type comes from the first answered query, so a
  // drive may carry both.
  if (!answered) {
    drive.storageQueryFails = true;
  } else if (!drive.busType) {
    // The bus type is the 4 bytes at kStorageBusTypeOffset in the descriptor.
    drive.busType = ReadLe(buffer, kStorageBusTypeOffset, 4);
  }
  return answered;
}

// Removing and rescanning pass straight through and leave no trace in the recording.
bool RecordingPassThrough::RemoveDrive(const std::string& root) {
  return inner_.RemoveDrive(root);
}

bool RecordingPassThrough::RescanDrives() {
  return inner_.RescanDrives();
}

std::vector<RecordedDrive> RecordingPassThrough::Drives() const {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock, so callers get a consistent snapshot while workers keep
  // recording.
  return drives_;
}

void RecordingPassThrough::WriteScenario(std::ostream& out, const std::string& name) const {
  // The lock is held for the whole write, so no command can be added halfway through the file.
  std::lock_guard lock(mutex_);
  out << "{\n  \"name\": " << Quote(name) << ",\n"
      << "  \"comment\": " << Quote("A recorded session: each drive answers the commands it was "
                                    "sent, in order, as it did then.")
      << ",\n";
  if (listingFails_) out << "  \"listingFails\": true,\n";
  out << "  \"drives\": [";
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n");
    WriteDrive(out, drives_[i]);
  }
  out << "\n  ]\n}\n";
}

bool RecordingPassThrough::SaveScenario(const std::string& path, const std::string& name) const {
  // Truncates any existing file; binary mode keeps "\n" untranslated.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  WriteScenario(file, name);
  // Flushing first lets the final stream state report write errors, not only the open.
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace zerdix::platform
