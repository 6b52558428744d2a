// SPDX-License-Identifier: MIT
// Port access on Linux: iopl(3) opens every port to this process. Only a process with
// CAP_SYS_RAWIO (in practice root) may ask; anyone else gets a clear refusal and no object.
#include <cerrno>
#include <cstring>

#include "platform/PortIo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ZERDIX_HAVE_PORT_IO 1
#endif

namespace zerdix::platform {
namespace {

#ifdef ZERDIX_HAVE_PORT_IO
class LinuxPortIo final : public PortIo {
 public:
  std::uint8_t InByte(std::uint16_t port) override { return inb(port); }
  void OutByte(std::uint16_t port, std::uint8_t value) override { outb(value, port); }
  std::uint16_t InWord(std::uint16_t port) override { return inw(port); }
  void OutWord(std::uint16_t port, std::uint16_t value) override { outw(value, port); }
  std::uint32_t LastState(std::string& text) override {
    text.clear();
    return 0;
  }
};
#endif

}  // namespace

std::unique_ptr<PortIo> OpenSystemPortIo(std::string& error) {
#ifdef ZERDIX_HAVE_PORT_IO
  if (iopl(3) != 0) {
    const int code = errno;
    error = std::string("I/O port access refused (iopl: ") + std::strerror(code) +
            "); the port-I/O path needs root";
    return nullptr;
  }
  error.clear();
  return std::make_unique<LinuxPortIo>();
#else
  error = "I/O port access is not available on this processor";
  return nullptr;
#endif
}

std::unique_ptr<PortIo> OpenPortLibraryAt(const std::string& fullPath, std::string& error) {
  error = "there is no port library on this system (" + fullPath + ")";
  return nullptr;
}

void UseSystemLibrarySearchOrder() {}

}  // namespace zerdix::platform
