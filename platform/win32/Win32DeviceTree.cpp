// SPDX-License-Identifier: MIT
// The device tree on Windows: the setup API and the configuration manager, both loaded and bound
// by name at run time so that a system without them (or without some entry points) still starts.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/DeviceTree.h"

namespace zerdix::platform {

namespace {

// The records the two APIs exchange, declared from their documented layouts.
struct DevInfoData {  // SP_DEVINFO_DATA
  // The setup API checks cbSize against the record size it expects, so each caller fills it with
  // sizeof before a call; the static_assert below ties this layout to kDeviceInfoDataSize.
  DWORD cbSize;
  GUID classGuid;
  DWORD devInst;
  ULONG_PTR reserved;
};
struct InterfaceData {  // SP_DEVICE_INTERFACE_DATA
  // Only cbSize is set by this code; the enumeration call fills the rest, and the record is handed
  // back unchanged to the detail call.
  DWORD cbSize;
  GUID interfaceClassGuid;
  DWORD flags;
  ULONG_PTR reserved;
};
struct InstallParams {  // SP_DEVINSTALL_PARAMS_A
  // Only flags is read back, by GetDeviceInstallFlags; the other fields exist so that the record's
  // size and field offsets match the API's.
  DWORD cbSize;
  DWORD flags;
  DWORD flagsEx;
  HWND parent;
  void* messageHandler;
  void* messageHandlerContext;
  void* fileQueue;
  ULONG_PTR classInstallReserved;
  DWORD reserved;
  // driverPath is inline, MAX_PATH bytes, so sizeof(InstallParams) includes it, and that size is
  // what goes in cbSize.
  CHAR driverPath[MAX_PATH];
};
// Keeps the size the platform-neutral side works with equal to the record actually passed to the
// setup API.
static_assert(sizeof(DevInfoData) == kDeviceInfoDataSize);
// SP_DEVICE_INTERFACE_DETAIL_DATA_A: its size field holds the size of the fixed part, which the
// structure's packing makes 8 on 64-bit Windows and 5 on 32-bit.
constexpr DWORD kDetailFixedBytes = sizeof(void*) == 8 ? 8 : 5;

using HDevInfo = void*;
using ConfigRet = DWORD;

using GetClassDevsFn = HDevInfo(WINAPI*)(const GUID*, PCSTR, HWND, DWORD);
using EnumDeviceInfoFn = BOOL(WINAPI*)(HDevInfo, DWORD, DevInfoData*);
using EnumDeviceInterfacesFn = BOOL(WINAPI*)(HDevInfo, DevInfoData*, const GUID*, DWORD,
                                             InterfaceData*);
using GetInterfaceDetailFn = BOOL(WINAPI*)(HDevInfo, InterfaceData*, void*, DWORD, DWORD*,
                                           DevInfoData*);
using DestroyListFn = BOOL(WINAPI*)(HDevInfo);
using GetRegistryPropertyFn = BOOL(WINAPI*)(HDevInfo, DevInfoData*, DWORD, DWORD*, BYTE*, DWORD,
                                            DWORD*);
using GetInstanceIdFn = BOOL(WINAPI*)(HDevInfo, DevInfoData*, PSTR, DWORD, DWORD*);
using SetClassInstallParamsFn = BOOL(WINAPI*)(HDevInfo, DevInfoData*, void*, DWORD);
using CallClassInstallerFn = BOOL(WINAPI*)(UINT, HDevInfo, DevInfoData*);
using GetInstallParamsFn = BOOL(WINAPI*)(HDevInfo, DevInfoData*, InstallParams*);
using CmGetDeviceIdFn = ConfigRet(WINAPI*)(DWORD, PSTR, ULONG, ULONG);
using CmGetParentFn = ConfigRet(WINAPI*)(DWORD*, DWORD, ULONG);
using CmGetPropertyFn = ConfigRet(WINAPI*)(DWORD, ULONG, ULONG*, void*, ULONG*, ULONG);
using CmLocateFn = ConfigRet(WINAPI*)(DWORD*, PSTR, ULONG);
using CmLocateExFn = ConfigRet(WINAPI*)(DWORD*, PSTR, ULONG, HANDLE);
using CmReenumerateFn = ConfigRet(WINAPI*)(DWORD, ULONG);
using CmReenumerateExFn = ConfigRet(WINAPI*)(DWORD, ULONG, HANDLE);
using CmFirstLogConfFn = ConfigRet(WINAPI*)(DWORD_PTR*, DWORD, ULONG);
using CmNextResDesFn = ConfigRet(WINAPI*)(DWORD_PTR*, DWORD_PTR, ULONG, ULONG*, ULONG);
using CmResDesDataFn = ConfigRet(WINAPI*)(DWORD_PTR, void*, ULONG, ULONG);
using CmFreeHandleFn = ConfigRet(WINAPI*)(DWORD_PTR);
using CmConnectFn = ConfigRet(WINAPI*)(PCSTR, HANDLE*);
using CmDisconnectFn = ConfigRet(WINAPI*)(HANDLE);

// Field-by-field copy between the neutral Guid and the Windows GUID; the eight data4 bytes keep
// their order, and FromGuid below is its exact inverse.
GUID ToGuid(const Guid& guid) {
  GUID out;
  out.Data1 = guid.data1;
  out.Data2 = guid.data2;
  out.Data3 = guid.data3;
  std::copy(guid.data4.begin(), guid.data4.end(), out.Data4);
  return out;
}

Guid FromGuid(const GUID& guid) {
  Guid out;
  out.data1 = guid.Data1;
  out.data2 = guid.Data2;
  out.data3 = guid.Data3;
  std::copy(std::begin(guid.Data4), std::end(guid.Data4), out.data4.begin());
  return out;
}

// DeviceSet carries the HDevInfo pointer value that GetClassDevs returned; this turns it back.
HDevInfo Handle(DeviceSet set) { return reinterpret_cast<HDevInfo>(set); }

// Rebuilds the API record from the neutral copy EnumDeviceInfo filled, carrying devInst and the
// opaque reserved value back unchanged; cbSize is set so the API accepts the record.
DevInfoData Element(const DeviceInfoData& info) {
  DevInfoData data{};
  data.cbSize = sizeof data;
  data.classGuid = ToGuid(info.classGuid);
  data.devInst = info.devInst;
  data.reserved = info.reserved;
  return data;
}

// Owns a handle from CreateFileA and closes it once, on destruction; copying is deleted so two
// owners never close the same handle.
class DevicePath final : public DevicePathHandle {
 public:
  explicit DevicePath(HANDLE handle) : handle_(handle) {}
  ~DevicePath() override { ::CloseHandle(handle_); }
  DevicePath(const DevicePath&) = delete;
  DevicePath& operator=(const DevicePath&) = delete;

  bool IoControl(std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::uint32_t& systemError) override {
    // Empty spans are passed as null pointers with size 0; no OVERLAPPED record is given, so the
    // call completes before returning.
    DWORD returned = 0;
    // The input buffer is not written; the API only takes a non-const pointer.
    const BOOL done = ::DeviceIoControl(
        handle_, code, in.empty() ? nullptr : const_cast<std::uint8_t*>(in.data()),
        static_cast<DWORD>(in.size()), out.empty() ? nullptr : out.data(),
        static_cast<DWORD>(out.size()), &returned, nullptr);
    // GetLastError is read right after the call, before anything else can replace it; on success
    // systemError is 0.
    bytesReturned = returned;
    systemError = done ? 0 : ::GetLastError();
    return done != FALSE;
  }

 private:
  HANDLE handle_;
};

// Binds each entry point by name once, at construction; a method whose entry is absent returns its
// failure value, with the thread's last error set to kErrorCallNotImplemented for setup-API calls,
// or returns kCrCallNotImplemented for configuration-manager calls.
class Win32DeviceTree final : public DeviceTree {
 public:
  Win32DeviceTree()
      : setupApi_(::LoadLibraryA("Setupapi.dll")), configManager_(::LoadLibraryA("cfgmgr32.dll")) {
    // Each table entry names its library; a library that failed to load leaves all its entries
    // null, as does a name GetProcAddress cannot find, and Has reports each entry separately.
    for (const DeviceTreeEntryInfo& info : DeviceTreeEntries()) {
      HMODULE library = info.setupApi ? setupApi_ : configManager_;
      const std::string name(info.name);
      entries_[static_cast<std::size_t>(info.entry)] =
          library != nullptr ? ::GetProcAddress(library, name.c_str()) : nullptr;
    }
  }
  // The pointers in entries_ point into these libraries, so they are unusable once the object is
  // destroyed.
  ~Win32DeviceTree() override {
    if (setupApi_ != nullptr) ::FreeLibrary(setupApi_);
    if (configManager_ != nullptr) ::FreeLibrary(configManager_);
  }
  Win32DeviceTree(const Win32DeviceTree&) = delete;
  Win32DeviceTree& operator=(const Win32DeviceTree&) = delete;

  bool Has(DeviceTreeEntry entry) const override {
    return entries_[static_cast<std::size_t>(entry)] != nullptr;
  }

  DeviceSet GetClassDevs(const Guid* classGuid, std::uint32_t flags) override {
    const auto call = Entry<GetClassDevsFn>(DeviceTreeEntry::kSetupDiGetClassDevsA);
    if (call == nullptr) return NotBound(kInvalidDeviceSet);
    GUID guid{};
    if (classGuid != nullptr) guid = ToGuid(*classGuid);
    // A null classGuid passes a null pointer, leaving the choice of classes to flags; enumerator
    // and parent window are always null.
    HDevInfo set = call(classGuid != nullptr ? &guid : nullptr, nullptr, nullptr, flags);
    // Failure is signalled by INVALID_HANDLE_VALUE, not null; it maps to kInvalidDeviceSet and the
    // cause stays readable through LastError().
    if (set == INVALID_HANDLE_VALUE) return kInvalidDeviceSet;
    return reinterpret_cast<DeviceSet>(set);
  }

  bool EnumDeviceInfo(DeviceSet set, std::uint32_t index, DeviceInfoData& info) override {
    const auto call = Entry<EnumDeviceInfoFn>(DeviceTreeEntry::kSetupDiEnumDeviceInfo);
    if (call == nullptr) return NotBound(false);
    DevInfoData data{};
    data.cbSize = sizeof data;
    // On failure info is left untouched; a caller walking indexes 0, 1, 2 stops at the first false
    // and can ask LastError() whether the list simply ended.
    if (!call(Handle(set), index, &data)) return false;
    info.classGuid = FromGuid(data.classGuid);
    info.devInst = data.devInst;
    info.reserved = data.reserved;
    return true;
  }

  bool EnumDeviceInterfaces(DeviceSet set, const Guid& interfaceClass,
                            std::uint32_t index) override {
    InterfaceData data{};
    // Only whether an interface exists at this index is reported; the record is discarded, and
    // GetDeviceInterfaceDetail finds it again by the same set, class and index.
    return Interface(set, interfaceClass, index, data);
  }

  bool GetDeviceInterfaceDetail(DeviceSet set, const Guid& interfaceClass, std::uint32_t index,
                                std::size_t bufferBytes, std::string& devicePath) override {
    const auto call =
        Entry<GetInterfaceDetailFn>(DeviceTreeEntry::kSetupDiGetDeviceInterfaceDetailA);
    if (call == nullptr) return NotBound(false);
    InterfaceData data{};
    if (!Interface(set, interfaceClass, index, data)) return false;
    // The detail record starts with its size field; DWORD-aligned storage for it.
    std::vector<DWORD> buffer((std::max<std::size_t>(bufferBytes, sizeof(DWORD)) + 3) / 4);
    // Rounded up to whole DWORDs, at least one: bufferBytes 10 gives 3 DWORDs (12 bytes) and
    // bufferBytes 0 gives one, so buffer[0] always exists. The size field holds the fixed part's
    // size, while the buffer's own size goes in as a separate argument.
    buffer[0] = kDetailFixedBytes;
    DWORD required = 0;
    if (!call(Handle(set), &data, buffer.data(), static_cast<DWORD>(bufferBytes), &required,
              nullptr)) {
      return false;
    }
    // The path text starts right after the 4-byte size field; strnlen stops at its terminator or
    // at the end of the bytes the API was allowed to write.
    const char* path = reinterpret_cast<const char*>(buffer.data()) + sizeof(DWORD);
    devicePath.assign(path, strnlen(path, bufferBytes - sizeof(DWORD)));
    return true;
  }

  bool DestroyDeviceInfoList(DeviceSet set) override {
    const auto call = Entry<DestroyListFn>(DeviceTreeEntry::kSetupDiDestroyDeviceInfoList);
    if (call == nullptr) return NotBound(false);
    return call(Handle(set)) != FALSE;
  }

  PropertyRead GetDeviceRegistryProperty(DeviceSet set, const DeviceInfoData& info,
                                         std::uint32_t property,
                                         std::size_t bufferBytes) override {
    PropertyRead read;
    const auto call =
        Entry<GetRegistryPropertyFn>(DeviceTreeEntry::kSetupDiGetDeviceRegistryPropertyA);
    if (call == nullptr) {
      read.error = NotBound(kErrorCallNotImplemented);
      return read;
    }
    DevInfoData data = Element(info);
    // An empty buffer goes in as null with size 0, so a caller can pass 0 to learn requiredBytes
    // from the failing call.
    std::vector<BYTE> buffer(bufferBytes);
    DWORD required = 0;
    if (!call(Handle(set), &data, property, nullptr, buffer.empty() ? nullptr : buffer.data(),
              static_cast<DWORD>(bufferBytes), &required)) {
      // Both the error and the required size are kept, so the caller can retry with requiredBytes.
      read.error = ::GetLastError();
      read.requiredBytes = required;
      return read;
    }
    read.ok = true;
    read.requiredBytes = required;
    // The data is cut to the bytes actually written: a 256-byte buffer for a 40-byte property
    // yields 40 bytes.
    buffer.resize(std::min<std::size_t>(required, bufferBytes));
    read.data.assign(buffer.begin(), buffer.end());
    return read;
  }

  bool GetDeviceInstanceId(DeviceSet set, const DeviceInfoData& info, std::size_t bufferChars,
                           std::string& id) override {
    const auto call = Entry<GetInstanceIdFn>(DeviceTreeEntry::kSetupDiGetDeviceInstanceIdA);
    if (call == nullptr) return NotBound(false);
    DevInfoData data = Element(info);
    // At least one char, so data() is never null and strnlen stays in bounds even when bufferChars
    // is 0; the size told to the API is still bufferChars.
    std::vector<char> buffer(std::max<std::size_t>(bufferChars, 1));
    DWORD required = 0;
    if (!call(Handle(set), &data, buffer.data(), static_cast<DWORD>(bufferChars), &required)) {
      return false;
    }
    id.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return true;
  }

  bool SetClassInstallParams(DeviceSet set, const DeviceInfoData& info,
                             std::span<const std::uint8_t> params) override {
    const auto call =
        Entry<SetClassInstallParamsFn>(DeviceTreeEntry::kSetupDiSetClassInstallParamsA);
    if (call == nullptr) return NotBound(false);
    DevInfoData data = Element(info);
    // The class-install header starts with a DWORD, so the bytes are copied into DWORD-aligned
    // storage rounded up (6 bytes take 2 DWORDs); only params.size() bytes are declared to the
    // API.
    std::vector<DWORD> buffer((params.size() + 3) / 4);
    std::memcpy(buffer.data(), params.data(), params.size());
    return call(Handle(set), &data, buffer.data(), static_cast<DWORD>(params.size())) != FALSE;
  }

  bool CallClassInstaller(std::uint32_t function, DeviceSet set,
                          const DeviceInfoData& info) override {
    const auto call = Entry<CallClassInstallerFn>(DeviceTreeEntry::kSetupDiCallClassInstaller);
    if (call == nullptr) return NotBound(false);
    DevInfoData data = Element(info);
    return call(function, Handle(set), &data) != FALSE;
  }

  std::optional<std::uint32_t> GetDeviceInstallFlags(DeviceSet set,
                                                     const DeviceInfoData& info) override {
    const auto call = Entry<GetInstallParamsFn>(DeviceTreeEntry::kSetupDiGetDeviceInstallParamsA);
    if (call == nullptr) return NotBound(std::optional<std::uint32_t>());
    DevInfoData data = Element(info);
    InstallParams params{};
    params.cbSize = sizeof params;
    // Only the flags field is returned; flagsEx and the rest are dropped.
    if (!call(Handle(set), &data, &params)) return std::nullopt;
    return params.flags;
  }

  // Reads the calling thread's last error, so it must follow the failing call with no other API
  // call in between; the NotBound paths set it too.
  std::uint32_t LastError() const override { return ::GetLastError(); }

  std::uint32_t LocateDevNode(DevInst& node, const std::string* deviceId,
                              std::uint32_t flags) override {
    const auto call = Entry<CmLocateFn>(DeviceTreeEntry::kCM_Locate_DevNodeA);
    if (call == nullptr) return kCrCallNotImplemented;
    // The API takes a non-const string, so the id is copied; a null deviceId passes a null
    // pointer, and node changes only on success.
    std::string id = deviceId != nullptr ? *deviceId : std::string();
    DWORD found = 0;
    const ConfigRet result = call(&found, deviceId != nullptr ? id.data() : nullptr, flags);
    if (result == kCrSuccess) node = found;
    return result;
  }

  std::uint32_t GetParent(DevInst& parent, DevInst node) override {
    const auto call = Entry<CmGetParentFn>(DeviceTreeEntry::kCM_Get_Parent);
    if (call == nullptr) return kCrCallNotImplemented;
    DWORD found = 0;
    const ConfigRet result = call(&found, node, 0);
    if (result == kCrSuccess) parent = found;
    return result;
  }

  std::uint32_t GetDeviceId(DevInst node, std::size_t bufferChars, std::string& id) override {
    const auto call = Entry<CmGetDeviceIdFn>(DeviceTreeEntry::kCM_Get_Device_IDA);
    if (call == nullptr) return kCrCallNotImplemented;
    // Zero-filled and at least one char, so strnlen stays in bounds even if the API writes
    // nothing.
    std::vector<char> buffer(std::max<std::size_t>(bufferChars, 1), '\0');
    const ConfigRet result = call(node, buffer.data(), static_cast<ULONG>(bufferChars), 0);
    if (result == kCrSuccess) id.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return result;
  }

  PropertyRead GetDevNodeRegistryProperty(DevInst node, std::uint32_t cmProperty,
                                          std::size_t bufferBytes) override {
    PropertyRead read;
    const auto call = Entry<CmGetPropertyFn>(DeviceTreeEntry::kCM_Get_DevNode_Registry_PropertyA);
    if (call == nullptr) {
      read.error = kCrCallNotImplemented;
      return read;
    }
    std::vector<BYTE> buffer(std::max<std::size_t>(bufferBytes, 1));
    // length goes in as the buffer size and comes back as the property's size, reported even on
    // failure; bufferBytes 0 passes a null buffer. Here error holds a configuration-manager code,
    // not a Win32 error as in GetDeviceRegistryProperty.
    ULONG length = static_cast<ULONG>(bufferBytes);
    const ConfigRet result = call(node, cmProperty, nullptr,
                                  bufferBytes == 0 ? nullptr : buffer.data(), &length, 0);
    read.requiredBytes = length;
    if (result != kCrSuccess) {
      read.error = result;
      return read;
    }
    read.ok = true;
    // Cut to the smaller of the reported length and the buffer, so a reported length beyond the
    // buffer never reads past it.
    read.data.assign(buffer.begin(), buffer.begin() + std::min<std::size_t>(length, bufferBytes));
    return read;
  }

  // Handles from this call and from GetNextResDes are released with FreeLogConfHandle and
  // FreeResDesHandle respectively; logConf changes only on success.
  std::uint32_t GetFirstLogConf(LogConf& logConf, DevInst node, std::uint32_t type) override {
    const auto call = Entry<CmFirstLogConfFn>(DeviceTreeEntry::kCM_Get_First_Log_Conf);
    if (call == nullptr) return kCrCallNotImplemented;
    DWORD_PTR found = 0;
    const ConfigRet result = call(&found, node, type);
    if (result == kCrSuccess) logConf = found;
    return result;
  }

  // current is a raw handle value, so a walk can start from a log conf and continue from each res
  // des returned; next and resourceId change only on success.
  std::uint32_t GetNextResDes(ResDes& next, std::uintptr_t current, std::uint32_t resourceType,
                              std::uint32_t& resourceId) override {
    const auto call = Entry<CmNextResDesFn>(DeviceTreeEntry::kCM_Get_Next_Res_Des);
    if (call == nullptr) return kCrCallNotImplemented;
    DWORD_PTR found = 0;
    ULONG id = 0;
    const ConfigRet result = call(&found, current, resourceType, &id, 0);
    if (result == kCrSuccess) {
      next = found;
      resourceId = id;
    }
    return result;
  }

  std::uint32_t GetResDesData(ResDes resDes, std::span<std::uint8_t> buffer) override {
    const auto call = Entry<CmResDesDataFn>(DeviceTreeEntry::kCM_Get_Res_Des_Data);
    if (call == nullptr) return kCrCallNotImplemented;
    return call(resDes, buffer.data(), static_cast<ULONG>(buffer.size()), 0);
  }

  std::uint32_t FreeResDesHandle(ResDes resDes) override {
    const auto call = Entry<CmFreeHandleFn>(DeviceTreeEntry::kCM_Free_Res_Des_Handle);
    return call == nullptr ? kCrCallNotImplemented : call(resDes);
  }

  std::uint32_t FreeLogConfHandle(LogConf logConf) override {
    const auto call = Entry<CmFreeHandleFn>(DeviceTreeEntry::kCM_Free_Log_Conf_Handle);
    return call == nullptr ? kCrCallNotImplemented : call(logConf);
  }

  std::uint32_t ReenumerateDevNode(DevInst node, std::uint32_t flags) override {
    const auto call = Entry<CmReenumerateFn>(DeviceTreeEntry::kCM_Reenumerate_DevNode);
    return call == nullptr ? kCrCallNotImplemented : call(node, flags);
  }

  std::uint32_t ConnectMachine(const std::string& machineName, CmMachine& machine) override {
    const auto call = Entry<CmConnectFn>(DeviceTreeEntry::kCM_Connect_MachineA);
    if (call == nullptr) return kCrCallNotImplemented;
    HANDLE found = nullptr;
    // An empty name passes null, which names the local machine; machine is written only on success
    // and is released with DisconnectMachine.
    const ConfigRet result =
        call(machineName.empty() ? nullptr : machineName.c_str(), &found);
    if (result == kCrSuccess) machine = reinterpret_cast<CmMachine>(found);
    return result;
  }

  std::uint32_t DisconnectMachine(CmMachine machine) override {
    const auto call = Entry<CmDisconnectFn>(DeviceTreeEntry::kCM_Disconnect_Machine);
    return call == nullptr ? kCrCallNotImplemented : call(reinterpret_cast<HANDLE>(machine));
  }

  std::uint32_t LocateDevNodeEx(DevInst& node, const std::string* deviceId, std::uint32_t flags,
                                CmMachine machine) override {
    const auto call = Entry<CmLocateExFn>(DeviceTreeEntry::kCM_Locate_DevNode_ExA);
    if (call == nullptr) return kCrCallNotImplemented;
    // Same as LocateDevNode, on the machine handle ConnectMachine returned.
    std::string id = deviceId != nullptr ? *deviceId : std::string();
    DWORD found = 0;
    const ConfigRet result = call(&found, deviceId != nullptr ? id.data() : nullptr, flags,
                                  reinterpret_cast<HANDLE>(machine));
    if (result == kCrSuccess) node = found;
    return result;
  }

  std::uint32_t ReenumerateDevNodeEx(DevInst node, std::uint32_t flags,
                                     CmMachine machine) override {
    const auto call = Entry<CmReenumerateExFn>(DeviceTreeEntry::kCM_Reenumerate_DevNode_Ex);
    return call == nullptr ? kCrCallNotImplemented
                           : call(node, flags, reinterpret_cast<HANDLE>(machine));
  }

  std::unique_ptr<DevicePathHandle> OpenDevicePath(const std::string& path,
                                                   std::uint32_t& systemError) override {
    // Read-only access that shares read and write, so other openers of the device are not locked
    // out; on success the DevicePath owns the handle.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      systemError = ::GetLastError();
      return nullptr;
    }
    systemError = 0;
    return std::make_unique<DevicePath>(handle);
  }

  std::optional<std::uint32_t> ReadMachineDword(const std::string& key,
                                                const std::string& value) override {
    // One leading backslash is dropped because the path is opened relative to HKEY_LOCAL_MACHINE:
    // \SYSTEM\Setup becomes SYSTEM\Setup.
    const std::string path = !key.empty() && key.front() == '\\' ? key.substr(1) : key;
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    const LONG result = ::RegQueryValueExA(opened, value.c_str(), nullptr, &type,
                                           reinterpret_cast<BYTE*>(&data), &size);
    ::RegCloseKey(opened);
    // The key is already closed here; only a REG_DWORD of exactly 4 bytes is accepted, and a
    // missing value, another type or a value too large for data gives nullopt.
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data) return std::nullopt;
    return data;
  }

  std::optional<std::string> ComputerName() override {
    std::array<char, 258> name{};
    DWORD size = static_cast<DWORD>(name.size());
    // size goes in as the buffer size and comes out as the name's length without its terminator,
    // which is what the string takes.
    if (!::GetComputerNameA(name.data(), &size)) return std::nullopt;
    return std::string(name.data(), size);
  }

  std::optional<std::string> TempFolder() override {
    std::array<char, 1024> folder{};
    const DWORD length = ::GetTempPathA(static_cast<DWORD>(folder.size()), folder.data());
    // GetTempPathA returns the length without the terminator, or the needed size when the buffer
    // is too small, so a result of 1024 or more means it did not fit.
    if (length == 0 || length >= folder.size()) return std::nullopt;
    return std::string(folder.data(), length);
  }

 private:
  // FARPROC reaches the typed pointer through void*; each Fn must match the bound function's real
  // signature, since a call through a mismatched type is undefined.
  template <typename Fn>
  Fn Entry(DeviceTreeEntry entry) const {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(entries_[static_cast<std::size_t>(entry)]));
  }
  // Sets the thread's last error before returning the given failure value, so LastError() reports
  // kErrorCallNotImplemented for an unbound setup-API entry.
  template <typename T>
  static T NotBound(T result) {
    ::SetLastError(kErrorCallNotImplemented);
    return result;
  }
  // Shared by EnumDeviceInterfaces and GetDeviceInterfaceDetail; data is reset and cbSize set on
  // each call, and the null device record searches the whole set.
  bool Interface(DeviceSet set, const Guid& interfaceClass, std::uint32_t index,
                 InterfaceData& data) {
    const auto call = Entry<EnumDeviceInterfacesFn>(DeviceTreeEntry::kSetupDiEnumDeviceInterfaces);
    if (call == nullptr) return NotBound(false);
    const GUID guid = ToGuid(interfaceClass);
    data = {};
    data.cbSize = sizeof data;
    return call(Handle(set), nullptr, &guid, index, &data) != FALSE;
  }

  HMODULE setupApi_;
  HMODULE configManager_;
  // Indexed by DeviceTreeEntry and value-initialised, so an entry the table does not list stays
  // null.
  std::array<FARPROC, kDeviceTreeEntryCount> entries_{};
};

}  // namespace

// Each call loads both libraries and binds the entries anew.
std::unique_ptr<DeviceTree> CreateSystemDeviceTree() { return std::make_unique<Win32DeviceTree>(); }

}  // namespace zerdix::platform
