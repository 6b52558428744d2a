// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/EditionRules.h"
#include "app/Package.h"
#include "app/RunOptions.h"
#include "device/AtapiDevice.h"

namespace zerdix::app {

// The window's drive list as matching leaves it.
struct DriveList {
  static constexpr int kRows = 16;
  std::vector<std::string> rows;            // cboDrives
  std::array<int, kRows> driveOfListRow{};  // the drive index each row shows
  int selectedRow = -1;                     // -1: the list is empty
  std::string detectedDrivesText;           // one line per row, each ended by "\n"
  // Drives another program holds open: they could not be opened, so nothing is known of them
  // and nothing was sent to them.
  std::vector<int> drivesInUse;
};

// The bus a drive hangs off as a slot record names it ("INT", "EXT"; empty when it cannot be
// told). Asked only when a record names an attachment.
using AttachmentQuery = std::function<std::string()>;

// Whether slot record `record` takes `drive` by its vendor, product and revision bounds and its
// attachment: the one comparison of both paths. Vendor and product compare case by case without
// their blank padding; revisions as text, the drive's extended revision against the trimmed
// bounds with `longRevisions`, else the first four characters of each. Without `attachment` a
// record that names one takes no drive.
[[nodiscard]] bool SlotRecordAccepts(const SlotRecordView& record, const data::DriveEntry& drive,
                                     bool longRevisions, const AttachmentQuery& attachment);

// Drive discovery: decides for every drive of the command path whether the package may update it
// and with which image (the slot table's rows and columns, then the model rules and the version
// comparison of VersionPolicy), and builds the drive list.
class DriveMatcher {
 public:
  DriveMatcher(device::AtapiDevice& device, const Package& package, const RunOptions& options)
      : device_(device), package_(package), options_(options) {}

  // Sets `allowed`, `imageIndex` and the version fields of every drive, from scratch.
  void MatchDrives();
  // Matches, then lists the drives (only the allowed ones with `listOnlyAllowed`) and selects the
  // last allowed row, or row 0 when none is.
  [[nodiscard]] DriveList FillDriveList();

  // One list line of `drive` in `format`.
  [[nodiscard]] static std::string ListLine(const device::DriveEntry& drive,
                                            DriveListFormat format);

 private:
  // Whether slot record (row, column) accepts the drive open on the device.
  [[nodiscard]] bool RecordAccepts(const device::DriveEntry& drive, std::size_t row,
                                   std::size_t column, bool tavo);
  // Whether any image row may be for the drive by its vendor and product alone (a placeholder
  // row is for every drive): only such a drive is sent vendor commands.
  [[nodiscard]] bool MayBeForPackage(const device::DriveEntry& drive) const;
  // "EXT" for a drive on a USB bus, "INT" for any other bus, empty when the bus cannot be read.
  [[nodiscard]] std::string Attachment(const device::DriveEntry& drive);

  // Whether the drive open now has had its vendor unlock (sent once, before the first rule that
  // needs vendor commands, and only to a drive a record names by vendor, product and revision).
  bool vendorCommandsReady_ = false;
  std::vector<int> drivesInUse_;

  device::AtapiDevice& device_;
  const Package& package_;
  const RunOptions& options_;
};

}  // namespace zerdix::app
