// SPDX-License-Identifier: MIT
#include "platform/KernelDriver.h"

#include <algorithm>
#include <array>

namespace zerdix::platform {

// Copies `in` and, when `transfer` is given, writes its low `pointerBytes` bytes at
// kTransferAddressOffset, lowest byte first; for example pointerBytes 4 and transfer 0x12345678
// give the bytes 78 56 34 12 there. Input bytes at that spot are overwritten and any bytes past it
// are kept.
std::vector<std::uint8_t> DriverRequestBytes(std::span<const std::uint8_t> in,
                                             std::optional<std::uint64_t> transfer,
                                             std::size_t pointerBytes) {
  std::vector<std::uint8_t> request(in.begin(), in.end());
  // Without a transfer address the request is exactly the input bytes.
  if (!transfer) return request;
  // Grows the buffer only when the input is too short to hold the address. The added bytes are
  // zero and a longer input keeps its length.
  request.resize(std::max(request.size(), kTransferAddressOffset + pointerBytes));
  for (std::size_t i = 0; i < pointerBytes; ++i) {
    request[kTransferAddressOffset + i] = static_cast<std::uint8_t>(*transfer >> (8 * i));
  }
  return request;
}

namespace {

// One request with its code on each system family; a zero code means that family has no such
// request.
struct RequestRow {
  MtkRequest request;
  std::uint32_t ntCode;  // 0: none
  std::uint32_t code9x;  // 0: none
  const char* name;
};

// clang-format off
constexpr std::array<RequestRow, 17> kRequests{{
    {MtkRequest::kPortRead,              0x95002400, 0,      "IOCTL_MTK_PORT_READ"},
    {MtkRequest::kPortWrite,             0x95002404, 0,      "IOCTL_MTK_PORT_WRITE"},
    {MtkRequest::kPciRead,               0,          0x1000, "IOCTL_MTK_PCI_READ"},
    {MtkRequest::kPciWrite,              0,          0x1001, "IOCTL_MTK_PCI_WRITE"},
    {MtkRequest::kStopCdrom,             0,          0x1003, "IOCTL_MTK_STOP_CDROM"},
    {MtkRequest::kChangeDevice,          0x95002414, 0x1009, "IOCTL_MTK_CHANGE_DEVICE"},
    {MtkRequest::kDeviceInfo,            0x95002448, 0x1013, "IOCTL_MTK_DEVICE_INFO"},
    {MtkRequest::kReadFlashMem,          0x9500241c, 0x100A, "IOCTL_MTK_READ_FLASHMEM"},
    {MtkRequest::kReadOneSectorFlashMem, 0x9500245c, 0x1018, "IOCTL_MTK_READ_ONESECTOR_FLASHMEM"},
    {MtkRequest::kWriteFlashMem,         0x95002424, 0x1006, "IOCTL_MTK_WRITE_FLASHMEM"},
    {MtkRequest::kWriteFlashMemNonBlock, 0x95002444, 0x1012, "IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK"},
    {MtkRequest::kIdentifyFlashMem,      0x95002428, 0x100B, "IOCTL_MTK_IDENTIFY_FLASHMEM"},
    {MtkRequest::kEraseFlashMem,         0x9500242c, 0x100C, "IOCTL_MTK_ERASE_FLASHMEM"},
    {MtkRequest::kEnterFlash,            0x95002438, 0x100E, "IOCTL_MTK_ENTER_FLASH"},
    {MtkRequest::kAtaSoftReset,          0x95002434, 0x100F, "IOCTL_MTK_ATA_SOFTRESET"},
    {MtkRequest::kAtapiIdentify,         0x9500243c, 0x1010, "IOCTL_MTK_ATAPI_IDENTIFY"},
    {MtkRequest::kSetTransferMode,       0x95002440, 0x1011, "IOCTL_MTK_SET_TRANSFER_MODE"},
}};
// clang-format on

const RequestRow& Row(MtkRequest request) {
  // Indexes by the enum value, so the table must list the requests in enum order starting at zero.
  return kRequests[static_cast<std::size_t>(request)];
}

}  // namespace

// Returns 1 on success and 0 on failure. Only a failure reported by the handle updates lastError_;
// with no handle, lastError_ is left as it was. The returned byte count is dropped.
int KernelDriverDevice::Request(std::uint32_t code, std::span<const std::uint8_t> in,
                                std::span<std::uint8_t> out, std::span<std::uint8_t> transfer) {
  if (!handle_) return 0;
  std::uint32_t returned = 0;
  std::uint32_t error = 0;
  if (!handle_->Request(code, in, out, transfer, returned, error)) {
    lastError_ = error;
    return 0;
  }
  return 1;
}

std::optional<std::uint32_t> MtkRequestCode(MtkRequest request, bool ntFamily) {
  const RequestRow& row = Row(request);
  const std::uint32_t code = ntFamily ? row.ntCode : row.code9x;
  // A zero table entry becomes nullopt, so callers never send code 0.
  if (code == 0) return std::nullopt;
  return code;
}

std::optional<MtkRequest> MtkRequestFromCode(std::uint32_t code, bool ntFamily) {
  for (const RequestRow& row : kRequests) {
    // The `code != 0` test keeps a lookup of 0 from matching the zero that marks a missing code.
    // The first matching row wins.
    if ((ntFamily ? row.ntCode : row.code9x) == code && code != 0) return row.request;
  }
  return std::nullopt;
}

// Both families share one name per request.
const char* MtkRequestName(MtkRequest request) { return Row(request).name; }

}  // namespace zerdix::platform
