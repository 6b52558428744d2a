// SPDX-License-Identifier: MIT
#include "app/ImageModelCheck.h"

#include <vector>

#include "data/ImageFormats.h"
#include "data/ImageScramble.h"
#include "data/InquiryRecord.h"
#include "data/PackageFields.h"

namespace zerdix::app {
namespace {

namespace inq = data::inquiry;
namespace pkg = data::package;

std::string IdentityText(std::string_view text) {
  const auto end = text.find_last_not_of(std::string_view(" \0", 2));
  if (end == std::string_view::npos) return {};
  const auto begin = text.find_first_not_of(' ');
  return std::string(text.substr(begin, end + 1 - begin));
}

std::string ImageRecordText(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  return IdentityText(std::string_view(reinterpret_cast<const char*>(bytes.data() + offset), size));
}

}  // namespace

ImageModelCheck CheckImageModel(const Package& package, std::size_t imageNumber,
                                std::span<const std::uint8_t> image, const RunOptions& options,
                                std::string_view driveVendor, std::string_view driveProduct) {
  ImageModelCheck check;
  const std::string vendor = IdentityText(driveVendor);
  const std::string product = IdentityText(driveProduct);
  // A drive that gave no identification (an abnormal device on a low-level path, a drive whose
  // firmware no longer runs) offers nothing to compare: the slot table's choice stands.
  if (vendor.empty() && product.empty()) return check;

  // The image as the worker writes it.
  std::vector<std::uint8_t> plain(image.begin(), image.end());
  const data::scramble::UnscrambleConditions conditions{
      .imageSize = plain.size(),
      .platformFamilyImage = data::image::IsPlatformFamilyImage(plain),
      .legacyModel = product.find(data::image::kLegacyModelProduct) != std::string::npos,
      .usePortIoPath = options.usePortIoPath,
      .bootContinuation = options.bootContinuation,
      .imageFromFile = options.imageFromFile,
      .narvImage = package.NarvImage(imageNumber),
  };
  if (data::scramble::WorkerUnscrambles(conditions)) {
    const std::string revision = package.NewRevision(imageNumber);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 4 && i < revision.size(); ++i) {
      sum += static_cast<unsigned char>(revision[i]);
    }
    data::scramble::ApplyScramble(plain, package.ScrambleBlock(imageNumber),
                                  static_cast<std::uint8_t>(sum & 0xFF));
  }

  const inq::RevisionSearch found = inq::FindRevision(plain, plain.size());
  if (!found.accepted) return check;
  check.imageVendor = ImageRecordText(plain, found.recordOffset + inq::kVendorOffset, inq::kVendorSize);
  check.imageProduct =
      ImageRecordText(plain, found.recordOffset + inq::kProductOffset, inq::kProductSize);
  if (check.imageVendor == vendor && check.imageProduct == product) {
    check.verdict = ImageModel::kSameModel;
    return check;
  }
  // Allowed only by a record of the image's own row that names this drive (or leaves the column
  // open) and carries the other-model mark; the row is sealed, so the mark cannot come from damage.
  for (std::size_t column = 0; column < pkg::kSlotColumns; ++column) {
    const SlotRecordView slot = package.Slot(imageNumber - 1, column);
    if (slot.placeholder || !slot.otherModel) continue;
    const std::string slotVendor = IdentityText(slot.vendor);
    const std::string slotProduct = IdentityText(slot.product);
    if ((slotVendor.empty() || slotVendor == vendor) &&
        (slotProduct.empty() || slotProduct == product)) {
      check.verdict = ImageModel::kOtherModelAllowed;
      return check;
    }
  }
  check.verdict = ImageModel::kOtherModelRefused;
  return check;
}

}  // namespace zerdix::app
