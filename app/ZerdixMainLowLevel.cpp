// SPDX-License-Identifier: MIT
// Start-up on the kernel-driver and port-I/O paths: the engine of the package's path takes the
// place of the command path's drive object.
#include "app/ZerdixMain.h"

#include "ui/Dialogs.h"

namespace zerdix::app {

bool TZerdixMain::CreateLowLevelPath() {
  // The kernel-driver path wins when a package asks for both.
  const bool portIo = !options_.useKernelDriverPath;
  if (portIo) {
    // Installing the port library and probing every channel takes a while: the short window says
    // so until the drives are found.
    ui::ShowPleaseWait(machine_.ui);
  }
  std::string problem;
  const LowLevelPath::Environment environment{
      machine_, devMgr_.get(), osInfo_.IsNtFamily(),
      [this](std::string_view line) { runLog_.Line(line); }};
  lowLevel_ = LowLevelPath::Create(
      portIo ? LowLevelPath::Kind::kPortIo : LowLevelPath::Kind::kKernelDriver, environment,
      problem);
  if (portIo) ui::HidePleaseWait(machine_.ui);
  if (lowLevel_) return true;
  // Without its library or driver the path cannot reach any drive: that is a device failure, not
  // an empty drive list.
  Log(std::string(portIo ? "PIO" : "KD") + ":OPEN=0," + problem);
  return false;
}

int TZerdixMain::DrivesFound() const {
  if (lowLevel_) return lowLevel_->FoundCount();
  return atapi_ ? atapi_->DriveCount() : 0;
}

}  // namespace zerdix::app
