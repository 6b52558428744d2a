// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/PortIo.h"

namespace zerdix::lowlevel {

// Opens the port library: the machine's own (platform::OpenSystemPortIo) or the simulated PC's.
// nullptr with the reason in the text when it cannot be opened.
using PortLibraryOpener = std::function<std::unique_ptr<platform::PortIo>(std::string& error)>;

// The port-I/O library as the engine uses it: loaded once, probed, and usable only when ready.
class TNtPort {
 public:
  // Loads the library through `open`, then probes it: a word read from port 0x71 followed by the
  // library's last state; ready when that state is 0.
  explicit TNtPort(const PortLibraryOpener& open);
  TNtPort(const TNtPort&) = delete;
  TNtPort& operator=(const TNtPort&) = delete;

  [[nodiscard]] bool Ready() const { return ready_; }
  // Why the library is not ready (empty when it is).
  [[nodiscard]] const std::string& Error() const { return error_; }

  [[nodiscard]] std::uint8_t Inport(std::uint16_t port) { return library_->InByte(port); }
  void Outport(std::uint16_t port, std::uint8_t value) { library_->OutByte(port, value); }
  [[nodiscard]] std::uint16_t InportW(std::uint16_t port) { return library_->InWord(port); }
  void OutportW(std::uint16_t port, std::uint16_t value) { library_->OutWord(port, value); }

 private:
  std::unique_ptr<platform::PortIo> library_;
  std::string error_;
  bool ready_ = false;
};

// The engine's one port object. Its four access routines below reach the ports only while a ready
// object is set; otherwise writes do nothing and reads give 0.
void SetEnginePort(TNtPort* port);
[[nodiscard]] std::uint8_t EngineInByte(std::uint16_t port);
void EngineOutByte(std::uint16_t port, std::uint8_t value);
[[nodiscard]] std::uint16_t EngineInWord(std::uint16_t port);
void EngineOutWord(std::uint16_t port, std::uint16_t value);

}  // namespace zerdix::lowlevel
