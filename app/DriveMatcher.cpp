// SPDX-License-Identifier: MIT
#include "app/DriveMatcher.h"

#include <cstdio>

#include "app/VersionPolicy.h"
#include "data/PackageFields.h"
#include "data/ProductData.h"
#include "platform/ByteOrder.h"
#include "platform/ScsiRequestBlocks.h"

namespace zerdix::app {

namespace {

namespace pkg = data::package;
using data::package::TrimText;

// INQUIRY of 96 bytes; a drive of the TAVO line carries the mark at bytes 84-87.
constexpr std::uint8_t kTavoInquiryBytes = 96;
constexpr std::size_t kTavoOffset = 84;
constexpr std::string_view kTavoMark = "TAVO";
// Character 10 of the size key: "4" only for TAVO drives, "5" never for them.
constexpr char kTavoOnly = '4';
constexpr char kTavoNever = '5';
// Identification rule markers of the size key: character 10 "B" with character 1 "P" (rule A)
// or "E" (rule B).
constexpr char kRuleAMarker1 = 'P';
constexpr char kRuleBMarker1 = 'E';

std::string Truncated(std::string_view text, std::size_t chars) {
  return std::string(text.substr(0, chars));
}

// INQUIRY identification fields are blank-padded to their width (SPC-4 6.4.2) while a record holds
// the bare name; both are compared without the padding.
std::string_view WithoutPadding(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The text a record's revision bound is compared as.
std::string BoundText(const std::string& field, bool longRevisions) {
  if (longRevisions) return std::string(TrimText(field));
  return Truncated(field, kShortRevisionChars);
}

}  // namespace

bool SlotRecordAccepts(const SlotRecordView& record, const data::DriveEntry& drive,
                       bool longRevisions, const AttachmentQuery& attachment) {
  const std::string lowest = BoundText(record.lowestRevision, longRevisions);
  const std::string highest = BoundText(record.highestRevision, longRevisions);
  const std::string revision = VersionPolicy::DriveRevisionText(drive, longRevisions);
  const std::string vendor = Truncated(device::FieldText(drive.vendor), 8);
  const std::string product = Truncated(device::FieldText(drive.product), 16);
  const auto empty = [](std::string_view text) { return TrimText(text).empty(); };

  if (!empty(record.vendor) &&
      CompareText(WithoutPadding(vendor), WithoutPadding(record.vendor)) != 0) {
    return false;
  }
  if (!empty(record.product) &&
      CompareText(WithoutPadding(product), WithoutPadding(record.product)) != 0) {
    return false;
  }
  if (!empty(lowest) && revision < lowest) return false;
  if (!empty(highest) && revision > highest) return false;
  if (!empty(record.attachment) && (!attachment || attachment() != record.attachment)) {
    return false;
  }
  return true;
}

std::string DriveMatcher::Attachment(const device::DriveEntry& drive) {
  std::array<std::uint8_t, platform::kStorageDescriptorBytes> descriptor{};
  if (!device_.QueryStorageDescriptor(drive.root, descriptor)) return {};
  const auto busType = platform::ReadLe(descriptor, platform::kStorageBusTypeOffset, 4);
  return busType == platform::kBusTypeUsb ? "EXT" : "INT";
}

bool DriveMatcher::RecordAccepts(const device::DriveEntry& drive, std::size_t row,
                                 std::size_t column, bool tavo) {
  if (!SlotRecordAccepts(package_.Slot(row, column), drive, options_.longRevisions,
                         [this, &drive] { return Attachment(drive); })) {
    return false;
  }

  const ImageMarkers markers = package_.Markers(row + 1);
  if (options_.checkTavoDrives) {
    if (markers.tenth == kTavoOnly && !tavo) return false;
    if (markers.tenth == kTavoNever && tavo) return false;
  }
  // The model rules speak the maker's vendor commands: they go only to a drive a record names.
  if (!vendorCommandsReady_) {
    VersionPolicy::PrepareVendorCommands(device_);
    vendorCommandsReady_ = true;
  }
  VersionPolicy policy(device_, package_, options_);
  if (!options_.skipCustomerRule && !policy.CustomerCodeRule(row)) return false;
  if (!policy.ModelRule(row)) return false;
  const bool scrambledKey = markers.tenth == pkg::kScrambledMarker;
  if (!policy.IdentificationRule(data::product::kIdentificationCodeA,
                                 scrambledKey && markers.first == kRuleAMarker1)) {
    return false;
  }
  return policy.IdentificationRule(data::product::kIdentificationCodeB,
                                   scrambledKey && markers.first == kRuleBMarker1);
}

bool DriveMatcher::MayBeForPackage(const device::DriveEntry& drive) const {
  for (std::size_t row = 0; row < options_.imageCount; ++row) {
    if (package_.Slot(row, 0).placeholder) return true;
    for (std::size_t column = 0; column < pkg::kSlotColumns; ++column) {
      SlotRecordView model = package_.Slot(row, column);
      model.lowestRevision.clear();
      model.highestRevision.clear();
      model.attachment.clear();
      if (SlotRecordAccepts(model, drive, options_.longRevisions, nullptr)) return true;
    }
  }
  return false;
}

void DriveMatcher::MatchDrives() {
  drivesInUse_.clear();
  for (int i = 0; i < device_.DriveCount(); ++i) {
    device::DriveEntry* drive = device_.DeviceEntry(i);
    if (drive == nullptr) continue;  // not present: never allowed
    drive->allowed = false;
    drive->imageIndex = 0;
    drive->driveNewer = false;
    drive->sameVersion = false;
    drive->downgradePermitted = 0;

    bool tavo = false;
    const bool opened = device_.OpenDrive(i);
    vendorCommandsReady_ = false;
    if (!opened && device_.LastOpenError() == platform::kErrorBusy) drivesInUse_.push_back(i);
    // The extended revision is read with a vendor command, so the scan left it at the plain
    // revision: read it now from a drive a record may be for, before the revisions are compared.
    if (opened && options_.longRevisions && !device_.UnlocksOnOpen() && MayBeForPackage(*drive)) {
      VersionPolicy::PrepareVendorCommands(device_);
      vendorCommandsReady_ = true;
      if (device_.Identify()) {
        drive->extendedRevision = device_.CurrentIdentification().extendedRevision;
      }
    }
    if (opened && options_.checkTavoDrives) {
      const auto in = device_.InBuffer();
      std::fill_n(in.begin(), kTavoInquiryBytes, std::uint8_t{0});
      tavo = device_.Inquiry(0, 0, 0, kTavoInquiryBytes, 0) &&
             std::string_view(reinterpret_cast<const char*>(in.data()) + kTavoOffset,
                              kTavoMark.size()) == kTavoMark;
    }

    for (std::size_t row = 0; row < options_.imageCount && !drive->allowed; ++row) {
      bool accepted = package_.Slot(row, 0).placeholder;
      for (std::size_t column = 0; column < pkg::kSlotColumns && !accepted; ++column) {
        accepted = RecordAccepts(*drive, row, column, tavo);
      }
      if (!accepted) continue;
      drive->allowed = true;
      drive->imageIndex = static_cast<std::uint16_t>(row);
      VersionPolicy(device_, package_, options_).CompareVersions(*drive, row);
    }
  }
}

std::string DriveMatcher::ListLine(const device::DriveEntry& drive, DriveListFormat format) {
  char line[160];
  // A drive letter shows as "D:"; a device path (a Linux drive's "/dev/sr0") shows whole, and
  // apart from the name, since its first two characters name nothing.
  const bool deviceNode = !drive.root.empty() && drive.root.front() == '/';
  const std::string root = deviceNode ? drive.root.substr(0, 32) + " " : drive.root.substr(0, 2);
  const std::string identification(device::FieldText(drive.vendorProduct));
  const std::string revision(device::FieldText(drive.revision));
  if (format == DriveListFormat::kRootName) {
    std::snprintf(line, sizeof line, "%s%24s %4s", root.c_str(), identification.c_str(),
                  revision.c_str());
  } else {
    std::snprintf(line, sizeof line, "%2d-%d-%d-%d %s%24s %4s", drive.adapter, drive.path,
                  drive.target, drive.lun, root.c_str(), identification.c_str(), revision.c_str());
  }
  return line;
}

DriveList DriveMatcher::FillDriveList() {
  DriveList list;
  list.driveOfListRow.fill(0);
  MatchDrives();
  list.drivesInUse = drivesInUse_;
  for (int i = 0; i < device_.DriveCount(); ++i) {
    device::DriveEntry* drive = device_.DeviceEntry(i);
    if (drive == nullptr) continue;
    if (options_.listOnlyAllowed && !drive->allowed) continue;
    if (static_cast<int>(list.rows.size()) >= DriveList::kRows) break;
    if (!drive->root.empty() && drive->root.front() == '0') drive->root.front() = ' ';
    const std::string line = ListLine(*drive, EditionRuleFor(options_.editionCode).listFormat);
    list.detectedDrivesText += line + "\n";
    list.driveOfListRow[list.rows.size()] = i;
    list.rows.push_back(line);
  }
  if (list.rows.empty()) return list;
  list.selectedRow = 0;
  for (std::size_t row = 0; row < list.rows.size(); ++row) {
    const device::DriveEntry* drive = device_.DeviceEntry(list.driveOfListRow[row]);
    if (drive != nullptr && drive->allowed) list.selectedRow = static_cast<int>(row);
  }
  return list;
}

}  // namespace zerdix::app
