// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "app/Package.h"
#include "app/RunOptions.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "services/OSInfo.h"

namespace zerdix::app {

// How the boot-time continuation ended.
enum class BootContinuation : std::uint8_t {
  kArranged,         // the flash runs at the next boot: the caller shuts the machine down
  kNoBootProgram,    // the package has no boot-time program (or copy tool) for this system
  kImageUnreadable,  // image 1 could not be deciphered
  kNotInstalled,     // the image or the boot-time program could not be written or registered
};

// The boot-time continuation of a run that found no drive at all. The boot-time program is chosen
// by the running system's family and whether it is a 64-bit system; without one for this system
// nothing is written, registered or started. Otherwise image 1 (deciphered when the package is
// enciphered) is written as "FW.bin" into the system directory, the test program "testprog.exe"
// is started from the program's own folder when it is there, the boot-time program is installed to
// run at the next boot, and on a 64-bit Windows 7 or Server 2008 system the package's copy tool is
// written into the SysWOW64 folder and started. Only kArranged leaves the machine set for the
// next boot; the caller shuts it down then, and never otherwise.
[[nodiscard]] BootContinuation ContinueAtNextBoot(Package& package, RunOptions& options,
                                                  platform::System& system,
                                                  platform::FileSystem& files,
                                                  services::OSInfo& osInfo);

}  // namespace zerdix::app
