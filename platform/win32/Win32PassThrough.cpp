// SPDX-License-Identifier: MIT
// SCSI pass-through on Windows: the CD/DVD drive letters, their SCSI addresses and storage
// descriptors, and packet commands through IOCTL_SCSI_PASS_THROUGH_DIRECT. A 32-bit program sends
// the 80-byte request block of ScsiRequestBlocks as it is; a 64-bit program sends the system's own
// structure, whose data pointer is 8 bytes wide, with the same fields.
#include <windows.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/ScsiRequestBlocks.h"
#include "platform/win32/Win32Platform.h"

namespace zerdix::platform::win32 {

namespace {

// The 8-byte address the address query fills in.
struct AddressBlock {
  // Set to the block size before the query. AddressOf treats a zero left here after a successful
  // call as no drive.
  ULONG length;
  UCHAR portNumber;
  UCHAR pathId;
  UCHAR targetId;
  UCHAR lun;
};
// Pins the layout the query fills in: a 4-byte length followed by four single-byte fields, with no
// padding.
static_assert(sizeof(AddressBlock) == 8);

class Handle {
 public:
  // INVALID_HANDLE_VALUE marks a failed open; the destructor never passes it to CloseHandle.
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// "\\.\D:" for the root "D:\"; empty when the root is not a drive letter.
std::string DevicePathOfRoot(const std::string& root) {
  // Only the first two characters are used: a letter followed by a colon. For example, "E:\" gives
  // "\\.\E:", while "1:\" or "E" give an empty string.
  if (root.size() < 2 || root[1] != ':' || std::isalpha(static_cast<unsigned char>(root[0])) == 0) {
    return {};
  }
  return std::string("\\\\.\\") + root.substr(0, 2);
}

// Asks for read and write access to an existing device, with the caller's share mode and
// attributes. Returns INVALID_HANDLE_VALUE on failure for the caller to check.
HANDLE OpenDevice(const std::string& path, DWORD share, DWORD attributes) {
  return ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                       attributes, nullptr);
}

class Win32Device final : public ScsiDevice {
 public:
  // Owns the open handle. The address supplies the path id and target id of every request.
  Win32Device(HANDLE handle, ScsiAddress address) : handle_(handle), address_(address) {}

  // Validates the request, fills the build's pass-through block, and sends it in place. Status,
  // transferred length and sense are then read back from the same block. `delivered` is set only
  // when DeviceIoControl succeeds; on failure, status and sense keep their defaults.
  ScsiOutcome Execute(const ScsiRequest& request) override {
    ScsiOutcome outcome;
    // A buffer shorter than the length announced would let the driver write past it.
    if (!handle_.valid() || request.direction > kDataNone ||
        (!request.buffer.empty() && request.buffer.size() < request.transferLength)) {
      // A bad handle is reported before a bad parameter.
      outcome.systemError = handle_.valid() ? kErrorInvalidParameter : kErrorInvalidHandle;
      return outcome;
    }
    void* data = request.buffer.empty() ? nullptr : request.buffer.data();
    // A negative adapter or target, as an unknown address may carry, is sent as 0. For example,
    // adapter -1 becomes path id 0.
    const auto pathId = static_cast<std::uint8_t>(address_.adapter < 0 ? 0 : address_.adapter);
    const auto targetId = static_cast<std::uint8_t>(address_.target < 0 ? 0 : address_.target);
    DWORD returned = 0;
#if defined(_WIN64)
    // The sense area follows the system structure after a ULONG filler. Its position is taken with
    // offsetof, so any padding the compiler adds is counted.
    struct Block {
      SCSI_PASS_THROUGH_DIRECT direct;
      ULONG filler;
      UCHAR sense[kSenseAreaBytes];
    } block{};
    block.direct.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    block.direct.PathId = pathId;
    block.direct.TargetId = targetId;
    block.direct.Lun = 0;
    block.direct.CdbLength = static_cast<UCHAR>(request.cdb.size());
    // The driver is allowed kSenseRequestBytes of sense, while all kSenseAreaBytes of the area are
    // copied out afterwards.
    block.direct.SenseInfoLength = kSenseRequestBytes;
    block.direct.DataIn = request.direction;
    block.direct.DataTransferLength = request.transferLength;
    block.direct.TimeOutValue = request.timeoutSeconds;
    block.direct.DataBuffer = data;
    block.direct.SenseInfoOffset = offsetof(Block, sense);
    std::memcpy(block.direct.Cdb, request.cdb.data(), request.cdb.size());
    // The same block serves as input and output, so the driver returns status, moved length and
    // sense inside it.
    const BOOL done = ::DeviceIoControl(handle_.get(), kIoctlScsiPassThroughDirect, &block,
                                        sizeof(block), &block, sizeof(block), &returned, nullptr);
    const DWORD error = done ? 0 : ::GetLastError();
    const UCHAR status = block.direct.ScsiStatus;
    // After the call this field holds the bytes actually moved, not the length that was asked for.
    const ULONG moved = block.direct.DataTransferLength;
    const UCHAR* sense = block.sense;
#else
    PassThroughFields fields;
    fields.pathId = pathId;
    fields.targetId = targetId;
    fields.direction = request.direction;
    fields.transferLength = request.transferLength;
    fields.timeoutSeconds = request.timeoutSeconds;
    // In the 32-bit build a pointer is 4 bytes, so this cast keeps the whole address.
    fields.bufferAddress = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
    fields.cdb = request.cdb;
    PassThroughBlock block = BuildPassThroughBlock(fields);
    const BOOL done =
        ::DeviceIoControl(handle_.get(), kIoctlScsiPassThroughDirect, block.data(), block.size(),
                          block.data(), block.size(), &returned, nullptr);
    const DWORD error = done ? 0 : ::GetLastError();
    // Byte 2 of the block is read as the SCSI status, and bytes 12 to 15 as the moved length.
    // memcpy reads the length at an offset that a direct ULONG read might not align to.
    const UCHAR status = block[2];
    ULONG moved = 0;
    std::memcpy(&moved, block.data() + 12, sizeof(moved));
    const UCHAR* sense = block.data() + kPassThroughSenseOffset;
#endif
    if (!done) {
      outcome.systemError = error;
      // kErrorSemTimeout is kept apart as a command timeout, so callers can tell it from other
      // system errors.
      outcome.timedOut = error == kErrorSemTimeout;
      return outcome;
    }
    outcome.delivered = true;
    outcome.scsiStatus = status;
    std::copy_n(sense, kSenseAreaBytes, outcome.sense.begin());
    // Clamped so that a driver reporting more than was asked cannot send callers past the buffer.
    // For example, moved 4096 with transferLength 2048 gives 2048.
    outcome.bytesTransferred = std::min<std::uint32_t>(moved, request.transferLength);
    return outcome;
  }

 private:
  Handle handle_;
  ScsiAddress address_;
};

// The address query on an open handle: found, or unknown when the control call fails.
AddressResult AddressOf(HANDLE handle) {
  AddressResult result;
  AddressBlock block{};
  block.length = sizeof(block);
  DWORD returned = 0;
  // A failed control call gives kUnknown, with no system error recorded in the result.
  if (::DeviceIoControl(handle, kIoctlScsiGetAddress, &block, sizeof(block), &block, sizeof(block),
                        &returned, nullptr) == 0) {
    result.outcome = AddressQuery::kUnknown;
    return result;
  }
  // The call succeeded but filled in no length, so no drive is reported behind the handle.
  if (block.length == 0) {
    result.outcome = AddressQuery::kNoDrive;
    return result;
  }
  result.outcome = AddressQuery::kFound;
  result.address = {block.portNumber, block.pathId, block.targetId, block.lun};
  return result;
}

class Win32PassThrough final : public ScsiPassThrough {
 public:
  std::optional<std::vector<std::string>> ListCdromRoots() override {
    // With a size of 0 the call returns the buffer size the list needs, including its final zero.
    const DWORD needed = ::GetLogicalDriveStringsA(0, nullptr);
    if (needed == 0) return std::nullopt;
    // One extra zero past the needed size keeps the list ending in two zeros.
    std::vector<char> text(needed + 1, '\0');
    const DWORD written = ::GetLogicalDriveStringsA(needed, text.data());
    // A result above `needed` means drives appeared between the two calls. The listing then fails
    // instead of retrying.
    if (written == 0 || written > needed) return std::nullopt;
    std::vector<std::string> roots;
    // The list holds zero-terminated roots and ends at an empty one. For example, "C:\", "D:\" and
    // then the final zero; only the roots GetDriveTypeA reports as CD-ROM are kept.
    for (const char* root = text.data(); *root != '\0'; root += std::strlen(root) + 1) {
      if (::GetDriveTypeA(root) == DRIVE_CDROM) roots.emplace_back(root);
    }
    return roots;
  }

  AddressResult QueryScsiAddress(const std::string& root) override {
    const std::string path = DevicePathOfRoot(root);
    if (path.empty()) return {AddressQuery::kNoDrive, {}, kErrorInvalidParameter};
    // Opened with read and write sharing only for this query, and closed on return.
    const Handle handle(OpenDevice(path, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
    // A failed open counts as no drive, with the system error kept for the message.
    if (!handle.valid()) return {AddressQuery::kNoDrive, {}, ::GetLastError()};
    return AddressOf(handle.get());
  }

  OpenResult OpenRoot(const std::string& root) override {
    const std::string path = DevicePathOfRoot(root);
    if (path.empty()) return {nullptr, kErrorInvalidParameter};
    return OpenPath(path);
  }

  OpenResult OpenPath(const std::string& path) override {
    if (path.empty()) return {nullptr, kErrorInvalidParameter};
    HANDLE handle = OpenDevice(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return {nullptr, ::GetLastError()};
    // The request block names the drive's adapter and target.
    const AddressResult address = AddressOf(handle);
    return {std::make_unique<Win32Device>(handle, address.address), 0};
  }

  bool QueryStorageDescriptor(const std::string& root,
                              std::span<std::uint8_t, kStorageDescriptorBytes> buffer) override {
    const std::string path = DevicePathOfRoot(root);
    if (path.empty()) return false;
    const Handle handle(OpenDevice(path, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
    if (!handle.valid()) return false;
    DWORD returned = 0;
    // The buffer carries the query in and the descriptor out. Only success is returned, not the
    // number of bytes written.
    return ::DeviceIoControl(handle.get(), kIoctlStorageQueryProperty, buffer.data(),
                             static_cast<DWORD>(buffer.size()), buffer.data(),
                             static_cast<DWORD>(buffer.size()), &returned, nullptr) != 0;
  }
};

}  // namespace

std::unique_ptr<ScsiPassThrough> MakePassThrough() { return std::make_unique<Win32PassThrough>(); }

// The outcome stays kLibraryMissing when the load fails. The support information is asked only
// when both entry points exist, and the library is unloaded before returning.
AspiProbeResult ProbeAspi() {
  AspiProbeResult result;
  HMODULE library = ::LoadLibraryA("WNASPI32.DLL");
  if (library == nullptr) return result;
  using SupportInfo = DWORD(__cdecl*)();
  const auto supportInfo =
      reinterpret_cast<SupportInfo>(reinterpret_cast<void*>(::GetProcAddress(library, "GetASPI32SupportInfo")));
  const FARPROC sendCommand = ::GetProcAddress(library, "SendASPI32Command");
  if (supportInfo == nullptr) {
    result.outcome = AspiProbe::kSupportInfoMissing;
  } else if (sendCommand == nullptr) {
    result.outcome = AspiProbe::kSendCommandMissing;
  } else {
    // The status is taken from bits 8 to 15, and only 1 counts as ready. For example, 0x105 gives
    // status 1 and kAvailable, while 0x205 gives 2 and kNotReady.
    result.supportStatus = static_cast<std::uint8_t>((supportInfo() >> 8) & 0xFF);
    result.outcome = result.supportStatus == 1 ? AspiProbe::kAvailable : AspiProbe::kNotReady;
  }
  ::FreeLibrary(library);
  return result;
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text itself, so it must be released
// with LocalFree.
std::string SystemErrorText(std::uint32_t error) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  // Strips trailing line ends, spaces and full stops, so "Access is denied.\r\n" becomes "Access
  // is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  // When the system has no text for the code, a number is returned instead; for example, code
  // 12345 gives "error 12345".
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace zerdix::platform::win32
