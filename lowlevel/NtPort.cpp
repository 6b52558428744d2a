// SPDX-License-Identifier: MIT
#include "lowlevel/NtPort.h"

namespace zerdix::lowlevel {
namespace {

// The port the library is probed with: the CMOS data port, harmless to read.
constexpr std::uint16_t kProbePort = 0x71;

// The engine's port object; it is only pointed to, never owned, and stays null until SetEnginePort
// sets it.
TNtPort* enginePort = nullptr;

// Readiness is checked on every call, so an object that failed its probe still gives 0 on reads
// and ignores writes.
TNtPort* ReadyPort() { return enginePort != nullptr && enginePort->Ready() ? enginePort : nullptr; }

}  // namespace

TNtPort::TNtPort(const PortLibraryOpener& open) {
  if (!open) {
    error_ = "no port library";
    return;
  }
  library_ = open(error_);
  if (library_ == nullptr) {
    // The opener's own reason is kept; this text is only the fallback when the opener left the
    // error empty.
    if (error_.empty()) error_ = "the port library could not be loaded";
    return;
  }
  (void)library_->InWord(kProbePort);
  std::string state;
  if (const std::uint32_t code = library_->LastState(state); code != 0) {
    error_ = "the port library reports state " + std::to_string(code) +
             (state.empty() ? std::string() : ": " + state);
    return;
  }
  ready_ = true;
}

void SetEnginePort(TNtPort* port) { enginePort = port; }

std::uint8_t EngineInByte(std::uint16_t port) {
  TNtPort* p = ReadyPort();
  return p != nullptr ? p->Inport(port) : 0;
}

void EngineOutByte(std::uint16_t port, std::uint8_t value) {
  if (TNtPort* p = ReadyPort()) p->Outport(port, value);
}

std::uint16_t EngineInWord(std::uint16_t port) {
  TNtPort* p = ReadyPort();
  return p != nullptr ? p->InportW(port) : 0;
}

void EngineOutWord(std::uint16_t port, std::uint16_t value) {
  if (TNtPort* p = ReadyPort()) p->OutportW(port, value);
}

}  // namespace zerdix::lowlevel
