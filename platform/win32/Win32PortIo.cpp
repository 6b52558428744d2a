// SPDX-License-Identifier: MIT
// Port access on Windows: the port library ("ntport.dll", with its kernel driver) loaded at run
// time and its five functions taken by name. The library is an outside component, not part of the
// build; without it the program gets a clear refusal, never a crash.
#include <windows.h>

#include <string>

#include "platform/PortIo.h"

namespace zerdix::platform {
namespace {

using InportFn = DWORD(WINAPI*)(DWORD port);
using OutportFn = void(WINAPI*)(DWORD port, DWORD value);
using InportWFn = DWORD(WINAPI*)(DWORD port);
using OutportWFn = void(WINAPI*)(DWORD port, DWORD value);
using GetLastStateFn = DWORD(WINAPI*)(char* text);

class Win32PortIo final : public PortIo {
 public:
  Win32PortIo(HMODULE module, InportFn in, OutportFn out, InportWFn inW, OutportWFn outW,
              GetLastStateFn lastState)
      : module_(module), in_(in), out_(out), inW_(inW), outW_(outW), lastState_(lastState) {}
  ~Win32PortIo() override { ::FreeLibrary(module_); }
  Win32PortIo(const Win32PortIo&) = delete;
  Win32PortIo& operator=(const Win32PortIo&) = delete;

  std::uint8_t InByte(std::uint16_t port) override {
    return static_cast<std::uint8_t>(in_(port) & 0xFF);
  }
  void OutByte(std::uint16_t port, std::uint8_t value) override { out_(port, value); }
  std::uint16_t InWord(std::uint16_t port) override {
    return static_cast<std::uint16_t>(inW_(port) & 0xFFFF);
  }
  void OutWord(std::uint16_t port, std::uint16_t value) override { outW_(port, value); }
  std::uint32_t LastState(std::string& text) override {
    // The library writes a short description; 256 bytes is more than it ever needs.
    char buffer[256] = {};
    const DWORD state = lastState_(buffer);
    buffer[sizeof buffer - 1] = '\0';
    text = buffer;
    return state;
  }

 private:
  HMODULE module_;
  InportFn in_;
  OutportFn out_;
  InportWFn inW_;
  OutportWFn outW_;
  GetLastStateFn lastState_;
};

template <typename Fn>
Fn Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

std::unique_ptr<PortIo> OpenSystemPortIo(std::string& error) {
  HMODULE module = ::LoadLibraryA("ntport.dll");
  if (module == nullptr) {
    error = "The port library ntport.dll could not be loaded (error " +
            std::to_string(::GetLastError()) + ")";
    return nullptr;
  }
  auto in = Bind<InportFn>(module, "Inport");
  auto out = Bind<OutportFn>(module, "Outport");
  auto inW = Bind<InportWFn>(module, "InportW");
  auto outW = Bind<OutportWFn>(module, "OutportW");
  auto lastState = Bind<GetLastStateFn>(module, "GetLastState");
  if (in == nullptr || out == nullptr || inW == nullptr || outW == nullptr ||
      lastState == nullptr) {
    ::FreeLibrary(module);
    error = "The port library ntport.dll lacks one of Inport, Outport, InportW, OutportW, "
            "GetLastState";
    return nullptr;
  }
  error.clear();
  return std::make_unique<Win32PortIo>(module, in, out, inW, outW, lastState);
}

}  // namespace zerdix::platform
