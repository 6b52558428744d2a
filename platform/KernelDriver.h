// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zerdix::platform {

// One open kernel-driver device. Requests are buffered I/O control requests: the driver reads
// `in`, writes at most `out.size()` bytes into `out`, and reports how many it wrote. `transfer` is
// the caller's buffer that a request names by address (the sector read fills 256 bytes there);
// empty for every other request.
class KernelDriverHandle {
 public:
  virtual ~KernelDriverHandle() = default;
  // True when the system completed the request; false with `systemError` set otherwise.
  [[nodiscard]] virtual bool Request(std::uint32_t code, std::span<const std::uint8_t> in,
                                     std::span<std::uint8_t> out, std::span<std::uint8_t> transfer,
                                     std::uint32_t& bytesReturned, std::uint32_t& systemError) = 0;
};

// The request bytes as the driver receives them: `in`, and when the request names a transfer
// buffer, that buffer's address in `pointerBytes` little-endian bytes at offset 136 (the
// request's last field). With 4-byte pointers the sector read is 140 bytes, with 8-byte pointers
// 144: a 32-bit driver expects the first, and only a 32-bit program sends it.
inline constexpr std::size_t kTransferAddressOffset = 136;
[[nodiscard]] std::vector<std::uint8_t> DriverRequestBytes(std::span<const std::uint8_t> in,
                                                           std::optional<std::uint64_t> transfer,
                                                           std::size_t pointerBytes);

// How a kernel-driver device is opened: NT drivers for reading and writing, the 9x VxD with no
// access at all.
enum class DriverAccess : std::uint8_t { kReadWrite, kNone };

struct KernelDriverOpenResult {
  std::unique_ptr<KernelDriverHandle> handle;  // null when the open failed
  std::uint32_t systemError = 0;
};

// The seam that opens kernel-driver devices by name ("\\.\Name").
class KernelDriverChannel {
 public:
  virtual ~KernelDriverChannel() = default;
  [[nodiscard]] virtual KernelDriverOpenResult Open(const std::string& deviceName,
                                                    DriverAccess access) = 0;
};

// A driver device that may be closed: every request on a closed device is skipped and yields 0,
// so callers never test for the handle themselves.
class KernelDriverDevice {
 public:
  KernelDriverDevice() = default;
  explicit KernelDriverDevice(std::unique_ptr<KernelDriverHandle> handle)
      : handle_(std::move(handle)) {}

  [[nodiscard]] bool IsOpen() const { return handle_ != nullptr; }
  void Close() { handle_.reset(); }

  // 1 when the driver completed the request, 0 when it failed or the device is closed (then
  // `out` is left as the caller prepared it).
  int Request(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
              std::span<std::uint8_t> transfer = {});
  [[nodiscard]] std::uint32_t LastError() const { return lastError_; }

 private:
  std::unique_ptr<KernelDriverHandle> handle_;
  std::uint32_t lastError_ = 0;
};

// The requests of the flash chip driver, each with its NT-family and 9x code. The NT codes are
// device type 0x9500, function 0x900 upward, method buffered, any access.
enum class MtkRequest : std::uint8_t {
  kPortRead,
  kPortWrite,
  kPciRead,
  kPciWrite,
  kStopCdrom,
  kChangeDevice,
  kDeviceInfo,
  kReadFlashMem,
  kReadOneSectorFlashMem,
  kWriteFlashMem,
  kWriteFlashMemNonBlock,
  kIdentifyFlashMem,
  kEraseFlashMem,
  kEnterFlash,
  kAtaSoftReset,
  kAtapiIdentify,
  kSetTransferMode,
};

// The code of `request` for the system family, or nullopt when that family has no such request.
[[nodiscard]] std::optional<std::uint32_t> MtkRequestCode(MtkRequest request, bool ntFamily);
// The request a code stands for in that family (the emulated driver's dispatch).
[[nodiscard]] std::optional<MtkRequest> MtkRequestFromCode(std::uint32_t code, bool ntFamily);
[[nodiscard]] const char* MtkRequestName(MtkRequest request);

}  // namespace zerdix::platform
