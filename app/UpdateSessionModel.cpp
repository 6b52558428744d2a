// SPDX-License-Identifier: MIT
// The session's last check before a drive is written: does the image name the drive's model?
#include <string>

#include "app/ImageModelCheck.h"
#include "app/UpdateSession.h"
#include "ui/Dialogs.h"

namespace zerdix::app {

namespace {

// Cuts trailing spaces and NULs from a drive field, so "ABC  \0\0" becomes "ABC" and a field of
// only spaces and NULs becomes empty.
std::string DriveFieldText(std::string_view field) {
  const auto end = field.find_last_not_of(std::string_view(" \0", 2));
  return std::string(end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1));
}

}  // namespace

// True lets the flash go on; false means the drive is refused and nothing is written, with its
// fate set to kFlashFailed and the exit code set to kExitFailed.
bool UpdateSession::ImageModelAllows(DriveUpdate& update, std::size_t n,
                                     const device::DriveEntry& entry) {
  const std::string vendor = DriveFieldText(device::FieldText(entry.vendor));
  const std::string product = DriveFieldText(device::FieldText(entry.product));
  const ImageModelCheck check =
      CheckImageModel(package_, n, update.imageCopy, options_, vendor, product);
  const std::string driveModel = vendor + " " + product;
  // These two verdicts pass silently, with nothing logged and no fate recorded.
  if (check.verdict == ImageModel::kSameModel || check.verdict == ImageModel::kNotCarried) {
    return true;
  }
  // Every other verdict records the image's model name in the drive's fate, whether it is allowed
  // or refused.
  fates_[update.driveIndex].imageModel = check.ImageModelName();
  // A mismatch that the check allowed is logged as XM=1 and the flash goes on.
  if (check.verdict == ImageModel::kOtherModelAllowed) {
    window_.Log("XM=1,DRV=" + driveModel + ",IMG=" + check.ImageModelName());
    return true;
  }
  window_.Log("XM=0,DRV=" + driveModel + ",IMG=" + check.ImageModelName());
  fates_[update.driveIndex].result = kFlashFailed;
  modelRefused_ = true;
  update.refusedForModel = true;
  window_.SetExitCode(kExitFailed);
  // The error box appears only when messages are allowed; the refusal stands either way.
  if (window_.MessagesAllowed()) {
    static_cast<void>(window_.Message(
        std::string(ui::Text(ui::TextId::kErrorCaption, Language())),
        "The package's firmware for this drive is for another model (" + check.ImageModelName() +
            "), not for the " + driveModel +
            ". Nothing was written to the drive; obtain the update program for this model.",
        platform::MessageIcon::kError, platform::MessageButtons::kOk, true));
  }
  return false;
}

}  // namespace zerdix::app
