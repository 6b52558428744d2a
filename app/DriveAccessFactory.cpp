// SPDX-License-Identifier: MIT
// The drive-access factory: the one place that looks at which path the package asks for.
#include "app/DriveAccessFactory.h"

#include "app/CommandPathAccess.h"
#include "app/LowLevelPath.h"
#include "ui/Dialogs.h"

namespace zerdix::app {

std::unique_ptr<DriveAccess> CreateDriveAccess(const DriveAccessEnvironment& env,
                                               std::string& problem) {
  const RunOptions& options = env.options;
  if (!options.useKernelDriverPath && !options.usePortIoPath) {
    return std::make_unique<CommandPathAccess>(env.machine, env.package, env.options);
  }
  // The kernel-driver path wins when a package asks for both.
  const bool portIo = !options.useKernelDriverPath;
  if (portIo) {
    // Installing the port library and probing every channel takes a while: the short window says
    // so until the drives are found.
    ui::ShowPleaseWait(env.machine.ui);
  }
  std::string reason;
  std::unique_ptr<LowLevelPath> path = LowLevelPath::Create(
      portIo ? LowLevelPath::Kind::kPortIo : LowLevelPath::Kind::kKernelDriver, env, reason);
  if (portIo) ui::HidePleaseWait(env.machine.ui);
  if (path) return path;
  // Without its library or driver the path cannot reach any drive: that is a device failure, not
  // an empty drive list.
  problem = std::string(portIo ? "PIO" : "KD") + ":OPEN=0," + reason;
  return nullptr;
}

}  // namespace zerdix::app
