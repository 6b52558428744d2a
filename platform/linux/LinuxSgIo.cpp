// SPDX-License-Identifier: MIT
// The kernel side of the Linux pass-through: open(2) and the SG_IO ioctl.
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/LinuxScsi.h"

namespace zerdix::platform {

namespace {

int OpenDevice(const std::string& path, int& error) {
  // Non-blocking, so that an empty drive or an open tray does not fail the open; read-write,
  // which commands that write need; exclusive, so that nothing mounts the disc or holds the drive
  // while we command it.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return fd;
}

void CloseDevice(int fd) {
  if (fd >= 0) ::close(fd);
}

SgIoReply SendSgIo(int fd, const SgIoCommand& command) {
  SgIoReply reply;
  std::uint8_t cdb[16] = {};
  const std::size_t cdbLength = std::min(command.cdb.size(), sizeof cdb);
  std::copy_n(command.cdb.begin(), cdbLength, cdb);

  sg_io_hdr_t header;
  std::memset(&header, 0, sizeof header);
  header.interface_id = 'S';
  header.dxfer_direction = static_cast<int>(command.direction);
  header.cmd_len = static_cast<unsigned char>(cdbLength);
  header.mx_sb_len = static_cast<unsigned char>(reply.sense.size());
  header.dxfer_len = command.dataLength;
  header.dxferp = command.data;
  header.cmdp = cdb;
  header.sbp = reply.sense.data();
  header.timeout = command.timeoutMs;

  if (::ioctl(fd, SG_IO, &header) != 0) {
    reply.ioctlErrno = errno != 0 ? errno : EIO;
    return reply;
  }
  reply.status = header.status;
  reply.hostStatus = header.host_status;
  reply.driverStatus = header.driver_status;
  reply.resid = header.resid;
  reply.senseLength = std::min<std::uint8_t>(header.sb_len_wr, kSgSenseBytes);
  reply.durationMs = header.duration;
  return reply;
}

}  // namespace

LinuxIo SystemLinuxIo() {
  return LinuxIo{OpenDevice, CloseDevice, SendSgIo};
}

}  // namespace zerdix::platform
