// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zerdix::platform {

// The port seam: byte and word access to the machine's I/O ports from user mode, the five
// operations of the port library (read and write a byte, read and write a 16-bit word, the
// library's last state). One thread uses one object at a time.
class PortIo {
 public:
  virtual ~PortIo() = default;
  [[nodiscard]] virtual std::uint8_t InByte(std::uint16_t port) = 0;
  virtual void OutByte(std::uint16_t port, std::uint8_t value) = 0;
  [[nodiscard]] virtual std::uint16_t InWord(std::uint16_t port) = 0;
  virtual void OutWord(std::uint16_t port, std::uint16_t value) = 0;
  // 0 when the facility reports no error since it was opened; otherwise a non-zero state and
  // its description in `text`.
  [[nodiscard]] virtual std::uint32_t LastState(std::string& text) = 0;
};

// Opens the machine's own port access. nullptr, with the reason in `error`, when this process may
// not touch I/O ports (on Linux: not root; on Windows: the port library is missing or incomplete).
[[nodiscard]] std::unique_ptr<PortIo> OpenSystemPortIo(std::string& error);

// Windows: the port library loaded from `fullPath` and nowhere else (a library of the same name
// in the program's or the current folder is never taken), with its five functions bound by name.
// nullptr, with the reason in `error`, when it cannot be loaded or lacks a function, and on
// systems without such a library.
[[nodiscard]] std::unique_ptr<PortIo> OpenPortLibraryAt(const std::string& fullPath,
                                                        std::string& error);

// Windows: from now on, libraries this process loads by name are looked for in the system folder
// only, never in the program's or the current folder. Called first thing by the programs.
// Elsewhere it does nothing.
void UseSystemLibrarySearchOrder();

}  // namespace zerdix::platform
