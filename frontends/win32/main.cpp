// SPDX-License-Identifier: MIT
// zerdix.exe: the zerdix program with real windows.

#include <cstdlib>
#include <string>
#include <vector>

#include "app/EmbeddedPackage.h"
#include "app/Package.h"
#include "frontends/win32/WindowsProgram.h"
#include "platform/PortIo.h"

namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zerdix;
  // Before anything is loaded at run time: libraries by name come from the system folder only.
  platform::UseSystemLibrarySearchOrder();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  app::Package package(app::EmbeddedPackageBlock());
  return frontends::win32::RunWindowsProgram(arguments, package, Setting("ZERDIX_SIMULATION"),
                                             Setting("ZERDIX_SIMULATION_STATE"));
}
