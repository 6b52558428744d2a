// SPDX-License-Identifier: MIT
// Installing the port library on the simulated PC: which files are written and kept, the
// driver's registry entry, and when its service is created and started. (The same install on
// the real system runs under Wine in win32_port_library_test.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lowlevel/PortLibraryInstall.h"
#include "sim/SimFileSystem.h"
#include "sim/SimRegistryWriter.h"
#include "sim/SimServiceControl.h"
#include "sim/SimSystem.h"

namespace zerdix::lowlevel {
namespace {

constexpr char kLibrary[] = "C:\\WINDOWS\\system32\\ntport.dll";
constexpr char kDriver[] = "C:\\WINDOWS\\system32\\drivers\\zntport.sys";

struct Pc {
  sim::SimFileSystem files;
  sim::SimSystem system;
  sim::SimRegistryWriter registry{system};
  sim::SimServiceControl services{files, "C:\\WINDOWS"};
  PortInstallEnvironment Environment(bool nt) { return {files, system, registry, services, nt}; }
};

TEST(PortLibraryInstall, FilesAreKeptOnlyAtTheirSizesAndAWriteCreatesAndStartsTheService) {
  const std::vector<std::uint8_t> library(kPortLibraryBytes, 0x4C);
  const std::vector<std::uint8_t> driver(kPortDriverBytes, 0x44);
  struct Row {
    const char* name;
    bool nt;
    std::vector<std::uint8_t> libraryBefore;  // empty: no file
    std::vector<std::uint8_t> driverBefore;
    bool written;
    std::vector<std::string> serviceCalls;
  };
  const Row rows[] = {
      {"a clean NT system", true, {}, {}, true, {"create zntport", "start zntport"}},
      // Kept files say nothing about the driver running now: it is started, and its service
      // created first when it is missing.
      {"both files in place", true, library, driver, false,
       {"start zntport", "create zntport", "start zntport"}},
      {"a library of another size", true, std::vector<std::uint8_t>(65'535, 1), driver, true,
       {"create zntport", "start zntport"}},
      {"a driver of another size", true, library, std::vector<std::uint8_t>(6'081, 1), true,
       {"create zntport", "start zntport"}},
      {"a 9x system: the library only", false, {}, {}, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pc pc;
    if (!row.libraryBefore.empty()) {
      ASSERT_TRUE(pc.files.WriteAll(kLibrary, row.libraryBefore));
    }
    if (!row.driverBefore.empty()) {
      ASSERT_TRUE(pc.files.WriteAll(kDriver, row.driverBefore));
    }
    const PortInstallResult result = InstallPortDriver(pc.Environment(row.nt), {library, driver});
    EXPECT_TRUE(result.ok) << result.problem;
    EXPECT_EQ(result.libraryPath, kLibrary);
    EXPECT_EQ(result.filesWritten, row.written);
    EXPECT_EQ(pc.files.ReadAll(kLibrary, 1 << 20), library);
    if (row.nt) {
      EXPECT_EQ(pc.files.ReadAll(kDriver, 1 << 20), driver);
    } else {
      EXPECT_FALSE(pc.files.Exists(kDriver));
    }
    EXPECT_EQ(pc.services.calls(), row.serviceCalls);
    if (!row.serviceCalls.empty()) {
      const auto& spec = pc.services.services().at("zntport").serviceSpec;
      EXPECT_EQ(spec.displayName, "NTPort Library Driver");
      EXPECT_EQ(spec.serviceType, 1u);
      EXPECT_EQ(spec.startType, 3u);
      EXPECT_EQ(spec.errorControl, 0u);
      EXPECT_EQ(spec.binaryPath, "System32\\Drivers\\zntport.sys");
      EXPECT_TRUE(pc.services.IsRunning("zntport"));
    }
    // The registry entry, written at first use on the NT family only.
    const auto key = pc.system.registry.find({platform::RegistryHive::kLocalMachine, kPortServiceKey});
    ASSERT_EQ(key != pc.system.registry.end(), row.nt);
    if (!row.nt) continue;
    const auto& values = key->second;
    EXPECT_EQ(values.at("Type").dword, 1u);
    // Demand start, as the service is created: the driver never runs at every boot.
    EXPECT_EQ(values.at("Start").dword, 3u);
    EXPECT_EQ(values.at("ErrorControl").dword, 1u);
    EXPECT_EQ(values.at("DisplayName").text, "NTPort Library Driver");
    EXPECT_EQ(values.at("ImagePath").text, "\\??\\C:\\WINDOWS\\system32\\drivers\\zntport.sys");
    EXPECT_TRUE(values.at("ImagePath").expandable);
  }
}

TEST(PortLibraryInstall, WhatCannotBePutInPlaceAtItsSizeIsAFailureWithItsReason) {
  const std::vector<std::uint8_t> library(kPortLibraryBytes, 0x4C);
  const std::vector<std::uint8_t> driver(kPortDriverBytes, 0x44);
  const std::vector<std::uint8_t> longDriver(kPortDriverBytes + 1, 0x44);
  struct Row {
    const char* name;
    PortLibraryFiles carried;
    std::string problem;
  };
  const Row rows[] = {
      {"no carried library", {{}, driver}, "this package does not carry it"},
      {"no carried driver", {library, {}}, "this package does not carry it"},
      {"a carried driver of another size", {library, longDriver}, "6081 bytes instead of 6080"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pc pc;
    const PortInstallResult result = InstallPortDriver(pc.Environment(true), row.carried);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.problem.find(row.problem), std::string::npos) << result.problem;
    EXPECT_FALSE(pc.files.Exists(kDriver));
    EXPECT_TRUE(pc.services.calls().empty());
  }
  // The driver that does not start.
  Pc pc;
  pc.services.managerWorks = true;
  ASSERT_TRUE(pc.files.WriteAll(kLibrary, library));
  sim::SimServiceControl refusing{pc.files, "C:\\NOWHERE"};  // finds no driver file to start
  const PortInstallResult result =
      InstallPortDriver({pc.files, pc.system, pc.registry, refusing, true}, {library, driver});
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.problem.find("did not start"), std::string::npos) << result.problem;
}

}  // namespace
}  // namespace zerdix::lowlevel
