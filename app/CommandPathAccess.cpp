// SPDX-License-Identifier: MIT
#include "app/CommandPathAccess.h"

#include <cstdio>

#include "app/VersionPolicy.h"
#include "platform/MessagePump.h"

namespace zerdix::app {

// The drive object scans the drives while it is made here, and every other method dereferences
// atapi_, so it must exist once this body ends.
CommandPathAccess::CommandPathAccess(Machine& machine, const Package& package,
                                     const RunOptions& options)
    : package_(package), options_(options) {
  // Vendor commands (the unlock first) go only to the drives the package is for: matching and
  // the choice unlock those themselves.
  const device::AtapiEnvironment environment{machine.passThrough, machine.system, machine.clock,
                                             machine.ui, /*unlockOnOpen=*/false};
  // The long-revision option selects the extended revision mode; otherwise the mode argument is
  // null.
  if (options_.longRevisions) {
    atapi_ = std::make_unique<device::AtapiDevice>(environment,
                                                   device::AtapiDevice::kExtendedRevisionMode);
  } else {
    atapi_ = std::make_unique<device::AtapiDevice>(environment, nullptr);
  }
  // A chunk size from the package replaces the download chunk; without one the drive object keeps
  // its own setting.
  if (const auto chunk = package_.ChunkSize()) atapi_->SetDownloadSettings({.chunkSize = *chunk});
}

// Ids are every index from 0 to DriveCount() - 1, so an absent drive's id is listed too and Entry
// may return null for it.
std::vector<int> CommandPathAccess::DriveIds() const {
  std::vector<int> ids;
  for (int i = 0; i < atapi_->DriveCount(); ++i) ids.push_back(i);
  return ids;
}

DriveList CommandPathAccess::FillDriveList(DriveListFormat format) {
  // The edition rule chooses the format inside DriveMatcher, so both formats give the same list
  // here.
  static_cast<void>(format);  // the matcher reads the edition's format itself
  return DriveMatcher(*atapi_, package_, options_).FillDriveList();
}

// The entry is returned even when opening fails, with its allowed flag left as matching set it.
data::DriveEntry* CommandPathAccess::Choose(int id) {
  // Opening the drive again re-checks its model rules for the image it matched. A drive the
  // package may not update has nothing to re-check and is sent no vendor command.
  if (atapi_->OpenDrive(id)) {
    device::DriveEntry* opened = atapi_->DeviceEntry(id);
    if (opened != nullptr && opened->allowed) {
      VersionPolicy::PrepareVendorCommands(*atapi_);
      VersionPolicy policy(*atapi_, package_, options_);
      // The customer-code rule can be skipped by the options, but the model rule is always
      // checked; either failing clears allowed so this drive is not updated.
      const bool customerFails =
          !options_.skipCustomerRule && !policy.CustomerCodeRule(opened->imageIndex);
      if (customerFails || !policy.ModelRule(opened->imageIndex)) opened->allowed = false;
    }
  }
  return atapi_->DeviceEntry(id);
}

// With all false and no selected id, nothing is identified; open, ready and identify failures are
// ignored.
void CommandPathAccess::Redetect(bool all, std::optional<int> selectedId) {
  const auto identify = [this](int index) {
    if (!atapi_->OpenDrive(index)) return;
    static_cast<void>(atapi_->WaitReady(kReidentifyReadySeconds));
    static_cast<void>(atapi_->IdentifyUntilReady());
  };
  if (all) {
    for (int i = 0; i < atapi_->DriveCount(); ++i) identify(i);
  } else if (selectedId) {
    identify(*selectedId);
  }
}

// Always returns a value: with no current drive both identity and root stay empty, and the drive
// is closed either way.
std::optional<ReleasedDrive> CommandPathAccess::ReleaseCurrentDrive() {
  ReleasedDrive released;
  if (const device::DriveEntry* entry = atapi_->CurrentDeviceEntry()) {
    released.identity = device::DriveIdentity{entry->adapter, entry->path, entry->target,
                                              entry->lun,
                                              std::string(device::FieldText(entry->product))};
    released.root = entry->root;
  }
  atapi_->CloseDrive();
  return released;
}

// This path always returns a line, so the failure message lists the drive rather than an engine
// result code.
std::optional<std::string> CommandPathAccess::FailureListLine(int id) {
  const device::DriveEntry* entry = atapi_->DeviceEntry(id);
  if (entry == nullptr) return std::string();
  {
    char line[96];
    // The adapter is padded to two places, then vendor, product and revision are right-aligned to
    // 8, 16 and 8 characters; snprintf cuts anything past 95 characters.
    std::snprintf(line, sizeof line, "%2d-%d-%d-%d %8s%16s%8s\n", entry->adapter, entry->path,
                  entry->target, entry->lun,
                  std::string(device::FieldText(entry->vendor)).c_str(),
                  std::string(device::FieldText(entry->product)).c_str(),
                  std::string(device::FieldText(entry->revision)).c_str());
    return std::string(line);
  }
}

}  // namespace zerdix::app
