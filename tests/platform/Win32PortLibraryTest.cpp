// SPDX-License-Identifier: MIT
// The port library on the real system (run under Wine here), with stand-in files this project
// builds: a small library exporting the five functions (it records every load) and a driver file
// of the driver's size. The install puts both in place at their sizes, writes the driver's
// registry entry and service, and a driver that does not start is a clean failure; the library
// is loaded by its full path only, never from the program's or the current folder. The Windows
// program itself, packed with the files, installs them from its package.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/AesImageEncipherer.h"
#include "app/Package.h"
#include "data/PackageContents.h"
#include "data/PackageLayout.h"
#include "data/PackageWriter.h"
#include "lowlevel/NtPort.h"
#include "lowlevel/PortLibraryInstall.h"
#include "platform/FileSystem.h"
#include "platform/PortIo.h"
#include "platform/win32/Win32KernelDriverSeams.h"
#include "platform/win32/Win32Platform.h"
#include "tools/pack/BlockLocator.h"

namespace {

using namespace zerdix;
namespace fs = std::filesystem;

std::string SystemFolder() {
  char folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder, length);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The stand-in library padded to the library's size (bytes past a PE file's sections are not
// loaded, so the padded file loads as before).
std::vector<std::uint8_t> StandInLibrary() {
  std::vector<std::uint8_t> bytes = ReadFile(ZERDIX_PORT_STANDIN);
  EXPECT_FALSE(bytes.empty());
  EXPECT_LE(bytes.size(), lowlevel::kPortLibraryBytes);
  bytes.resize(lowlevel::kPortLibraryBytes, 0);
  return bytes;
}

// A driver file of the driver's size that no system loads as a driver.
std::vector<std::uint8_t> StandInDriver() {
  std::vector<std::uint8_t> bytes(lowlevel::kPortDriverBytes, 0);
  const char text[] = "zerdix stand-in for the port driver: not a driver";
  std::copy(std::begin(text), std::end(text), bytes.begin());
  return bytes;
}

std::optional<DWORD> ReadDword(const char* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (::RegGetValueA(HKEY_LOCAL_MACHINE, lowlevel::kPortServiceKey, name, RRF_RT_REG_DWORD, &type,
                     &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> ReadText(const char* name, DWORD& type) {
  char text[512] = {};
  DWORD size = sizeof text;
  if (::RegGetValueA(HKEY_LOCAL_MACHINE, lowlevel::kPortServiceKey, name,
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, text,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::string(text);
}

// What the service manager knows of the driver's service; nullopt when it has none.
struct ServiceInfo {
  DWORD type = 0;
  DWORD start = 0;
  std::string binary;
  std::string displayName;
};
std::optional<ServiceInfo> QueryService() {
  SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return std::nullopt;
  SC_HANDLE service = ::OpenServiceA(manager, lowlevel::kPortServiceName, SERVICE_QUERY_CONFIG);
  std::optional<ServiceInfo> info;
  if (service != nullptr) {
    std::vector<std::uint8_t> buffer(8192);
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (::QueryServiceConfigA(service, config, static_cast<DWORD>(buffer.size()), &needed)) {
      info = ServiceInfo{config->dwServiceType, config->dwStartType,
                         config->lpBinaryPathName ? config->lpBinaryPathName : "",
                         config->lpDisplayName ? config->lpDisplayName : ""};
    }
    ::CloseServiceHandle(service);
  }
  ::CloseServiceHandle(manager);
  return info;
}

// Leaves the system as a clean one: no service, no files, no registry entry.
void RemoveEverything() {
  platform::Win32ServiceControl services;
  services.Stop(lowlevel::kPortServiceName);
  services.Delete(lowlevel::kPortServiceName);
  std::error_code ignored;
  fs::remove(fs::path(SystemFolder()) / lowlevel::kPortLibraryName, ignored);
  fs::remove(fs::path(SystemFolder()) / "drivers" / lowlevel::kPortDriverName, ignored);
  ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, lowlevel::kPortServiceKey);
}

struct Seams {
  platform::RealFileSystem files;
  std::unique_ptr<platform::System> system = platform::win32::MakeSystem();
  std::unique_ptr<platform::RegistryWriter> registry = platform::win32::MakeRegistryWriter();
  platform::Win32ServiceControl services;
  lowlevel::PortInstallEnvironment Environment() {
    return {files, *system, *registry, services, true};
  }
};

class Win32PortLibrary : public ::testing::Test {
 protected:
  void SetUp() override { RemoveEverything(); }
  void TearDown() override { RemoveEverything(); }
};

TEST_F(Win32PortLibrary, InstallPutsFilesRegistryAndServiceInPlaceAndADriverThatWontStartFails) {
  const fs::path library = fs::path(SystemFolder()) / lowlevel::kPortLibraryName;
  const fs::path driver = fs::path(SystemFolder()) / "drivers" / lowlevel::kPortDriverName;
  // A library of another size is replaced.
  WriteFile(library, std::vector<std::uint8_t>(100, 0x11));
  const std::vector<std::uint8_t> carriedLibrary = StandInLibrary();
  const std::vector<std::uint8_t> carriedDriver = StandInDriver();
  Seams seams;
  const lowlevel::PortInstallResult installed =
      lowlevel::InstallPortDriver(seams.Environment(), {carriedLibrary, carriedDriver});

  EXPECT_TRUE(installed.filesWritten);
  EXPECT_EQ(Lower(installed.libraryPath), Lower((fs::path(SystemFolder()) / "ntport.dll").string()));
  EXPECT_EQ(fs::file_size(library), lowlevel::kPortLibraryBytes);
  EXPECT_EQ(fs::file_size(driver), lowlevel::kPortDriverBytes);
  EXPECT_EQ(ReadFile(library), carriedLibrary);
  EXPECT_EQ(ReadFile(driver), carriedDriver);

  // The registry entry.
  EXPECT_EQ(ReadDword("Type"), 1u);
  DWORD type = 0;
  EXPECT_EQ(ReadText("DisplayName", type), std::string("NTPort Library Driver"));
  const auto imagePath = ReadText("ImagePath", type);
  ASSERT_TRUE(imagePath);
  EXPECT_NE(Lower(*imagePath).find("drivers\\zntport.sys"), std::string::npos) << *imagePath;

  // The service, as the service manager reports it.
  const auto service = QueryService();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->type, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(service->start, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(service->displayName, "NTPort Library Driver");
  EXPECT_NE(Lower(service->binary).find("drivers\\zntport.sys"), std::string::npos)
      << service->binary;

  // The stand-in driver cannot be loaded, so the service does not start: a failure with its
  // reason, and the engine's port object is not ready (the program's device failure).
  EXPECT_FALSE(installed.ok);
  EXPECT_NE(installed.problem.find("did not start"), std::string::npos) << installed.problem;
  RemoveEverything();
  lowlevel::TNtPort port(
      lowlevel::InstallingPortLibraryOpener(seams.Environment(), {carriedLibrary, carriedDriver}));
  EXPECT_FALSE(port.Ready());
  EXPECT_NE(port.Error().find("did not start"), std::string::npos) << port.Error();

  // Both files already in place at their sizes: nothing is written, but the demand-start driver
  // is started again (kept files do not mean it runs now); Wine cannot start the stand-in, so
  // the port stays not ready with the same reason. (The library's load by its full path is
  // shown by the planted-library test.)
  const auto keptLibrary = fs::last_write_time(library);
  lowlevel::TNtPort again(
      lowlevel::InstallingPortLibraryOpener(seams.Environment(), {carriedLibrary, carriedDriver}));
  EXPECT_FALSE(again.Ready());
  EXPECT_NE(again.Error().find("did not start"), std::string::npos) << again.Error();
  EXPECT_EQ(fs::last_write_time(library), keptLibrary);
  EXPECT_EQ(ReadDword("Start"), 3u);
}

TEST_F(Win32PortLibrary, ACarriedFileOfAnotherSizeIsNeverWritten) {
  std::vector<std::uint8_t> shortLibrary = StandInLibrary();
  shortLibrary.resize(lowlevel::kPortLibraryBytes - 1);
  Seams seams;
  const lowlevel::PortInstallResult installed =
      lowlevel::InstallPortDriver(seams.Environment(), {shortLibrary, StandInDriver()});
  EXPECT_FALSE(installed.ok);
  EXPECT_NE(installed.problem.find("65536"), std::string::npos) << installed.problem;
  EXPECT_FALSE(fs::exists(fs::path(SystemFolder()) / lowlevel::kPortLibraryName));
  EXPECT_FALSE(QueryService());
}

// The Windows program takes the files from its own package: a packed zerdix.exe asked for the
// port-I/O path writes the carried library and driver byte for byte, registers the driver's
// service, and ends in the device failure (exit code 1, nothing flashed) when Wine cannot start
// the stand-in driver.
TEST_F(Win32PortLibrary, ThePackedProgramInstallsTheFilesItsPackageCarries) {
  namespace pkg = data::package;
  const std::vector<std::uint8_t> library = StandInLibrary();
  const std::vector<std::uint8_t> driver = StandInDriver();
  std::vector<std::uint8_t> program = ReadFile(ZERDIX_WINDOWS_PROGRAM);
  std::string error;
  const auto offset = tools::LocateBlock(program, error);
  ASSERT_TRUE(offset) << error;
  pkg::PackageContents contents;
  contents.optionDigits[pkg::kUsePortIoPathDigit - 1] = '1';
  pkg::PackageImage image;
  image.bytes.assign(131072, 0x11);
  image.newRevision = "1.05";
  contents.images.push_back(image);
  contents.carriedFiles[pkg::kCarriedPortLibrary] = library;
  contents.carriedFiles[pkg::kCarriedPortDriver] = driver;
  std::vector<std::uint8_t> stored(pkg::kStoredSize);
  app::AesImageEncipherer encipherer;
  pkg::PackageWriter writer(encipherer);
  pkg::PackageWriteResult result;
  ASSERT_TRUE(writer.Write(contents, std::span(stored).first(pkg::kBlockSize), result) &&
              pkg::PackageWriter::WriteCarriedFiles(contents, stored, result))
      << result.error;
  app::Package(std::span<std::uint8_t, pkg::kStoredSize>(stored)).WriteSeal();
  std::copy(stored.begin(), stored.end(), program.begin() + static_cast<std::ptrdiff_t>(*offset));

  const fs::path folder = fs::temp_directory_path() / "zerdix-packed-port";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path packed = folder / "zerdix.exe";
  WriteFile(packed, program);
  std::string command = "\"" + packed.string() + "\" /S /LOG";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.string().c_str(), &startup, &process));
  ASSERT_EQ(::WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
  DWORD exitCode = 999;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  EXPECT_EQ(exitCode, 1u);
  EXPECT_EQ(ReadFile(fs::path(SystemFolder()) / lowlevel::kPortLibraryName), library);
  EXPECT_EQ(ReadFile(fs::path(SystemFolder()) / "drivers" / lowlevel::kPortDriverName), driver);
  const auto service = QueryService();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->start, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(ReadDword("Start"), 3u);
  // The run log, beside the program.
  const std::vector<std::uint8_t> logBytes = ReadFile(folder / "log.txt");
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_NE(log.find("the port driver service zntport did not start"), std::string::npos) << log;
  fs::remove_all(folder);
}

// A library of the same name planted in the program's folder and in the current folder is never
// loaded: neither by the port library's open nor by a load by name once the program has set its
// search order. Every load of a copy leaves its path in the trace.
TEST_F(Win32PortLibrary, APlantedLibraryInTheProgramsOrTheCurrentFolderIsNeverLoaded) {
  const std::vector<std::uint8_t> library = StandInLibrary();
  const fs::path systemCopy = fs::path(SystemFolder()) / lowlevel::kPortLibraryName;
  WriteFile(systemCopy, library);

  char program[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, program, MAX_PATH);
  const fs::path programFolder = fs::path(program).parent_path();
  const fs::path scratch = fs::temp_directory_path() / "zerdix-planted";
  fs::create_directories(scratch);
  const fs::path trace = scratch / "loads.txt";
  fs::remove(trace);
  const fs::path plantedInProgram = programFolder / lowlevel::kPortLibraryName;
  const fs::path plantedInCurrent = scratch / lowlevel::kPortLibraryName;
  WriteFile(plantedInProgram, library);
  WriteFile(plantedInCurrent, library);
  const fs::path previous = fs::current_path();
  fs::current_path(scratch);
  ::SetEnvironmentVariableA("ZERDIX_PORT_LIBRARY_TRACE", trace.string().c_str());

  std::string error;
  {
    const auto opened = platform::OpenSystemPortIo(error);
    ASSERT_NE(opened, nullptr) << error;
    EXPECT_EQ(opened->InByte(0x71), 0xA5);
  }
  platform::UseSystemLibrarySearchOrder();
  HMODULE byName = ::LoadLibraryA(lowlevel::kPortLibraryName);
  if (byName != nullptr) ::FreeLibrary(byName);

  ::SetEnvironmentVariableA("ZERDIX_PORT_LIBRARY_TRACE", nullptr);
  fs::current_path(previous);
  fs::remove(plantedInProgram);
  fs::remove(plantedInCurrent);

  std::vector<std::string> loads;
  {
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) loads.push_back(Lower(line));
  }
  ASSERT_FALSE(loads.empty());
  for (const std::string& load : loads) EXPECT_EQ(load, Lower(systemCopy.string()));
  fs::remove_all(scratch);
}

}  // namespace
