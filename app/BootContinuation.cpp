// SPDX-License-Identifier: MIT
#include "app/BootContinuation.h"

#include <array>
#include <string_view>

#include "data/PackageLayout.h"

namespace zerdix::app {

namespace {

constexpr char kImageFileName[] = "FW.bin";
constexpr char kBootProgramName[] = "NtMFlash.exe";

// The installer's table order, by the names of the package's boot program slots.
constexpr std::array<std::string_view, 10> kInstallerOrder{
    "server2008X86", "server2008X64", "win7X86",       "win7X64", "vistaX86",
    "vistaX64",      "server2003X86", "server2003X64", "xpX86",   "xpX64"};

std::size_t StorageSlot(std::string_view name) {
  const auto& slots = data::package::kBootSlotTable;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].name == name) return i;
  }
  return slots.size();
}

}  // namespace

void ContinueAtNextBoot(Package& package, RunOptions& options, platform::System& system,
                        platform::FileSystem& files, services::OSInfo& osInfo) {
  PackageStatus status;
  if (!package.DecipherImages(options, 1, 1, status)) return;
  const auto image = package.ImageBytes(1);
  static_cast<void>(files.WriteAll(files.Join(system.SystemDirectory(), kImageFileName), image));

  services::BootImageTable table{};
  for (std::size_t i = 0; i < kInstallerOrder.size(); ++i) {
    const auto program = package.BootProgram(StorageSlot(kInstallerOrder[i]));
    table.images[i] = {program.empty() ? nullptr : program.data(), program.size()};
  }
  static_cast<void>(osInfo.InstallBootProgram(&table, kBootProgramName, kImageFileName));
}

}  // namespace zerdix::app
