// SPDX-License-Identifier: MIT
#pragma once

#include <array>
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
};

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
  // "EXT" for a drive on a USB bus, "INT" for any other bus, empty when the bus cannot be read.
  [[nodiscard]] std::string Attachment(const device::DriveEntry& drive);

  device::AtapiDevice& device_;
  const Package& package_;
  const RunOptions& options_;
};

}  // namespace zerdix::app
