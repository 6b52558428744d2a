// SPDX-License-Identifier: MIT
// The update session on the kernel-driver and port-I/O paths: the drive is the engine's current
// drive, the worker runs the engine, and the engine's progress and step texts reach the window
// through the main thread.
#include <algorithm>
#include <string>

#include "app/LowLevelPath.h"
#include "app/UpdateSession.h"
#include "app/VersionPolicy.h"

namespace zerdix::app {

namespace {

// The low-level paths report progress in percent.
constexpr int kBarMaximum = 100;

std::string ShortRevision(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kShortRevisionChars)));
}

}  // namespace

void UpdateSession::AddLowLevelDrive(int id) {
  auto update = std::make_unique<DriveUpdate>();
  update->driveIndex = id;
  drives_.push_back(std::move(update));
}

bool UpdateSession::LowLevelRefuses(const device::DriveEntry& entry) {
  // The same rules as the command path's automatic choice: no downgrade without the package's
  // leave (or a forced flash), and a package that refuses its own revision is obeyed.
  if (entry.driveNewer && !options_.allowDowngrade && !options_.forceFlash) {
    window_.SetExitCode(Edition().newerDriveExitCode != kExitCodeUnchanged
                            ? Edition().newerDriveExitCode
                            : Edition().sameVersionExitCode);
    choiceRefused_ = true;
    choiceRefusalCode_ = window_.ExitCode();
    return true;
  }
  if (options_.refuseSameVersion && entry.sameVersion) {
    window_.Log("UP:NA=1");
    window_.SetExitCode(Edition().sameVersionExitCode);
    choiceRefused_ = true;
    choiceRefusalCode_ = window_.ExitCode();
    return true;
  }
  return false;
}

// B1: the first listed drive that is present and allowed, after the latest-firmware prompt.
bool UpdateSession::ChooseAutomatically(LowLevelPath& path) {
  platform::MainWindowView& view = window_.WindowView();
  for (std::size_t row = 0; row < view.driveRows.size(); ++row) {
    const int id = window_.DriveOfListRow(static_cast<int>(row));
    const device::DriveEntry* entry = path.Entry(id);
    if (entry == nullptr) continue;
    if (PromptCondition(*entry)) {
      // Unattended, the prompt closes itself and counts as yes.
      const bool yes = LatestFirmwarePrompt(options_.unattendedMessages, true);
      if (!yes) {
        window_.Quit();
        return false;
      }
    }
    if (!entry->present || !entry->allowed) continue;
    if (LowLevelRefuses(*entry)) {
      fates_[id].refused = true;
      continue;
    }
    static_cast<void>(path.Select(id));
    AddLowLevelDrive(id);
    view.lblOldFW.text = ShortRevision(device::FieldText(entry->revision));
    window_.Render();
    break;
  }
  return true;
}

// D for the engine's current drive: the image copy and the worker's record. There is no drive
// object: the running revision cannot be read, so the boot-code and restart-class steps do not
// apply, nor does the disc and tray handling.
bool UpdateSession::PrepareDrive(LowLevelPath& path, DriveUpdate& update) {
  const device::DriveEntry* entry = path.CurrentEntry();
  if (entry == nullptr) return false;
  const std::size_t n = entry->imageIndex + 1;

  // 1-2. The image copy and the scramble byte.
  const int scrambleByte = TakeImageCopy(update, n);
  if (!ImageModelAllows(update, n, *entry)) return true;

  // 3-5. The record, with the engine and its callbacks. The callbacks run on the worker's thread;
  // the window is changed on its own thread.
  _STRUCT_THREAD_PARAMETER& record = update.record;
  record = {};
  updating_ = true;
  record.mtkParameter.OnProgress = [this](int percent) {
    machine_.ui.Post([this, percent] { LowLevelProgress(percent); });
  };
  record.mtkParameter.OnMessage = [this](const std::string& text) {
    machine_.ui.Post([this, text] { LowLevelMessage(text); });
  };
  path.HandEngineTo(record, update.imageCopy, update.driveIndex);
  record.devMgr = window_.DevMgr();
  FillRecord(update, n, scrambleByte);
  restartClass_ = false;

  // 9. The profile file beside the program.
  ReadProfileFile(record);

  // 11. The worker.
  StartWorker(update);
  return true;
}

void UpdateSession::LowLevelProgress(int percent) {
  platform::MainWindowView& view = window_.WindowView();
  progressPosition_ = std::clamp(percent, 0, kBarMaximum);
  view.progressPercent = progressPosition_;
  view.lblPercent.text = std::to_string(progressPosition_) + " %";
  window_.Render();
}

void UpdateSession::LowLevelMessage(const std::string& text) {
  window_.WindowView().lblMsg.text = text;
  window_.Render();
}

// The engine's current drive (the selection made it so) is the one to flash.
void UpdateSession::TakeChosenDrive(LowLevelPath& path, int id) {
  static_cast<void>(path);
  AddLowLevelDrive(id);
}

}  // namespace zerdix::app
