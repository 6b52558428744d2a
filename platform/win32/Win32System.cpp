// SPDX-License-Identifier: MIT
// The operating-system seam on Windows. Entry points that older systems lack (the native system
// information, the WOW64 query, the token functions) are bound by name at run time, so the program
// still starts where they are missing and the query then reports that it cannot say.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/Win32Platform.h"

namespace zerdix::platform::win32 {

namespace {

// Looks up an export by name, reusing the module if it is already loaded and loading it otherwise.
// A missing module and a missing export both give nullptr, which every caller here treats as "not
// available on this system". This code never frees a module it loads, so the returned pointer
// stays valid for the whole process.
template <typename Function>
Function Bind(const char* library, const char* name) {
  HMODULE module = ::GetModuleHandleA(library);
  if (module == nullptr) module = ::LoadLibraryA(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The mapping has only two results: any hive other than kLocalMachine goes to the current user's
// hive.
HKEY RootOf(RegistryHive hive) {
  return hive == RegistryHive::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Owns one registry key handle. out() lets a Reg*Ex call fill it in, and the destructor closes it
// only if such a call did, so every early return releases the key.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  [[nodiscard]] HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Same ownership for a token handle filled in by OpenProcessToken: it is closed on scope exit only
// when one was actually opened.
class TokenHandle {
 public:
  TokenHandle() = default;
  ~TokenHandle() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  TokenHandle(const TokenHandle&) = delete;
  TokenHandle& operator=(const TokenHandle&) = delete;
  HANDLE* out() { return &handle_; }
  [[nodiscard]] HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
using ConvertSidToStringSidFn = BOOL(WINAPI*)(PSID, LPSTR*);
using LookupPrivilegeValueFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, PLUID);
using AdjustTokenPrivilegesFn = BOOL(WINAPI*)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD,
                                              PTOKEN_PRIVILEGES, PDWORD);
using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);

class Win32System final : public System {
 public:
  // The size field chooses the structure the system fills. The short one leaves the service-pack,
  // suite and product-type fields unread, so they are copied only when extended is true and are
  // otherwise left untouched.
  std::optional<OsVersion> Version(bool extended) override {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);
    if (::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)) == 0) return std::nullopt;
    OsVersion version;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
    version.platformId = info.dwPlatformId;
    // szCSDVersion need not hold a NUL inside its array, so strnlen caps the copy at the array's
    // size.
    version.csdVersion = std::string(info.szCSDVersion, ::strnlen(info.szCSDVersion,
                                                                  sizeof(info.szCSDVersion)));
    version.extended = extended;
    if (extended) {
      version.servicePackMajor = info.wServicePackMajor;
      version.suiteMask = info.wSuiteMask;
      version.productType = info.wProductType;
    }
    return version;
  }

  Processor NativeProcessor() override {
    SYSTEM_INFO info{};
    // GetNativeSystemInfo reports the real processor even for a 32-bit process under WOW64. Where
    // it is missing, GetSystemInfo is used instead, and for such a process that reports x86.
    if (const auto native = Bind<GetNativeSystemInfoFn>("kernel32.dll", "GetNativeSystemInfo")) {
      native(&info);
    } else {
      ::GetSystemInfo(&info);
    }
    switch (info.wProcessorArchitecture) {
      case PROCESSOR_ARCHITECTURE_INTEL:
        return Processor::kX86;
      case PROCESSOR_ARCHITECTURE_AMD64:
        return Processor::kX64;
      case PROCESSOR_ARCHITECTURE_IA64:
        return Processor::kItanium;
      default:
        return Processor::kOther;
    }
  }

  bool IsServerR2() override { return ::GetSystemMetrics(SM_SERVERR2) != 0; }

  // A missing IsWow64Process, a failed query and a native process all give false, so false also
  // stands for "cannot say".
  bool IsWow64() override {
    const auto query = Bind<IsWow64ProcessFn>("kernel32.dll", "IsWow64Process");
    BOOL wow64 = FALSE;
    return query != nullptr && query(::GetCurrentProcess(), &wow64) != 0 && wow64 != FALSE;
  }

  bool RegistryKeyExists(RegistryHive hive, const std::string& key) override {
    Key opened;
    return ::RegOpenKeyExA(RootOf(hive), key.c_str(), 0, KEY_READ, opened.out()) == ERROR_SUCCESS;
  }

  std::optional<std::string> RegistryReadString(RegistryHive hive, const std::string& key,
                                                const std::string& value,
                                                std::size_t maxBytes) override {
    Key opened;
    if (::RegOpenKeyExA(RootOf(hive), key.c_str(), 0, KEY_READ, opened.out()) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The buffer has one zero byte beyond maxBytes, but the query is told only maxBytes. A value
    // that fills the limit therefore still has room behind it.
    std::vector<BYTE> bytes(maxBytes + 1, 0);
    DWORD type = 0;
    auto size = static_cast<DWORD>(maxBytes);
    // A value longer than maxBytes makes the query fail, and a value that is not REG_SZ or
    // REG_EXPAND_SZ is refused. Both give nullopt, as does a missing key or value.
    if (::RegQueryValueExA(opened.get(), value.c_str(), nullptr, &type, bytes.data(), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > maxBytes) {
      return std::nullopt;
    }
    // The stored string need not end in a NUL; the text ends at the first one.
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    // The text ends at the first NUL within size bytes: "ab\0cd" stored as 6 bytes gives "ab", and
    // a value with no NUL gives all size bytes.
    return std::string(text, ::strnlen(text, size));
  }

  bool RegistryWriteMultiString(RegistryHive hive, const std::string& key, const std::string& value,
                                const std::vector<std::string>& strings) override {
    Key opened;
    if (::RegOpenKeyExA(RootOf(hive), key.c_str(), 0, KEY_SET_VALUE, opened.out()) !=
        ERROR_SUCCESS) {
      return false;
    }
    // REG_MULTI_SZ layout: each string is followed by a NUL, and one more NUL ends the list.
    // {"a","bc"} gives "a\0bc\0\0" (6 bytes), and an empty list gives a single NUL byte.
    std::string block;
    for (const auto& text : strings) block.append(text).push_back('\0');
    block.push_back('\0');
    return ::RegSetValueExA(opened.get(), value.c_str(), 0, REG_MULTI_SZ,
                            reinterpret_cast<const BYTE*>(block.data()),
                            static_cast<DWORD>(block.size())) == ERROR_SUCCESS;
  }

  // The three token functions are bound by name. If any is missing, or the process token cannot be
  // opened for query, the result is nullopt.
  std::optional<std::vector<TokenGroup>> ProcessTokenGroups() override {
    const auto openToken = Bind<OpenProcessTokenFn>("advapi32.dll", "OpenProcessToken");
    const auto tokenInfo = Bind<GetTokenInformationFn>("advapi32.dll", "GetTokenInformation");
    const auto sidText = Bind<ConvertSidToStringSidFn>("advapi32.dll", "ConvertSidToStringSidA");
    if (openToken == nullptr || tokenInfo == nullptr || sidText == nullptr) return std::nullopt;
    TokenHandle token;
    if (openToken(::GetCurrentProcess(), TOKEN_QUERY, token.out()) == 0) return std::nullopt;
    DWORD needed = 0;
    // The first call, with no buffer, only reports the needed size; it fails by design. A zero
    // size means the query itself failed. The storage is rounded up to whole 8-byte words: 20
    // bytes needed gives 3 words (24 bytes).
    tokenInfo(token.get(), TokenGroups, nullptr, 0, &needed);
    if (needed == 0) return std::nullopt;
    // Aligned storage for the variable-length structure.
    std::vector<std::uint64_t> storage((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (tokenInfo(token.get(), TokenGroups, storage.data(), needed, &needed) == 0) {
      return std::nullopt;
    }
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(storage.data());
    std::vector<TokenGroup> result;
    for (DWORD index = 0; index < groups->GroupCount; ++index) {
      const SID_AND_ATTRIBUTES& group = groups->Groups[index];
      char* text = nullptr;
      // A SID that will not convert is skipped rather than failing the whole list, so the result
      // can be shorter than GroupCount.
      if (sidText(group.Sid, &text) == 0 || text == nullptr) continue;
      // The text from ConvertSidToStringSidA was allocated by the system and is released with
      // LocalFree right after the entry is pushed.
      result.push_back({text, group.Attributes});
      ::LocalFree(text);
    }
    return result;
  }

  // Enables one named privilege in the process token. The token is opened for adjusting and query,
  // and the name is looked up on the local system (nullptr). A one-entry TOKEN_PRIVILEGES is then
  // applied, with FALSE so other privileges keep their state.
  bool EnablePrivilege(const std::string& name) override {
    const auto openToken = Bind<OpenProcessTokenFn>("advapi32.dll", "OpenProcessToken");
    const auto lookup = Bind<LookupPrivilegeValueFn>("advapi32.dll", "LookupPrivilegeValueA");
    const auto adjust = Bind<AdjustTokenPrivilegesFn>("advapi32.dll", "AdjustTokenPrivileges");
    if (openToken == nullptr || lookup == nullptr || adjust == nullptr) return false;
    TokenHandle token;
    if (openToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.out()) == 0) {
      return false;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (lookup(nullptr, name.c_str(), &privileges.Privileges[0].Luid) == 0) return false;
    // The call succeeds even when the privilege is not held; the last error tells.
    if (adjust(token.get(), FALSE, &privileges, 0, nullptr, nullptr) == 0) return false;
    // ERROR_NOT_ALL_ASSIGNED here means the privilege is not held, and that gives false.
    return ::GetLastError() == ERROR_SUCCESS;
  }

  // Restart uses EWX_REBOOT; any other kind shuts down and powers off. EWX_FORCE ends applications
  // without asking them. The reason code records a planned application installation. The system
  // refuses unless the shutdown privilege is enabled in the token, for example through
  // EnablePrivilege.
  bool ExitSystem(ExitKind kind) override {
    const UINT flags = (kind == ExitKind::kRestart ? EWX_REBOOT : EWX_SHUTDOWN | EWX_POWEROFF) |
                       EWX_FORCE;
    return ::ExitWindowsEx(flags, SHTDN_REASON_MAJOR_APPLICATION |
                                      SHTDN_REASON_MINOR_INSTALLATION |
                                      SHTDN_REASON_FLAG_PLANNED) != 0;
  }

  // The AC line status and battery flag bytes are passed through with the system's own codes,
  // uninterpreted.
  std::optional<PowerStatus> Power() override {
    SYSTEM_POWER_STATUS status{};
    if (::GetSystemPowerStatus(&status) == 0) return std::nullopt;
    return PowerStatus{status.ACLineStatus, status.BatteryFlag};
  }

  // Formats the short date, a space, then the time, all in the user's locale. If either format
  // call fails, the text falls back to a fixed zero-padded year-month-day hour:minute:second form.
  // That form is 19 characters and fits the 32-byte buffer.
  std::string LocalDateTimeText() override {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char date[80] = {};
    char time[80] = {};
    if (::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, sizeof(date)) ==
            0 ||
        ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, sizeof(time)) == 0) {
      char text[32] = {};
      std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                    now.wDay, now.wHour, now.wMinute, now.wSecond);
      return text;
    }
    return std::string(date) + " " + time;
  }

  // The call is told MAX_PATH. On success it returns the length without the NUL. When the path
  // does not fit, it returns the size needed, which is above MAX_PATH. That case and 0 for failure
  // both give an empty string.
  std::string SystemDirectory() override {
    char folder[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    return length > 0 && length <= MAX_PATH ? std::string(folder, length) : std::string();
  }

  std::string ProgramFolder() override { return ProgramFileFolder(); }

  // Same length rules as SystemDirectory.
  std::string WindowsDirectory() override {
    char folder[MAX_PATH + 1] = {};
    const UINT length = ::GetWindowsDirectoryA(folder, MAX_PATH);
    return length > 0 && length <= MAX_PATH ? std::string(folder, length) : std::string();
  }

  // ShellExecuteA is bound once per process, on the first call, and reused after that. Empty
  // parameters are passed as null, and hidden opens the target with SW_HIDE.
  bool ShellOpen(const std::string& file, const std::string& parameters, bool hidden) override {
    using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
    static const auto shellExecute = Bind<ShellExecuteFunction>("shell32.dll", "ShellExecuteA");
    if (shellExecute == nullptr) return false;
    const HINSTANCE result = shellExecute(nullptr, "open", file.c_str(),
                                          parameters.empty() ? nullptr : parameters.c_str(),
                                          nullptr, hidden ? SW_HIDE : SW_SHOWNORMAL);
    // Values above 32 mean success.
    return reinterpret_cast<INT_PTR>(result) > 32;
  }
  std::string ProgramPath() override { return ProgramFile(); }
};

class Win32RegistryWriter final : public RegistryWriter {
 public:
  // Opens the key if it exists and creates it, with any missing parent keys, otherwise; both count
  // as success. Non-volatile keys persist across restarts.
  bool CreateKey(RegistryHive hive, const std::string& key) override {
    Key created;
    return ::RegCreateKeyExA(RootOf(hive), key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_WRITE, nullptr, created.out(), nullptr) == ERROR_SUCCESS;
  }

  // Unlike CreateKey, this only opens the key, so the key must already exist. The size counts the
  // trailing NUL: "abc" is stored as 4 bytes.
  bool WriteString(RegistryHive hive, const std::string& key, const std::string& name,
                   const std::string& text) override {
    Key opened;
    if (::RegOpenKeyExA(RootOf(hive), key.c_str(), 0, KEY_SET_VALUE, opened.out()) !=
        ERROR_SUCCESS) {
      return false;
    }
    return ::RegSetValueExA(opened.get(), name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }

  // The key must already exist. The value is stored as 4 bytes in the machine's byte order.
  bool WriteDword(RegistryHive hive, const std::string& key, const std::string& name,
                  std::uint32_t value) override {
    Key opened;
    if (::RegOpenKeyExA(RootOf(hive), key.c_str(), 0, KEY_SET_VALUE, opened.out()) !=
        ERROR_SUCCESS) {
      return false;
    }
    const DWORD data = value;
    return ::RegSetValueExA(opened.get(), name.c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
  }

  // Same as WriteString, but typed REG_EXPAND_SZ, so readers that expand such values replace
  // %NAME% references with environment values.
  bool WriteExpandString(RegistryHive hive, const std::string& key, const std::string& name,
                         const std::string& text) override {
    Key opened;
    if (::RegOpenKeyExA(RootOf(hive), key.c_str(), 0, KEY_SET_VALUE, opened.out()) !=
        ERROR_SUCCESS) {
      return false;
    }
    return ::RegSetValueExA(opened.get(), name.c_str(), 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }
};

}  // namespace

// Each call returns a new object, and neither class keeps state between calls.
std::unique_ptr<System> MakeSystem() { return std::make_unique<Win32System>(); }
std::unique_ptr<RegistryWriter> MakeRegistryWriter() {
  return std::make_unique<Win32RegistryWriter>();
}

// Free-standing counterpart of Win32System::WindowsDirectory, with the same length rules.
std::string WindowsDirectory() {
  char folder[MAX_PATH + 1] = {};
  const UINT length = ::GetWindowsDirectoryA(folder, MAX_PATH);
  return length > 0 && length <= MAX_PATH ? std::string(folder, length) : std::string();
}

// GetModuleFileNameA returns the full buffer size when the path was cut short. The buffer then
// doubles and the call repeats: 260, 520, and so on up to 33280. If a buffer of 32768 or more
// still truncates, the result is empty, as it is when the call fails (0).
std::string ProgramFile() {
  std::vector<char> path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::string(path.data(), length);
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

// Returns everything before the last backslash or slash: "C:\Tools\app.exe" gives "C:\Tools". A
// path with no separator gives an empty string, and so does an empty program path.
std::string ProgramFileFolder() {
  const std::string file = ProgramFile();
  const auto slash = file.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// Accepts a drive letter, a colon and a separator ("C:\" or "C:/"), or exactly two leading
// backslashes ("\\server\share"). Drive-relative "C:file", rooted "\file" and bare relative names
// are rejected.
bool IsFullPath(const std::string& path) {
  const bool driveRooted = path.size() >= 3 &&
                           std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
                           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool unc = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
  return driveRooted || unc;
}

// Anything that is not a full path is refused with ERROR_BAD_PATHNAME before any process is
// created. Otherwise systemError is 0 on success and GetLastError on failure.
bool StartProgram(const std::string& fullPath, const std::string& arguments,
                  std::uint32_t& systemError) {
  systemError = 0;
  if (!IsFullPath(fullPath)) {
    systemError = ERROR_BAD_PATHNAME;
    return false;
  }
  // The program path is quoted so spaces in it do not split the command line. The arguments follow
  // verbatim after one space.
  std::string commandLine = "\"" + fullPath + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  // CreateProcessA may write into the command-line buffer, so it gets a mutable, NUL-terminated
  // copy.
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The application name is given, so the system never searches for the program.
  if (::CreateProcessA(fullPath.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process) == 0) {
    systemError = ::GetLastError();
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Both handles were already closed: the child keeps running, and nothing waits for it.
  return true;
}

// --- The clock -----------------------------------------------------------------------------------

bool PerformanceClock::Frequency(std::int64_t& ticksPerSecond) {
  // Gives false when the system has no high-resolution counter or reports a rate that is not
  // positive, and leaves ticksPerSecond untouched in that case.
  LARGE_INTEGER frequency{};
  if (::QueryPerformanceFrequency(&frequency) == 0 || frequency.QuadPart <= 0) return false;
  ticksPerSecond = frequency.QuadPart;
  return true;
}

// The result of QueryPerformanceCounter is not checked; if the call fails, the zeroed structure
// yields 0.
std::int64_t PerformanceClock::Counter() {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

// Milliseconds since start-up are scaled to nanoseconds, so 5 ms becomes 5,000,000. The resolution
// stays that of the tick count.
std::int64_t PerformanceClock::FallbackNanoseconds() {
  return static_cast<std::int64_t>(::GetTickCount64()) * 1'000'000;
}

// Durations of zero or less return at once, and 1.5 ms sleeps 2 ms. The clamp to 0x7FFFFFFF ms
// keeps the value below INFINITE (0xFFFFFFFF), so a huge duration never becomes an endless wait.
void PerformanceClock::Sleep(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return;
  // Round up: a wait never ends early.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  ::Sleep(static_cast<DWORD>(std::min<long long>(ms, 0x7FFFFFFF)));
}

}  // namespace zerdix::platform::win32
