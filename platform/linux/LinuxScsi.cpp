// SPDX-License-Identifier: MIT
#include "platform/linux/LinuxScsi.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <system_error>

#include "platform/ByteOrder.h"
#include "platform/ScsiRequestBlocks.h"

namespace zerdix::platform {

namespace fs = std::filesystem;

namespace {

// Peripheral device type of a CD/DVD device: compared with sysfs "type" and written into byte 8 of
// the storage descriptor.
constexpr std::uint8_t kPeripheralCdrom = 5;

// The first line of a sysfs attribute without its line end; empty when it cannot be read.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  // getline has already dropped the '\n'; this strips a trailing '\r' or spaces, so "1 \r" reads
  // as "1".
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

// The whole attribute must be decimal digits: "512" gives 512, while "", "0x10" or "12 kB" give
// nullopt, as does a value past uint64.
std::optional<std::uint64_t> ReadNumber(const fs::path& path) {
  const std::string text = ReadAttribute(path);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The number after `prefix` in a name such as "sr12"; nullopt when the rest is not a number.
std::optional<std::uint32_t> NumberAfter(const std::string& name, std::string_view prefix) {
  // The prefix must match exactly and be followed by at least one character: "sr" and "sr0a" give
  // nullopt, and "usb1" gives 1. A number too large for uint32 also fails.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// The entries of `folder` named prefix<number>, in number order.
std::vector<std::string> NumberedEntries(const fs::path& folder, std::string_view prefix) {
  // Pairs sort by number first, so "sr2" comes before "sr10", which plain name order would
  // reverse.
  std::vector<std::pair<std::uint32_t, std::string>> found;
  std::error_code code;
  // An unreadable or missing folder ends the walk quietly and yields whatever was found, often
  // nothing.
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    if (const auto number = NumberAfter(name, prefix)) found.emplace_back(*number, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& entry : found) names.push_back(std::move(entry.second));
  return names;
}

// The lowest-numbered entry, or an empty string when there is none; callers test emptiness to mean
// "not present".
std::string FirstNumbered(const fs::path& folder, std::string_view prefix) {
  const auto names = NumberedEntries(folder, prefix);
  return names.empty() ? std::string() : names.front();
}

// The bus of a SCSI device, from where its sysfs node sits: below a USB device, below a libata
// port (SATA when the port's link reports a SATA speed), or elsewhere.
LinuxBus BusOf(const fs::path& sysRoot, const fs::path& deviceDir) {
  // canonical follows the class symlinks to the real device path; if that fails, the bus is taken
  // as SCSI.
  std::error_code code;
  const fs::path real = fs::canonical(deviceDir, code);
  if (code) return LinuxBus::kScsi;
  // Any "usbN" component anywhere in the path wins over an "ataN" component, so this pass runs
  // first over the whole path.
  for (const fs::path& part : real) {
    const std::string name = part.string();
    if (NumberAfter(name, "usb")) return LinuxBus::kUsb;
  }
  for (const fs::path& part : real) {
    const std::string name = part.string();
    // The first "ataN" component picks the link to read: "ata3" reads
    // class/ata_link/link3/sata_spd. An empty value or "<unknown>" means parallel ATA.
    if (const auto port = NumberAfter(name, "ata")) {
      const std::string speed =
          ReadAttribute(sysRoot / "class" / "ata_link" / ("link" + std::to_string(*port)) /
                        "sata_spd");
      const bool sata = !speed.empty() && speed != "<unknown>";
      return sata ? LinuxBus::kSata : LinuxBus::kAta;
    }
  }
  return LinuxBus::kScsi;
}

void FillScsiDevice(const fs::path& sysRoot, const fs::path& deviceDir, LinuxDrive& drive) {
  std::error_code code;
  const fs::path real = fs::canonical(deviceDir, code);
  if (!code) {
    // The real device folder is named "h:c:t:l", for example "2:0:0:0". A name that does not parse
    // leaves addressKnown false.
    if (const auto address = ParseScsiAddress(real.filename().string())) {
      drive.address = *address;
      drive.addressKnown = true;
    }
  }
  drive.bus = BusOf(sysRoot, deviceDir);
}

}  // namespace

const char* LinuxBusName(LinuxBus bus) {
  switch (bus) {
    case LinuxBus::kAta:
      return "ATA";
    case LinuxBus::kSata:
      return "SATA";
    case LinuxBus::kUsb:
      return "USB";
    case LinuxBus::kScsi:
      return "SCSI";
  }
  // Reached only for a value outside the enumerators; it falls back like kScsi.
  return "SCSI";
}

std::uint32_t StorageBusTypeOf(LinuxBus bus) {
  switch (bus) {
    case LinuxBus::kAta:
      return 2;
    case LinuxBus::kSata:
      return 11;
    case LinuxBus::kUsb:
      return 7;
    case LinuxBus::kScsi:
      return 1;
  }
  // Same fallback as LinuxBusName: an out-of-range value maps to SCSI.
  return 1;
}

std::optional<ScsiAddress> ParseScsiAddress(const std::string& text) {
  std::array<std::int16_t, 4> parts{};
  const char* at = text.data();
  const char* const last = text.data() + text.size();
  // Exactly one colon must sit between fields. "1:0:0" fails when the fourth field finds the end,
  // and "1:0:0:0:0" fails the trailing check below.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (at == last || *at != ':') return std::nullopt;
      ++at;
    }
    std::int16_t value = 0;
    const auto [end, error] = std::from_chars(at, last, value);
    // from_chars accepts no '+', rejects values that overflow int16 such as "40000", and a
    // negative field is refused here.
    if (error != std::errc() || end == at || value < 0) return std::nullopt;
    parts[i] = value;
    at = end;
  }
  if (at != last) return std::nullopt;
  return ScsiAddress{parts[0], parts[1], parts[2], parts[3]};
}

std::vector<LinuxDrive> FindLinuxDrives(const fs::path& sysRoot, const fs::path& devRoot) {
  std::vector<LinuxDrive> drives;
  const fs::path blockClass = sysRoot / "class" / "block";
  // sr devices come first, in number order, with root set to devRoot/srN, for example "/dev/sr0".
  for (const std::string& name : NumberedEntries(blockClass, "sr")) {
    const fs::path node = blockClass / name;
    LinuxDrive drive;
    drive.blockName = name;
    drive.root = (devRoot / name).string();
    FillScsiDevice(sysRoot, node / "device", drive);
    drive.genericName = FirstNumbered(node / "device" / "scsi_generic", "sg");
    // Anything but "0", including an unreadable attribute, counts as removable.
    drive.removable = ReadAttribute(node / "removable") != "0";
    // max_sectors_kb is converted to bytes and capped at uint32: 512 becomes 524288. An unreadable
    // value leaves 0, meaning no known limit.
    if (const auto kib = ReadNumber(node / "queue" / "max_sectors_kb")) {
      drive.maxTransferBytes = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(*kib * 1024, std::numeric_limits<std::uint32_t>::max()));
    }
    drives.push_back(std::move(drive));
  }

  // CD/DVD devices the sr driver has not claimed (not loaded, or bound elsewhere) are still
  // reachable through their generic node.
  const fs::path genericClass = sysRoot / "class" / "scsi_generic";
  for (const std::string& name : NumberedEntries(genericClass, "sg")) {
    const fs::path device = genericClass / name / "device";
    // An unreadable type gives nullopt, which is not 5, so that device is skipped.
    if (ReadNumber(device / "type") != kPeripheralCdrom) continue;
    // A generic node whose device has an sr child was already listed, or belongs to an sr node, so
    // it is left out.
    if (!FirstNumbered(device / "block", "sr").empty()) continue;
    const bool listed = std::any_of(drives.begin(), drives.end(),
                                    [&](const LinuxDrive& d) { return d.genericName == name; });
    if (listed) continue;
    // A drive known only through sg has an empty blockName, root devRoot/sgN, and no transfer
    // limit.
    LinuxDrive drive;
    drive.genericName = name;
    drive.root = (devRoot / name).string();
    FillScsiDevice(sysRoot, device, drive);
    drive.removable = ReadAttribute(device / "removable") != "0";
    drives.push_back(std::move(drive));
  }
  return drives;
}

// --- SG_IO -------------------------------------------------------------------------------------

std::optional<SgIoCommand> BuildSgIoCommand(const ScsiRequest& request,
                                            std::uint32_t maxTransferBytes, std::uint32_t& error) {
  // Cleared first, so a returned command always comes with error 0.
  error = 0;
  SgIoCommand command;
  command.cdb = request.cdb;
  // A time-out of 0 leaves the kernel's own (60 seconds); the product is kept from overflowing.
  constexpr std::uint32_t kMaxSeconds = std::numeric_limits<std::uint32_t>::max() / 1000;
  // kMaxSeconds is about 4294967 seconds; 5 seconds gives 5000 ms, and anything larger than the
  // cap is held at the cap.
  command.timeoutMs = std::min(request.timeoutSeconds, kMaxSeconds) * 1000;
  switch (request.direction) {
    case kDataNone:
      // A no-data command goes out with direction kNone and no buffer, whatever transferLength and
      // buffer say.
      return command;
    case kDataIn:
    case kDataOut:
      break;
    default:
      error = kErrorInvalidParameter;
      return std::nullopt;
  }
  // An in or out command of zero length is also sent without data, keeping the kNone default.
  if (request.transferLength == 0) return command;
  // For example, a 65536-byte read on a drive limited to 32768 bytes is refused here and never
  // reaches the kernel.
  if (request.buffer.size() < request.transferLength ||
      (maxTransferBytes != 0 && request.transferLength > maxTransferBytes)) {
    error = kErrorInvalidParameter;
    return std::nullopt;
  }
  command.direction =
      request.direction == kDataIn ? SgDirection::kFromDevice : SgDirection::kToDevice;
  // The pointer is borrowed from request.buffer, so the buffer must outlive the ioctl; Execute
  // sends the command within the same call.
  command.data = request.buffer.data();
  command.dataLength = request.transferLength;
  return command;
}

std::array<std::uint8_t, kSenseAreaBytes> FixedFormatSense(std::span<const std::uint8_t> sense,
                                                           std::size_t length) {
  // Zero-filled, so empty or too-short input returns all zeros.
  std::array<std::uint8_t, kSenseAreaBytes> fixed{};
  length = std::min(length, sense.size());
  if (length == 0) return fixed;
  // Bit 7 is masked off before comparing. Any code other than 72h/73h, such as 70h, is copied as
  // it stands, truncated to the array.
  const std::uint8_t responseCode = sense[0] & 0x7F;
  if (responseCode != 0x72 && responseCode != 0x73) {
    std::copy_n(sense.begin(), std::min(length, fixed.size()), fixed.begin());
    return fixed;
  }
  // Descriptor format needs bytes 0–3 (code, key, ASC, ASCQ) before anything can be rewritten.
  if (length < 4) return fixed;
  fixed = EncodeSense({static_cast<std::uint8_t>(sense[1] & 0x0F), sense[2], sense[3]},
                      responseCode == 0x72 ? kSenseCurrent : kSenseDeferred);
  // The descriptors that have a place in the fixed format.
  const std::size_t end = length < 8 ? 0 : std::min<std::size_t>(length, 8 + sense[7]);
  // Descriptors start at byte 8, and byte 7 gives their total length. With length 20, a byte 7 of
  // 30 still stops the walk at 20.
  std::size_t at = 8;
  while (at + 2 <= end) {
    const std::uint8_t type = sense[at];
    // Each descriptor is a type byte, a length byte, then that many bytes; one that would run past
    // end stops the walk.
    const std::size_t size = 2 + std::size_t{sense[at + 1]};
    if (at + size > end) break;
    const auto body = sense.subspan(at, size);
    // The 8-byte field at `from` must be present and its upper four bytes zero, so the value fits
    // the fixed format's four-byte field.
    const auto fitsIn32 = [&](std::size_t from) {
      return size >= from + 8 && body[from] == 0 && body[from + 1] == 0 && body[from + 2] == 0 &&
             body[from + 3] == 0;
    };
    switch (type) {
      case 0x00:  // information
        if (fitsIn32(4)) {
          // The low four bytes of the information value land in fixed bytes 3–6. The descriptor's
          // VALID bit, bit 7 of its byte 2, sets bit 7 of byte 0, and only when the value fit.
          std::copy_n(body.begin() + 8, 4, fixed.begin() + 3);
          if (body[2] & 0x80) fixed[0] |= 0x80;
        }
        break;
      case 0x01:  // command-specific information
        if (fitsIn32(4)) std::copy_n(body.begin() + 8, 4, fixed.begin() + 8);
        break;
      case 0x02:  // sense-key specific
        if (size >= 7) std::copy_n(body.begin() + 4, 3, fixed.begin() + 15);
        break;
      case 0x04:  // stream commands: filemark, end of medium, incorrect length
        // Bits 7–5 of the descriptor's byte 3 are ORed into fixed byte 2, above the sense key in
        // its low nibble.
        if (size >= 4) fixed[2] |= body[3] & 0xE0;
        break;
      case 0x05:  // block commands: incorrect length
        if (size >= 4) fixed[2] |= body[3] & 0x20;
        break;
      default:
        break;
    }
    // Advances by the full descriptor size, so unknown types are skipped, not misread.
    at += size;
  }
  return fixed;
}

std::uint32_t SystemErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EBUSY:
      return kErrorBusy;
    case EINVAL:
      return kErrorInvalidParameter;
    case ETIMEDOUT:
      return kErrorSemTimeout;
    case ENXIO:
    case ENODEV:
      return kErrorDeviceNotConnected;
    // Any errno not listed, EIO among them, becomes a general device I/O error.
    default:
      return kErrorIoDevice;
  }
}

// Layers are checked in order: the ioctl itself, time-out, host status, driver status, and only
// then the device's status and sense. Only the last layer marks the outcome delivered.
ScsiOutcome MapSgIoReply(const SgIoReply& reply, std::uint32_t requested) {
  ScsiOutcome outcome;
  if (reply.ioctlErrno != 0) {
    outcome.systemError = SystemErrorOfErrno(reply.ioctlErrno);
    // Only ETIMEDOUT marks a time-out; other errnos just carry their mapped system error.
    outcome.timedOut = reply.ioctlErrno == ETIMEDOUT;
    return outcome;
  }
  // Only the low nibble is looked at. kDriverSense means sense was collected, not that the command
  // failed.
  const std::uint16_t driver = reply.driverStatus & kDriverMask;
  if (reply.hostStatus == kDidTimeOut || driver == kDriverTimeout) {
    outcome.systemError = kErrorSemTimeout;
    outcome.timedOut = true;
    return outcome;
  }
  if (reply.hostStatus != kDidOk) {
    // The command did not complete on the bus: the status byte and any sense are not the
    // device's answer.
    switch (reply.hostStatus) {
      case kDidNoConnect:
      case kDidBadTarget:
        outcome.systemError = kErrorDeviceNotConnected;
        break;
      case kDidBusBusy:
        outcome.systemError = kErrorBusy;
        break;
      default:
        outcome.systemError = kErrorIoDevice;
        break;
    }
    return outcome;
  }
  // Any other driver code is a plain I/O error, and delivered stays false.
  if (driver != 0 && driver != kDriverSense) {
    outcome.systemError = kErrorIoDevice;
    return outcome;
  }
  outcome.delivered = true;
  // Bit 0 of the status byte is cleared before it is reported.
  outcome.scsiStatus = reply.status & 0xFE;
  if (reply.senseLength > 0) {
    outcome.sense = FixedFormatSense(reply.sense, reply.senseLength);
  }
  // resid is clamped to [0, requested]: 2048 requested with resid 512 gives 1536 transferred, a
  // negative resid gives 2048, and 5000 gives 0.
  const std::int64_t resid = std::clamp<std::int64_t>(reply.resid, 0, requested);
  outcome.bytesTransferred = static_cast<std::uint32_t>(requested - resid);
  return outcome;
}

// --- The seam ----------------------------------------------------------------------------------

namespace {

// Owns one open descriptor and closes it on destruction. Copying is deleted so the descriptor is
// closed exactly once.
class LinuxScsiDevice final : public ScsiDevice {
 public:
  LinuxScsiDevice(const LinuxIo& io, int fd, std::uint32_t maxTransferBytes)
      : io_(io), fd_(fd), maxTransferBytes_(maxTransferBytes) {}
  ~LinuxScsiDevice() override { io_.close(fd_); }
  LinuxScsiDevice(const LinuxScsiDevice&) = delete;
  LinuxScsiDevice& operator=(const LinuxScsiDevice&) = delete;

  ScsiOutcome Execute(const ScsiRequest& request) override {
    std::uint32_t error = 0;
    const auto command = BuildSgIoCommand(request, maxTransferBytes_, error);
    if (!command) {
      ScsiOutcome refused;
      refused.systemError = error;
      return refused;
    }
    // The count passed is dataLength, which is 0 for no-data commands, so those report 0 bytes
    // transferred.
    return MapSgIoReply(io_.sgIo(fd_, *command), command->dataLength);
  }

 private:
  LinuxIo io_;
  int fd_;
  std::uint32_t maxTransferBytes_;
};

}  // namespace

LinuxPassThrough::LinuxPassThrough(fs::path sysRoot, fs::path devRoot, LinuxIo io,
                                   LinuxDeviceIo deviceIo)
    : sysRoot_(std::move(sysRoot)),
      devRoot_(std::move(devRoot)),
      io_(std::move(io)),
      deviceIo_(std::move(deviceIo)) {}

// Needs deviceIo_.write. The drive is looked up fresh, and its address is recorded only after
// removal succeeded, so RescanDrives rescans just those hosts.
bool LinuxPassThrough::RemoveDrive(const std::string& root) {
  if (!deviceIo_.write) return false;
  const std::optional<LinuxDrive> drive = FindDrive(root);
  if (!drive || !drive->addressKnown) return false;
  const ScsiAddress& a = drive->address;
  const std::string address = std::to_string(a.adapter) + ":" + std::to_string(a.path) + ":" +
                              std::to_string(a.target) + ":" + std::to_string(a.lun);
  if (!RemoveScsiDevice(sysRoot_, address, deviceIo_)) return false;
  removed_.push_back(address);
  return true;
}

bool LinuxPassThrough::RescanDrives() {
  if (!deviceIo_.write) return false;
  bool ok = true;
  // The rescan runs before `&& ok`, so every recorded address is tried even after a failure.
  for (const std::string& address : removed_) ok = RescanScsiHost(sysRoot_, address, deviceIo_) && ok;
  removed_.clear();
  // The cached listing is dropped, so the next Drives() lists again.
  drives_.reset();
  return ok;
}

const std::vector<LinuxDrive>& LinuxPassThrough::Drives() {
  // Lists lazily on first use; later calls return the same vector until ListCdromRoots replaces
  // it.
  if (!drives_) drives_ = FindLinuxDrives(sysRoot_, devRoot_);
  return *drives_;
}

std::optional<LinuxDrive> LinuxPassThrough::FindDrive(const std::string& root) {
  // A fresh look of its own: the listing Drives() handed out stays as it was.
  for (LinuxDrive& drive : FindLinuxDrives(sysRoot_, devRoot_)) {
    if (drive.root == root) return std::move(drive);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> LinuxPassThrough::ListCdromRoots() {
  std::error_code code;
  // With no sysfs block class, nullopt tells the caller that listing failed, which differs from an
  // empty list of drives.
  if (!fs::is_directory(sysRoot_ / "class" / "block", code)) return std::nullopt;
  drives_ = FindLinuxDrives(sysRoot_, devRoot_);
  std::vector<std::string> roots;
  for (const LinuxDrive& drive : *drives_) roots.push_back(drive.root);
  return roots;
}

AddressResult LinuxPassThrough::QueryScsiAddress(const std::string& root) {
  AddressResult result;
  const auto drive = FindDrive(root);
  if (!drive) {
    // A drive that is gone reports file-not-found, while an unparsed address reports kUnknown with
    // no system error.
    result.outcome = AddressQuery::kNoDrive;
    result.systemError = kErrorFileNotFound;
    return result;
  }
  if (!drive->addressKnown) {
    result.outcome = AddressQuery::kUnknown;
    return result;
  }
  result.outcome = AddressQuery::kFound;
  result.address = drive->address;
  return result;
}

OpenResult LinuxPassThrough::OpenRoot(const std::string& root) {
  const auto drive = FindDrive(root);
  if (!drive) return {nullptr, kErrorFileNotFound};
  int error = 0;
  const int fd = io_.open(drive->root, error);
  if (fd < 0) return {nullptr, SystemErrorOfErrno(error)};
  // The transfer limit comes from the same fresh lookup as the node that was opened.
  return {std::make_unique<LinuxScsiDevice>(io_, fd, drive->maxTransferBytes), 0};
}

OpenResult LinuxPassThrough::OpenPath(const std::string& path) {
  int error = 0;
  const int fd = io_.open(path, error);
  if (fd < 0) return {nullptr, SystemErrorOfErrno(error)};
  std::uint32_t limit = 0;
  // Any path may be opened. The limit comes from the cached listing only when the path is a listed
  // root; otherwise it stays 0, meaning no limit.
  for (const LinuxDrive& drive : Drives()) {
    if (drive.root == path) limit = drive.maxTransferBytes;
  }
  return {std::make_unique<LinuxScsiDevice>(io_, fd, limit), 0};
}

bool LinuxPassThrough::QueryStorageDescriptor(
    const std::string& root, std::span<std::uint8_t, kStorageDescriptorBytes> buffer) {
  const auto drive = FindDrive(root);
  if (!drive) return false;
  // Zeroing first leaves every field not written below at 0.
  std::fill(buffer.begin(), buffer.end(), 0);
  // The storage device descriptor: version and size, device type 5 (CD/DVD), removable media
  // and the bus type.
  WriteLe(buffer, 0, 4, kStorageDescriptorBytes);
  WriteLe(buffer, 4, 4, kStorageDescriptorBytes);
  buffer[8] = kPeripheralCdrom;
  buffer[10] = drive->removable ? 1 : 0;
  WriteLe(buffer, kStorageBusTypeOffset, 4, StorageBusTypeOf(drive->bus));
  return true;
}

}  // namespace zerdix::platform
