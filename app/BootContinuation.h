// SPDX-License-Identifier: MIT
#pragma once

#include "app/Package.h"
#include "app/RunOptions.h"
#include "platform/FileSystem.h"
#include "platform/System.h"
#include "services/OSInfo.h"

namespace zerdix::app {

// The boot-time continuation of a run that found no drive at all: image 1 (deciphered when the
// package is enciphered) is written as "FW.bin" into the system directory and the boot-time flash
// program of the running system is installed to run at the next boot with it. Errors are not
// reported: the caller's message and shutdown follow in any case.
void ContinueAtNextBoot(Package& package, RunOptions& options, platform::System& system,
                        platform::FileSystem& files, services::OSInfo& osInfo);

}  // namespace zerdix::app
