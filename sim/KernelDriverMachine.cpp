// SPDX-License-Identifier: MIT
#include "sim/KernelDriverMachine.h"

#include <algorithm>
#include <cctype>

#include "data/PackageLayout.h"
#include "data/StandInFiles.h"

namespace zerdix::sim {
namespace {

// Compares two paths ignoring case. The four-iterator std::equal also requires equal lengths, so
// "c:\windows\system\mtkvxd.vxd" matches "C:\WINDOWS\SYSTEM\MTKVXD.VXD" but not a longer path that
// begins with it.
bool SameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// The bytes are built on the first call and kept in a function-local static, so every caller gets
// a reference to one vector that lives until the program ends.
const std::vector<std::uint8_t>& PlaceholderNtDriver() {
  static const std::vector<std::uint8_t> bytes =
      data::package::StandInCarriedFile(data::package::kCarriedFlashDriverNt);
  return bytes;
}

const std::vector<std::uint8_t>& PlaceholderVxdDriver() {
  static const std::vector<std::uint8_t> bytes =
      data::package::StandInCarriedFile(data::package::kCarriedFlashDriver9x);
  return bytes;
}

// Members initialize in their header order, so `files` is bound to the shared or the own file
// system before `host` and `services` are built from it.
KernelDriverMachine::KernelDriverMachine(const KernelDriverScenario& scenario,
                                         VirtualClock& virtualClock, SimFileSystem* sharedFiles)
    : clock(virtualClock),
      files(sharedFiles != nullptr ? *sharedFiles : ownFiles_),
      services(files, "C:\\WINDOWS"),
      pci(scenario.hostBridgeVendor),
      driver(scenario.driver, clock, pci,
             [this] {
               // The lambda runs at each load check, not at construction. It therefore sees the
               // system folder set in the body below and any file added later. A VxD file of zero
               // bytes does not count as present.
               if (ntFamily) return services.IsRunning("MTK");
               const std::string vxd = host.systemFolder + "\\MTKVXD.VXD";
               for (const auto& [path, bytes] : files.Files()) {
                 if (SameText(path, vxd) && !bytes.empty()) return true;
               }
               return false;
             }),
      ntFamily(scenario.driver.ntFamily) {
  if (scenario.specialController) {
    pci.AddSpecialIdeController(scenario.specialController->device,
                                scenario.specialController->timing40,
                                scenario.specialController->timing44);
  }
  // Set after `driver` is built, which works only because the lambda reads `host.systemFolder`
  // when it is called. NT machines keep what SimDriverHost itself set.
  if (!ntFamily) {
    host.tempFolder = "C:\\WINDOWS\\TEMP\\";
    host.systemFolder = "C:\\WINDOWS\\SYSTEM";
  }
}

// Built anew on each call. The two driver images are the shared vectors from the functions above.
lowlevel::MtkEnvironment KernelDriverMachine::Environment() {
  return lowlevel::MtkEnvironment{driver, services, files,   host,
                                  &cdroms, clock,  ntFamily,
                                  {PlaceholderNtDriver(), PlaceholderVxdDriver()}};
}

}  // namespace zerdix::sim
