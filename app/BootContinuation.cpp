// SPDX-License-Identifier: MIT
#include "app/BootContinuation.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "data/PackageLayout.h"

namespace zerdix::app {

namespace {

constexpr char kImageFileName[] = "FW.bin";
constexpr char kBootProgramName[] = "NtMFlash.exe";
constexpr char kTestProgramName[] = "testprog.exe";
constexpr char kCopyToolPath[] = "SysWOW64\\CopyFile.exe";
constexpr char kCommandInterpreter[] = "cmd.exe";

// The installer's table order, by the names of the package's boot program slots.
constexpr std::array<std::string_view, 10> kInstallerOrder{
    "server2008X86", "server2008X64", "win7X86",       "win7X64", "vistaX86",
    "vistaX64",      "server2003X86", "server2003X64", "xpX86",   "xpX64"};

// System families of the version code (bits 31-24) that need the copy tool on a 64-bit system.
constexpr std::uint32_t kFamilyServer2008 = 0x0C;
constexpr std::uint32_t kFamilyServer2008R2 = 0x0D;
constexpr std::uint32_t kFamilyWindows7 = 0x0E;

template <std::size_t N>
std::size_t SlotNamed(const std::array<data::package::ProgramSlot, N>& slots,
                      std::string_view name) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].name == name) return i;
  }
  return slots.size();
}

// The copy tool this system needs: none on a 32-bit system or another family; the Windows 7 tool
// on Windows 7, the Server 2008 tool on the Server 2008 family. An empty span: needed, but missing.
std::optional<std::span<const std::uint8_t>> CopyToolFor(const Package& package,
                                                         services::OSInfo& osInfo) {
  const std::uint32_t family = osInfo.WindowsVersionCode() >> 24;
  if (family != kFamilyWindows7 && family != kFamilyServer2008 && family != kFamilyServer2008R2) {
    return std::nullopt;
  }
  if (!osInfo.Is64BitSystem()) return std::nullopt;
  const auto& tools = data::package::kCopyToolTable;
  return package.CopyTool(SlotNamed(tools, family == kFamilyWindows7 ? "win7" : "server2008"));
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

}  // namespace

BootContinuation ContinueAtNextBoot(Package& package, RunOptions& options, platform::System& system,
                                    platform::FileSystem& files, services::OSInfo& osInfo) {
  // The boot-time program and the copy tool for this system come first: without them nothing is
  // written, and the machine is not shut down for a flash that could not happen.
  services::BootImageTable table{};
  for (std::size_t i = 0; i < kInstallerOrder.size(); ++i) {
    const auto program =
        package.BootProgram(SlotNamed(data::package::kBootSlotTable, kInstallerOrder[i]));
    table.images[i] = {program.empty() ? nullptr : program.data(), program.size()};
  }
  const services::BootImage* bootProgram = osInfo.BootImageFor(table);
  if (bootProgram == nullptr || bootProgram->data == nullptr || bootProgram->size == 0) {
    return BootContinuation::kNoBootProgram;
  }
  const auto copyTool = CopyToolFor(package, osInfo);
  if (copyTool && copyTool->empty()) return BootContinuation::kNoBootProgram;

  PackageStatus status;
  if (!package.DecipherImages(options, 1, 1, status)) return BootContinuation::kImageUnreadable;
  const auto image = package.ImageBytes(1);
  if (!files.WriteAll(files.Join(system.SystemDirectory(), kImageFileName), image)) {
    return BootContinuation::kNotInstalled;
  }

  // The test program is not part of the package; it is started from the program's own folder by
  // its full name, never looked up on the search path. Its outcome does not matter.
  const std::string testProgram = files.Join(system.ProgramFolder(), kTestProgramName);
  if (files.Exists(testProgram)) static_cast<void>(system.ShellOpen(testProgram, "", true));

  if (osInfo.InstallBootProgram(&table, kBootProgramName, kImageFileName) != 1) {
    return BootContinuation::kNotInstalled;
  }

  if (copyTool) {
    const std::string toolPath = files.Join(system.WindowsDirectory(), kCopyToolPath);
    if (files.WriteAll(toolPath, *copyTool)) {
      const std::string interpreter = files.Join(system.SystemDirectory(), kCommandInterpreter);
      static_cast<void>(system.ShellOpen(interpreter, "/c " + Quoted(toolPath), true));
    }
  }
  return BootContinuation::kArranged;
}

}  // namespace zerdix::app
