// SPDX-License-Identifier: MIT
// Port access on Windows: the port library ("ntport.dll", with its kernel driver) loaded at run
// time from the system folder by its full path, and its five functions taken by name. Without it
// the program gets a clear refusal, never a crash.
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

std::unique_ptr<PortIo> OpenPortLibraryAt(const std::string& fullPath, std::string& error) {
  // By its full path only; what the library itself loads comes from its own folder and the
  // system folder. Systems without the extended search flags (before the loader update of
  // Windows 7) take the altered search path, which also starts at the library's folder.
  HMODULE module = ::LoadLibraryExA(
      fullPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    module = ::LoadLibraryExA(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (module == nullptr) {
    error = "The port library " + fullPath + " could not be loaded (error " +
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
    error = "The port library " + fullPath +
            " lacks one of Inport, Outport, InportW, OutportW, GetLastState";
    return nullptr;
  }
  error.clear();
  return std::make_unique<Win32PortIo>(module, in, out, inW, outW, lastState);
}

std::unique_ptr<PortIo> OpenSystemPortIo(std::string& error) {
  char folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    error = "The system folder cannot be read, so the port library cannot be found";
    return nullptr;
  }
  std::string path(folder, length);
  if (path.back() != '\\') path += '\\';
  return OpenPortLibraryAt(path + "ntport.dll", error);
}

void UseSystemLibrarySearchOrder() {
  // SetDefaultDllDirectories exists from the loader update of Windows 7 on; SetDllDirectory("")
  // (XP SP1 on) at least takes the current folder out of the search.
  ::SetDllDirectoryA("");
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace zerdix::platform
