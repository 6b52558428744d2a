// SPDX-License-Identifier: MIT
// The Linux system services against a fake sysfs tree and a recording program runner.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/LinuxSystem.h"
#include "tests/support/ScratchDir.h"

namespace zerdix::platform {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so one call can place a file deep inside a fresh sysfs tree.
// The text is written with a trailing newline, so the reader has to accept values that end in one.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text << "\n";
}

// One attribute file of one power supply. A supply with several attributes is listed once per
// attribute, and its type file is simply written again each time.
struct Supply {
  const char* name;
  const char* type;
  const char* attribute;
  const char* value;
};

TEST(LinuxPower, ReadsMainsAndBatteryFromSysfs) {
  // One scenario: the supplies to lay out and the acLineStatus and batteryFlag bytes expected from
  // them.
  struct Case {
    const char* name;
    std::vector<Supply> supplies;
    std::uint8_t ac;
    std::uint8_t battery;
  };
  const Case cases[] = {
      {"desktop without supplies", {}, PowerStatus::kAcOnline, PowerStatus::kNoBattery},
      {"laptop on mains, full",
       {{"AC", "Mains", "online", "1"}, {"BAT0", "Battery", "capacity", "95"},
        {"BAT0", "Battery", "status", "Full"}},
       PowerStatus::kAcOnline, 1},
      {"laptop unplugged, low",
       {{"AC", "Mains", "online", "0"}, {"BAT0", "Battery", "capacity", "20"},
        {"BAT0", "Battery", "status", "Discharging"}},
       PowerStatus::kAcOffline, PowerStatus::kBatteryLow},
      {"laptop unplugged, critical",
       {{"AC", "Mains", "online", "0"}, {"BAT0", "Battery", "capacity", "3"},
        {"BAT0", "Battery", "status", "Discharging"}},
       PowerStatus::kAcOffline, PowerStatus::kBatteryCritical},
      {"charging at 20 %",
       {{"ADP1", "Mains", "online", "1"}, {"BAT1", "Battery", "capacity", "20"},
        {"BAT1", "Battery", "status", "Charging"}},
       PowerStatus::kAcOnline, PowerStatus::kBatteryLow | 8},
      {"no mains supply listed, battery discharging",
       {{"BAT0", "Battery", "capacity_level", "Critical"},
        {"BAT0", "Battery", "status", "Discharging"}},
       PowerStatus::kAcOffline, PowerStatus::kBatteryCritical},
      {"a mouse's battery is not the system's",
       {{"hidpp_battery_0", "Battery", "scope", "Device"},
        {"hidpp_battery_0", "Battery", "capacity", "2"},
        {"hidpp_battery_0", "Battery", "status", "Discharging"}},
       PowerStatus::kAcOnline, PowerStatus::kNoBattery},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own scratch tree, so supplies from an earlier case cannot leak into a
    // later one.
    test_support::ScratchDir sys("zerdix-power");
    const fs::path folder = sys.path() / "class" / "power_supply";
    // The class folder is created even when a case has no supplies. That way the desktop case
    // reads an empty but existing folder, which the code expects to succeed, unlike the missing
    // root checked after the loop.
    fs::create_directories(folder);
    for (const Supply& supply : c.supplies) {
      Write(folder / supply.name / "type", supply.type);
      Write(folder / supply.name / supply.attribute, supply.value);
    }
    // ReadLinuxPower is given the sysfs root, not the power_supply folder.
    const auto status = ReadLinuxPower(sys.path());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->acLineStatus, c.ac);
    EXPECT_EQ(status->batteryFlag, c.battery);
  }
  // A root with no such tree gives an empty result rather than default values.
  EXPECT_FALSE(ReadLinuxPower("/nonexistent-sysfs-root"));
}

TEST(LinuxSystemServices, AdministratorVersionTimeAndExit) {
  test_support::ScratchDir dir("zerdix-linux-system");
  Write(dir / "os-release", "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n"
                            "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"");
  fs::create_directories(dir / "opt" / "zerdix");
  // The link points at a file that is never created. ProgramFolder is expected to be the folder of
  // the link's target, not the folder holding the link.
  fs::create_symlink(dir / "opt" / "zerdix" / "zerdix", dir / "exe");

  // These are captured by reference in the environment's callbacks, so the test can change them
  // between calls and the next call sees the new value.
  bool root = false;
  std::vector<std::vector<std::string>> runs;
  int runStatus = 0;
  LinuxSystemEnvironment environment;
  environment.sysRoot = dir.path();
  environment.osRelease = dir / "os-release";
  environment.executable = dir / "exe";
  // isRoot is asked on every query, which is why setting root to true further down changes what
  // ProcessTokenGroups returns.
  environment.isRoot = [&] { return root; };
  environment.kernel = [] {
    return std::optional<std::vector<std::string>>({"Linux", "6.1.0-58-amd64", "x86_64"});
  };
  // Each command is recorded instead of run. The status returned is the current runStatus, and a
  // non-zero status counts as a refusal.
  environment.run = [&](const std::vector<std::string>& argv) {
    runs.push_back(argv);
    return runStatus;
  };
  // tm_year counts from 1900 and tm_mon from zero, which is why the expected text shows month 12
  // for 11.
  environment.localTime = [] {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 6;
    return std::optional<std::tm>(t);
  };
  std::ostringstream notices;
  // Notices the system reports are collected here, so the test can look for them afterwards.
  LinuxSystem system(environment, notices);

  // Only root holds the administrators group, and only root may ask for a shutdown.
  EXPECT_EQ(system.ProcessTokenGroups()->size(), 0u);
  EXPECT_FALSE(system.EnablePrivilege("SeShutdownPrivilege"));
  root = true;
  ASSERT_EQ(system.ProcessTokenGroups()->size(), 1u);
  EXPECT_EQ(system.ProcessTokenGroups()->front().sid, kAdministratorsGroupSid);
  EXPECT_TRUE(system.EnablePrivilege("SeShutdownPrivilege"));

  const auto version = system.Version(true);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 0u);
  EXPECT_FALSE(version->extended);
  // The kernel's three fields are joined by spaces, and the os-release PRETTY_NAME follows after a
  // comma.
  EXPECT_EQ(version->csdVersion, "Linux 6.1.0-58-amd64 x86_64, Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(system.NativeProcessor(), Processor::kX64);
  EXPECT_FALSE(system.IsWow64());
  EXPECT_EQ(system.LocalDateTimeText(), "2026-12-13 04:05:06");
  EXPECT_EQ(system.ProgramFolder(), (dir / "opt" / "zerdix").string());

  // Restart and shutdown are asked of the init system; its refusal is a failure, said aloud.
  EXPECT_TRUE(system.ExitSystem(ExitKind::kRestart));
  // Set between the two calls, so only the poweroff request is refused.
  runStatus = 1;
  EXPECT_FALSE(system.ExitSystem(ExitKind::kShutdown));
  EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"systemctl", "reboot"},
                                                         {"systemctl", "poweroff"}}));
  // The refusal notice names the exact command that failed.
  EXPECT_NE(notices.str().find("systemctl poweroff"), std::string::npos);

  // Without a registry, writes fail and say so; reads find nothing.
  EXPECT_FALSE(system.RegistryWriteMultiString(RegistryHive::kLocalMachine, "SYSTEM\\Setup",
                                               "Pending", {"a"}));
  EXPECT_NE(notices.str().find("not available on Linux"), std::string::npos);
  EXPECT_FALSE(system.RegistryReadString(RegistryHive::kLocalMachine, "SOFTWARE", "x", 64));
  std::ostringstream writerNotices;
  // The registry writer is a separate object with its own notice stream, checked apart from the
  // system's.
  LinuxRegistryWriter writer(writerNotices);
  EXPECT_FALSE(writer.CreateKey(RegistryHive::kLocalMachine, "SOFTWARE\\Uninstall\\Zerdix"));
  EXPECT_FALSE(writer.WriteString(RegistryHive::kLocalMachine, "SOFTWARE\\Uninstall\\Zerdix",
                                  "DisplayName", "Zerdix"));
  EXPECT_NE(writerNotices.str().find("not available on Linux"), std::string::npos);
}

TEST(LinuxSystemServices, OsReleaseNameFallsBackToNameAndVersion) {
  test_support::ScratchDir dir("zerdix-os-release");
  Write(dir / "a", "NAME=Alpine\nVERSION='3.19'");
  // With no PRETTY_NAME, NAME and VERSION are joined by a space, and single quotes are stripped as
  // well as double quotes.
  EXPECT_EQ(ReadOsReleaseName(dir / "a"), "Alpine 3.19");
  EXPECT_EQ(ReadOsReleaseName(dir / "missing"), "");
}

}  // namespace
}  // namespace zerdix::platform
