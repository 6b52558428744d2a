// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/win32/Win32KernelDriverSeams.h"

namespace zerdix::platform {

// The choice is made at compile time from the pointer width. An 8-byte pointer means the 64-bit
// build, which gets the refusal text. The 32-bit build falls through to the empty string, which
// the header defines as "the driver can be used".
std::string KernelDriverRefusal() {
  if constexpr (sizeof(void*) == 8) {
    return "the flash chip driver is a 32-bit kernel driver, which 64-bit Windows cannot load; "
           "run the 32-bit zerdix.exe (the windows-i686 build) for this update";
  }
  return {};
}

namespace {

// One open driver device. The sector read names its 256-byte buffer by address in the request's
// last bytes; the driver writes the sector there.
class Win32DriverHandle final : public KernelDriverHandle {
 public:
  // Takes ownership of the handle that Win32KernelDriverChannel::Open produced. Copying is deleted
  // so that the destructor closes the handle exactly once.
  explicit Win32DriverHandle(HANDLE handle) : handle_(handle) {}
  ~Win32DriverHandle() override { CloseHandle(handle_); }
  Win32DriverHandle(const Win32DriverHandle&) = delete;
  Win32DriverHandle& operator=(const Win32DriverHandle&) = delete;

  // Builds the wire request from `in`, plus the transfer buffer's address when `transfer` is
  // non-empty, and sends it with DeviceIoControl. `systemError` is written only on failure, so
  // callers must not read it after a true return.
  bool Request(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
               std::span<std::uint8_t> transfer, std::uint32_t& bytesReturned,
               std::uint32_t& systemError) override {
    // The address travels in place of the request's last pointer-sized bytes.
    const std::optional<std::uint64_t> address =
        transfer.empty() ? std::nullopt
                         : std::optional<std::uint64_t>(
                               reinterpret_cast<std::uintptr_t>(transfer.data()));
    // The pointer width is passed so that the address fills as many of the request's last bytes as
    // a pointer takes in the running build.
    std::vector<std::uint8_t> request = DriverRequestBytes(in, address, sizeof(void*));
    DWORD returned = 0;
    // Empty spans are sent as null pointers with a length of zero.
    const BOOL done = DeviceIoControl(
        handle_, code, request.empty() ? nullptr : request.data(),
        static_cast<DWORD>(request.size()), out.empty() ? nullptr : out.data(),
        static_cast<DWORD>(out.size()), &returned, nullptr);
    // Copied before the failure check, so the caller sees the count whether or not the call
    // succeeded.
    bytesReturned = returned;
    if (done == 0) {
      systemError = GetLastError();
      return false;
    }
    return true;
  }

 private:
  HANDLE handle_;
};

// A service control manager handle that closes itself.
class ScmHandle {
 public:
  // Holds null when the open that produced it failed. operator bool tests exactly that.
  explicit ScmHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScmHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ScmHandle(const ScmHandle&) = delete;
  ScmHandle& operator=(const ScmHandle&) = delete;
  [[nodiscard]] SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// Opens the manager with full access, then the named service. The manager handle closes on return
// and only the service handle is handed back. The result is null when either open fails.
ScmHandle OpenNamedService(const std::string& name, DWORD access) {
  ScmHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return ScmHandle(nullptr);
  return ScmHandle(OpenServiceA(manager.get(), name.c_str(), access));
}

// Adapts the folder queries that take (buffer, size) and return the length written. The buffer has
// one byte more than MAX_PATH, so a full-length path still ends in a zero.
std::optional<std::string> Folder(UINT(WINAPI* query)(LPSTR, UINT)) {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = query(buffer, MAX_PATH);
  // Zero means the query failed. A length above MAX_PATH is the size the path would need, so a
  // path too long for the buffer is reported as absent rather than cut short.
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return std::string(buffer, length);
}

// GetTempPathA takes (size, buffer), the reverse of GetWindowsDirectoryA, so this adapter swaps
// the arguments to fit Folder.
UINT WINAPI TempPath(LPSTR buffer, UINT size) { return GetTempPathA(size, buffer); }

}  // namespace

KernelDriverOpenResult Win32KernelDriverChannel::Open(const std::string& deviceName,
                                                      DriverAccess access) {
  // The share mode is 0 in both branches, so the device is opened for exclusive use.
  const HANDLE handle =
      access == DriverAccess::kReadWrite
          ? CreateFileA(deviceName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr)
          : CreateFileA(deviceName.c_str(), 0, 0, nullptr, 0, 0, nullptr);
  // On failure no handle is returned, and the system error code is passed up for the caller to
  // report.
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, GetLastError()};
  return {std::make_unique<Win32DriverHandle>(handle), 0};
}

// Only tests that the manager opens with full access. The handle is closed again at the end of
// this statement.
bool Win32ServiceControl::OpenManager() {
  return static_cast<bool>(ScmHandle(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)));
}

// Returns kFailed when the manager cannot be opened, kAlreadyExists when the name is already
// registered, and kCreated otherwise. The new service handle closes on return, so Start must
// reopen the service by name.
ServiceCreateResult Win32ServiceControl::Create(const DriverServiceSpec& serviceSpec) {
  ScmHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return ServiceCreateResult::kFailed;
  // An existing service is found first: not every service manager refuses a second creation.
  if (ScmHandle(OpenServiceA(manager.get(), serviceSpec.name.c_str(), SERVICE_ALL_ACCESS))) {
    return ServiceCreateResult::kAlreadyExists;
  }
  ScmHandle service(CreateServiceA(manager.get(), serviceSpec.name.c_str(), serviceSpec.displayName.c_str(),
                                   SERVICE_ALL_ACCESS, serviceSpec.serviceType, serviceSpec.startType,
                                   serviceSpec.errorControl, serviceSpec.binaryPath.c_str(), nullptr, nullptr,
                                   nullptr, nullptr, nullptr));
  if (service) return ServiceCreateResult::kCreated;
  // Another registration of the same name can happen between the lookup and the creation;
  // ERROR_SERVICE_EXISTS then maps to kAlreadyExists as well.
  return GetLastError() == ERROR_SERVICE_EXISTS ? ServiceCreateResult::kAlreadyExists
                                                : ServiceCreateResult::kFailed;
}

// False when the service cannot be opened or refuses the stop control. The status that
// ControlService fills in is not used.
bool Win32ServiceControl::Stop(const std::string& name) {
  ScmHandle service = OpenNamedService(name, SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  return service && ControlService(service.get(), SERVICE_CONTROL_STOP, &status) != 0;
}

bool Win32ServiceControl::Delete(const std::string& name) {
  ScmHandle service = OpenNamedService(name, SERVICE_ALL_ACCESS);
  return service && DeleteService(service.get()) != 0;
}

bool Win32ServiceControl::Start(const std::string& name) {
  ScmHandle service = OpenNamedService(name, SERVICE_ALL_ACCESS);
  // A driver that already runs is started: that is what the caller wants.
  return service && (StartServiceA(service.get(), 0, nullptr) != 0 ||
                     GetLastError() == ERROR_SERVICE_ALREADY_RUNNING);
}

std::optional<std::string> Win32DriverHost::TempFolder() { return Folder(TempPath); }

std::optional<std::string> Win32DriverHost::WindowsFolder() {
  return Folder(GetWindowsDirectoryA);
}

// An unknown system folder comes back as an empty string, while the temporary and Windows folders
// come back as nullopt.
std::string Win32DriverHost::SystemFolder() { return Folder(GetSystemDirectoryA).value_or(""); }

// Reads the current attributes first so that only the read-only bit is cleared and every other bit
// is kept. Returns false when the file is not found or either call fails.
bool Win32DriverHost::ClearReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0;
}

// Flushed at once so the text appears before anything the program does next.
void Win32DriverHost::WriteStandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace zerdix::platform
