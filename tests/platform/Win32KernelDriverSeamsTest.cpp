// SPDX-License-Identifier: MIT
// The kernel-driver seams on the real system (run under Wine here): a missing driver device is a
// plain open failure with the system's reason, a service can be created, found existing and
// removed, and the folders and the read-only attribute behave as the driver install needs.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/Win32KernelDriverSeams.h"

namespace {

using namespace zerdix::platform;

TEST(Win32KernelDriverSeams, AMissingDriverDeviceFailsToOpenWithTheSystemsReason) {
  Win32KernelDriverChannel channel;
  const KernelDriverOpenResult opened =
      channel.Open("\\\\.\\ZerdixNoSuchDriver", DriverAccess::kReadWrite);
  EXPECT_EQ(opened.handle, nullptr);
  EXPECT_NE(opened.systemError, 0u);
  KernelDriverDevice closed(nullptr);
  std::array<std::uint8_t, 4> out{};
  EXPECT_EQ(closed.Request(0x95002438, {}, out), 0);
}

// The flash chip driver is a 32-bit kernel driver: the 64-bit program refuses the path and names
// the 32-bit program; the 32-bit program offers it.
TEST(Win32KernelDriverSeams, The64BitProgramRefusesTheKernelDriverPathNamingThe32BitOne) {
  const std::string refusal = KernelDriverRefusal();
  if (sizeof(void*) == 8) {
    EXPECT_NE(refusal.find("64-bit Windows cannot load"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("32-bit zerdix.exe"), std::string::npos) << refusal;
  } else {
    EXPECT_EQ(refusal, "");
  }
}

TEST(Win32KernelDriverSeams, FoldersAndTheReadOnlyAttribute) {
  Win32DriverHost host;
  const auto temp = host.TempFolder();
  ASSERT_TRUE(temp.has_value());
  ASSERT_TRUE(host.WindowsFolder().has_value());
  EXPECT_FALSE(host.SystemFolder().empty());
  const std::string path = *temp + "zerdix-readonly-test.bin";
  { std::ofstream(path) << "x"; }
  // Taking away every write permission sets the read-only attribute on Windows.
  namespace fs = std::filesystem;
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_NE(std::remove(path.c_str()), 0);  // read-only: refused
  EXPECT_TRUE(host.ClearReadOnly(path));
  EXPECT_EQ(std::remove(path.c_str()), 0);
  EXPECT_FALSE(host.ClearReadOnly(path));
}

TEST(Win32KernelDriverSeams, AServiceIsCreatedFoundExistingAndDeleted) {
  Win32ServiceControl services;
  if (!services.OpenManager()) GTEST_SKIP() << "no right to manage services here";
  const DriverServiceSpec serviceSpec{"ZerdixSeamTest", "Zerdix seam test", 1, 3, 0,
                               "System32\\Drivers\\zerdix-seam-test.sys"};
  services.Delete(serviceSpec.name);  // a leftover of an interrupted run
  EXPECT_EQ(services.Create(serviceSpec), ServiceCreateResult::kCreated);
  EXPECT_EQ(services.Create(serviceSpec), ServiceCreateResult::kAlreadyExists);
  EXPECT_FALSE(services.Stop(serviceSpec.name));  // not running
  EXPECT_TRUE(services.Delete(serviceSpec.name));
  EXPECT_FALSE(services.Delete(serviceSpec.name));
}

}  // namespace
