// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "sim/SimFileSystem.h"
#include "sim/SimSystem.h"
#include "services/OSInfo.h"

namespace zerdix::services {
namespace {

using platform::OsVersion;
using platform::Processor;
using platform::RegistryHive;
using platform::TokenGroup;
using sim::SimFileSystem;
using sim::SimSystem;

// Values placed in the last two OsVersion fields of the cases below.
constexpr std::uint16_t kEnterprise = 0x0002;
constexpr std::uint16_t kDatacenter = 0x0080;
constexpr std::uint16_t kPersonal = 0x0200;
constexpr std::uint16_t kBlade = 0x0400;
constexpr std::uint8_t kWorkstation = 1;
constexpr std::uint8_t kServer = 3;

// Describes one simulated system and the code expected for it. When sp6aHotfix is set, the hotfix
// registry key is added.
struct VersionCase {
  const char* name;
  OsVersion version;
  Processor processor;
  bool serverR2;
  bool sp6aHotfix;
  std::uint32_t expected;
};

TEST(OSInfo, WindowsVersionCodeFromVersionData) {
  const VersionCase cases[] = {
      {"XP Professional SP3",
       {5, 1, 2600, 2, "Service Pack 3", true, 3, 0x100, kWorkstation},
       Processor::kX86,
       false,
       false,
       0x07013000},
      {"XP Home",
       {5, 1, 2600, 2, "", true, 0, kPersonal, kWorkstation},
       Processor::kX86,
       false,
       false,
       0x07020000},
      {"NT 4 SP6a",
       {4, 0, 1381, 2, "Service Pack 6", true, 6, 0, kWorkstation},
       Processor::kX86,
       false,
       true,
       0x05136400},
      {"NT 4 SP6 without the hotfix",
       {4, 0, 1381, 2, "Service Pack 6", true, 6, 0, kWorkstation},
       Processor::kX86,
       false,
       false,
       0x05136000},
      {"Windows 7 x64 SP1",
       {6, 1, 7601, 2, "Service Pack 1", true, 1, 0x100, kWorkstation},
       Processor::kX64,
       false,
       false,
       0x0E001000},
      {"Windows 2000 Advanced Server",
       {5, 0, 2195, 2, "", true, 0, kEnterprise, kServer},
       Processor::kX86,
       false,
       false,
       0x06040000},
      {"XP x64",
       {5, 2, 3790, 2, "Service Pack 2", true, 2, 0, kWorkstation},
       Processor::kX64,
       false,
       false,
       0x07012001},
      {"Server 2003 Enterprise x64",
       {5, 2, 3790, 2, "", true, 0, kEnterprise, kServer},
       Processor::kX64,
       false,
       false,
       0x08040001},
      {"Server 2003 R2 Datacenter Itanium",
       {5, 2, 3790, 2, "", true, 0, kDatacenter, kServer},
       Processor::kItanium,
       true,
       false,
       0x09080003},
      {"Server 2003 Web (blade)",
       {5, 2, 3790, 2, "", true, 0, kBlade, kServer},
       Processor::kX86,
       false,
       false,
       0x08110000},
      {"Server 2003 Standard Itanium",
       {5, 2, 3790, 2, "", true, 0, 0, kServer},
       Processor::kItanium,
       false,
       false,
       0x08000000},  // no edition on Itanium
      {"Vista x86",
       {6, 0, 6000, 2, "", true, 0, kPersonal, kWorkstation},
       Processor::kX86,
       false,
       false,
       0x0A020000},
      {"Server 2008 R2",
       {6, 1, 7600, 2, "", true, 0, 0, kServer},
       Processor::kX64,
       false,
       false,
       0x0D070000},
      {"Windows 10",
       {10, 0, 19045, 2, "", true, 0, 0, kWorkstation},
       Processor::kX64,
       false,
       false,
       0x00000000},
      {"Windows 95 OSR2",
       {4, 0, 1111, 1, " B", true, 0, 0, 0},
       Processor::kX86,
       false,
       false,
       0x02030000},
      {"Windows 98 SE",
       {4, 10, 2222, 1, " A ", true, 0, 0, 0},
       Processor::kX86,
       false,
       false,
       0x03030000},
      {"Windows Me",
       {4, 90, 3000, 1, "", true, 0, 0, 0},
       Processor::kX86,
       false,
       false,
       0x04000000},
      {"Win32s", {3, 10, 0, 0, "", true, 0, 0, 0}, Processor::kX86, false, false, 0x01000000},
  };
  // A fresh SimSystem for each case stops a registry key added by one case from reaching the next.
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimSystem system;
    system.version = c.version;
    system.processor = c.processor;
    system.serverR2 = c.serverR2;
    // Only the key's presence is set up, with no values. The two NT 4 SP6 cases differ in nothing
    // else, yet their expected codes differ.
    if (c.sp6aHotfix) {
      system.AddKey(RegistryHive::kLocalMachine,
                    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009");
    }
    // On a failure, the actual code is printed in hex next to the expectation.
    EXPECT_EQ(WindowsVersionCode(system), c.expected) << std::hex << WindowsVersionCode(system);
  }
}

// When the extended version data is not available, the edition comes from the ProductType registry
// value. A missing key gives 0, and so does an 80-character value.
TEST(OSInfo, ShortVersionDataTakesTheEditionFromTheRegistry) {
  constexpr char kKey[] = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
  struct Case {
    const char* productType;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"WinNT", 0x05130000},
      {"LANMANNT", 0x05070000},
      {"ServerNT", 0x05040000},
      {"Other", 0x05000000},
      {nullptr, 0},  // key missing
      {"01234567890123456789012345678901234567890123456789012345678901234567890123456789", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productType ? c.productType : "(missing)");
    SimSystem system;
    system.version = OsVersion{4, 0, 1381, OsVersion::kPlatformNt, "", true, 0, 0, kWorkstation};
    // Turning this off is what sends WindowsVersionCode to the registry branch.
    system.extendedVersionWorks = false;
    if (c.productType)
      system.SetString(RegistryHive::kLocalMachine, kKey, "ProductType", c.productType);
    EXPECT_EQ(WindowsVersionCode(system), c.expected);
  }
}

// With no version data at all, the code is 0 and the system does not count as NT family.
TEST(OSInfo, NoVersionGivesZero) {
  SimSystem system;
  system.version.reset();
  EXPECT_EQ(WindowsVersionCode(system), 0u);
  SimFileSystem files;
  OSInfo os(system, files);
  EXPECT_FALSE(os.IsNtFamily());
}

// Only the S-1-5-32-544 group with its enabled flag makes IsAdministrator return 1. The same group
// marked deny-only gives 0, as do the 545 group alone and an unreadable token.
TEST(OSInfo, AdministratorOnlyWithTheGroupEnabled) {
  struct Case {
    const char* name;
    std::optional<std::vector<TokenGroup>> groups;
    int expected;
  };
  const Case cases[] = {
      {"enabled", std::vector<TokenGroup>{{"S-1-1-0", 7}, {"S-1-5-32-544", TokenGroup::kEnabled}},
       1},
      {"deny-only (filtered token)",
       std::vector<TokenGroup>{{"S-1-5-32-544", TokenGroup::kDenyOnly}}, 0},
      {"users only", std::vector<TokenGroup>{{"S-1-5-32-545", TokenGroup::kEnabled}}, 0},
      {"token unreadable", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimSystem system;
    system.tokenGroups = c.groups;
    SimFileSystem files;
    OSInfo os(system, files);
    EXPECT_EQ(os.IsAdministrator(), c.expected);
  }
}

// A default SimSystem is NT family. There, both calls enable SeShutdownPrivilege first and then
// record their exit requests in call order.
TEST(OSInfo, RestartNeedsTheShutdownPrivilegeOnNt) {
  SimSystem system;
  SimFileSystem files;
  OSInfo os(system, files);
  ASSERT_TRUE(os.IsNtFamily());
  EXPECT_EQ(os.RestartWindows(), 1);
  EXPECT_EQ(os.ShutdownWindows(), 1);
  EXPECT_EQ(system.exitRequests,
            (std::vector{platform::ExitKind::kRestart, platform::ExitKind::kShutdown}));
  EXPECT_EQ(system.privilegesEnabled.front(), "SeShutdownPrivilege");

  // When the privilege cannot be enabled, RestartWindows returns 0 and no third exit request is
  // recorded.
  system.privilegeGranted = false;
  EXPECT_EQ(os.RestartWindows(), 0);
  EXPECT_EQ(system.exitRequests.size(), 2u);  // nothing asked of the system

  // On the 9x platform, shutdown goes ahead even though the privilege is refused.
  SimSystem nineX;
  nineX.version = OsVersion{4, 10, 2222, OsVersion::kPlatformWindows9x, "", true, 0, 0, 0};
  nineX.privilegeGranted = false;  // 9x has no privileges to enable
  OSInfo os9x(nineX, files);
  EXPECT_EQ(os9x.ShutdownWindows(), 1);
  EXPECT_EQ(nineX.exitRequests.size(), 1u);
}

// Image i is i + 1 bytes, each of value i, so a file read back identifies the table index it came
// from.
class InstallBootProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 10; ++i) {
      images_[i].assign(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i));
      table_.images[i] = {images_[i].data(), images_[i].size()};
    }
    // The Session Manager key is created up front so that writing BootExecute can succeed.
    system_.AddKey(RegistryHive::kLocalMachine, kSessionManager);
  }
  std::vector<std::string> BootExecute() {
    return system_.registry[{RegistryHive::kLocalMachine, kSessionManager}]["BootExecute"]
        .multiText;
  }

  static constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  SimSystem system_;
  SimFileSystem files_;
  std::vector<std::uint8_t> images_[10];
  BootImageTable table_;
};

// Installing "fwboot.exe" with argument "X" writes image 3 as FWBOOT.exe under
// C:\WINDOWS\system32. BootExecute then ends up holding the autocheck entry followed by "FWBOOT
// X".
TEST_F(InstallBootProgramTest, WritesTheImageForTheSystemAndTheBootExecuteValue) {
  // Windows 7 x64 with a 32-bit process: the 64-bit Windows 7 image (index 3).
  system_.version = OsVersion{6, 1, 7601, OsVersion::kPlatformNt, "Service Pack 1", true, 1, 0, 1};
  system_.processor = Processor::kX64;
  system_.wow64 = true;
  OSInfo os(system_, files_);
  EXPECT_EQ(os.InstallBootProgram(&table_, "fwboot.exe", "X"), 1);
  EXPECT_EQ(files_.ReadAll("C:\\WINDOWS\\system32\\FWBOOT.exe", 100), images_[3]);
  EXPECT_EQ(BootExecute(), (std::vector<std::string>{"autocheck autochk *", "FWBOOT X"}));
}

// Each case pairs a version, product type and WOW64 flag with the expected image index. Windows
// 2000 and Windows 10 install nothing but still return 1.
TEST_F(InstallBootProgramTest, ImageChoiceByFamilyAndBitness) {
  struct Case {
    OsVersion version;
    bool wow64;
    int image;  // -1: nothing installed
  };
  const Case cases[] = {
      {{5, 1, 2600, 2, "", true, 0, 0, 1}, false, 8},
      {{5, 2, 3790, 2, "", true, 0, 0, 3}, true, 7},
      {{6, 0, 6000, 2, "", true, 0, 0, 1}, false, 4},
      {{6, 0, 6000, 2, "", true, 0, 0, 3}, true, 1},
      {{6, 1, 7600, 2, "", true, 0, 0, 3}, false, 0},
      {{5, 0, 2195, 2, "", true, 0, 0, 1}, false, -1},
      {{10, 0, 19045, 2, "", true, 0, 0, 1}, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version.major << "." << c.version.minor);
    // The previous case's file is removed, so a case that installs nothing leaves the file list
    // empty.
    files_.Remove("C:\\WINDOWS\\system32\\BOOT.exe");
    system_.version = c.version;
    system_.wow64 = c.wow64;
    OSInfo os(system_, files_);
    // The name "Boot" becomes BOOT.exe, and the argument is empty.
    EXPECT_EQ(os.InstallBootProgram(&table_, "Boot", ""), 1);
    if (c.image < 0) {
      EXPECT_TRUE(files_.Files().empty());
    } else {
      EXPECT_EQ(files_.ReadAll("C:\\WINDOWS\\system32\\BOOT.exe", 100), images_[c.image]);
    }
  }
}

TEST_F(InstallBootProgramTest, FailuresAndNothingToDo) {
  OSInfo os(system_, files_);
  // A null table or an empty name counts as nothing to do: the call returns 1 and writes no file.
  EXPECT_EQ(os.InstallBootProgram(nullptr, "fwboot", "X"), 1);
  EXPECT_EQ(os.InstallBootProgram(&table_, "", "X"), 1);
  EXPECT_TRUE(files_.Files().empty());

  // When the Session Manager key is read-only, the boot entry cannot be written and the call
  // returns 0.
  system_.readOnlyKeys.insert({RegistryHive::kLocalMachine, kSessionManager});
  EXPECT_EQ(os.InstallBootProgram(&table_, "fwboot", "X"), 0);

  // A boot entry must never point at a program that could not be written.
  system_.readOnlyKeys.clear();
  // Here the program file itself is refused, so the call returns 0 and BootExecute stays empty.
  files_.Refuse("C:\\WINDOWS\\system32\\FWBOOT.exe");
  EXPECT_EQ(os.InstallBootProgram(&table_, "fwboot", "X"), 0);
  EXPECT_TRUE(BootExecute().empty());
}

}  // namespace
}  // namespace zerdix::services
