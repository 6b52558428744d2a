// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/Package.h"
#include "app/RunOptions.h"
#include "device/AtapiDevice.h"
#include "device/DriveEntry.h"

namespace zerdix::app {

// Characters of a plain revision (the INQUIRY field); longer ones are extended revisions.
inline constexpr std::size_t kShortRevisionChars = 4;

// Order of two texts as the version policy compares them: character by character in the order of
// their byte values (what the platform's comparison gives for the digits, capitals and the few
// signs revisions use). Negative, zero or positive.
[[nodiscard]] int CompareText(std::string_view a, std::string_view b);

// The version policy and the model rules: how a matched drive's firmware compares with the image's,
// and the maker's rules that decide whether a drive of a model may take an image at all. The rules
// work on the drive currently open on the AtapiDevice and send it vendor commands.
class VersionPolicy {
 public:
  // Opens the way for vendor commands to the drive open on `device`: the vendor unlock, unless
  // the device sent it already when it opened the drive. Only for a drive the package is for.
  static void PrepareVendorCommands(device::AtapiDevice& device);

  VersionPolicy(device::AtapiDevice& device, const Package& package, const RunOptions& options)
      : device_(device), package_(package), options_(options) {}

  // D: the drive's revision as matching compares it (four characters, or the trimmed extended
  // revision with `longRevisions`).
  [[nodiscard]] static std::string DriveRevisionText(const device::DriveEntry& drive,
                                                     bool longRevisions);
  // N: image `image`'s (row, from 0) new revision: four characters, or with `longRevisions` the
  // whole value (at most seven characters) trimmed.
  [[nodiscard]] std::string ImageRevisionText(std::size_t image) const;

  // Sets `driveNewer`, `sameVersion` and `downgradePermitted` of `drive` against image `image`.
  // A drive that accepts the 64-byte READ BUFFER of its download buffer has structured revisions
  // (family, then generation, then step); any other is compared as plain text.
  void CompareVersions(device::DriveEntry& drive, std::size_t image);

  // 1 when the drive's customer code allows image `image` (or `skipCustomerRule` is set).
  [[nodiscard]] bool CustomerCodeRule(std::size_t image);
  // 1 when the drive's model allows image `image`; may probe the hardware variant.
  [[nodiscard]] bool ModelRule(std::size_t image);
  // Identification rule A (code A) or B (code B): with `marked`, 1 only when the drive's
  // identification block begins with `code`; without, 1 only when it does not.
  [[nodiscard]] bool IdentificationRule(std::string_view code, bool marked);

 private:
  // The variant probe: 1 when it ran, with the variant bit (bit 1 of the status) in `variant`.
  [[nodiscard]] bool ProbeHardwareVariant(bool& variant);
  [[nodiscard]] std::string DriveProduct() const;
  [[nodiscard]] std::string DriveRevision() const;

  device::AtapiDevice& device_;
  const Package& package_;
  const RunOptions& options_;
};

// Whether the update needs the machine powered off and on: the drive's boot revision is old and
// its product is one of the restart models.
[[nodiscard]] bool RestartRule(std::string_view product, std::string_view bootRevision);

// Sets `updateBootFirmware` when it is clear and image `image`'s (row, from 0) boot revision
// differs from the drive's `bootRevision` ("N/A" always differs).
void BootFirmwareCheck(const Package& package, std::size_t image, std::string_view bootRevision,
                       RunOptions& options);

}  // namespace zerdix::app
