// SPDX-License-Identifier: MIT
#include "tools/pack/ImageChecks.h"

#include <algorithm>
#include <string_view>

#include "data/ImageFormats.h"
#include "data/InquiryRecord.h"
#include "data/PackageFields.h"

namespace zerdix::tools {
namespace {

namespace img = data::image;
namespace inq = data::inquiry;
namespace pkg = data::package;

constexpr std::size_t kTrailerSize = 16;

// The last 16 bytes must all lie between 0x21 and 0x7E, so a space or a control byte fails. An
// image shorter than 16 bytes never qualifies.
bool EndsInTextTrailer(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kTrailerSize &&
         std::all_of(bytes.end() - kTrailerSize, bytes.end(),
                     [](std::uint8_t b) { return b >= 0x21 && b <= 0x7E; });
}

// Returns an empty string when the size is acceptable; otherwise it returns the reason.
std::string SizeError(const pkg::PackageImage& image) {
  const std::size_t size = image.bytes.size();
  // Any marker10 other than kScrambledMarker takes the NARV path. An image of exactly header plus
  // trailer bytes, which has no payload, fails because the size must be strictly larger.
  if (image.marker10 != pkg::kScrambledMarker) {
    if (size > img::kNarvHeaderSize + img::kNarvTrailerSize) return {};
    return "a NARV image of " + std::to_string(size) +
           " bytes has no payload (it needs more than " +
           std::to_string(img::kNarvHeaderSize + img::kNarvTrailerSize) + " bytes)";
  }
  // Tests run in order: exact platform sizes, then whole-KiB plain sizes, then the text trailer.
  // The first match accepts the image.
  for (const std::size_t platform : {img::kR1BootImageSize, img::kR1MainImageSize,
                                     img::kR1FullImageSize, img::kO1FullImageSize}) {
    if (size == platform) return {};
  }
  // For example, 262144 bytes leaves remainder 0 and looks up 256 in kPlainImageKiB. 262145 bytes
  // is not a whole number of KiB, so only a platform size or the trailer can accept it.
  if (size % 1024 == 0 && std::find(img::kPlainImageKiB.begin(), img::kPlainImageKiB.end(),
                                    size / 1024) != img::kPlainImageKiB.end()) {
    return {};
  }
  if (EndsInTextTrailer(image.bytes)) return {};
  return "no download takes an image of " + std::to_string(size) +
         " bytes (a plain image measures 128, 256, 320, 512, 1024 or 2048 KiB, a platform image "
         "0x8004, 0x1B0008, 0x1B800C or 0x1F0008 bytes, a legacy image ends in a 16-character "
         "text trailer)";
}

// Reads `size` bytes at `offset` as text and trims them. The range must lie inside `bytes`, which
// the callers below take from an accepted INQUIRY record.
std::string Field(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
  return std::string(pkg::TrimText(std::string_view(
      reinterpret_cast<const char*>(bytes.data() + offset), size)));
}

}  // namespace

ImageCheckResult CheckImageContents(const pkg::PackageImage& image, const std::string& where,
                                    bool allowOtherModel) {
  ImageCheckResult result;
  // A size error returns at once. allowOtherModel cannot override it, and no model check runs.
  if (const std::string size = SizeError(image); !size.empty()) {
    result.error = where + ": " + size;
    return result;
  }
  std::vector<std::string> modelErrors;
  const auto found = inq::FindRevision(image.bytes, image.bytes.size());
  // A missing identification is collected with the model errors, so allowOtherModel can turn it
  // into a warning.
  if (!found.accepted) {
    modelErrors.push_back(where +
                          ": the image carries no drive identification (no INQUIRY record of its "
                          "firmware); it may not be a firmware image at all");
  } else {
    const std::string vendor =
        Field(image.bytes, found.recordOffset + inq::kVendorOffset, inq::kVendorSize);
    const std::string product =
        Field(image.bytes, found.recordOffset + inq::kProductOffset, inq::kProductSize);
    for (std::size_t i = 0; i < image.slots.size(); ++i) {
      const auto& slot = image.slots[i];
      const std::string_view slotVendor = pkg::TrimText(slot.vendor);
      const std::string_view slotProduct = pkg::TrimText(slot.product);
      // A slot that says so explicitly (sealed with the row) is for a drive of another model.
      if (!slot.otherModel && ((!slotVendor.empty() && slotVendor != vendor) ||
                               (!slotProduct.empty() && slotProduct != product))) {
        modelErrors.push_back(where + ".slots[" + std::to_string(i) + "]: names \"" +
                              std::string(slotVendor) + "\" \"" + std::string(slotProduct) +
                              "\" but the image is firmware for \"" + vendor + "\" \"" + product +
                              "\"");
      }
    }
  }
  if (modelErrors.empty()) return result;
  if (!allowOtherModel) {
    // Only the first model error is reported, with a hint about the override.
    result.error = modelErrors.front() + " (--allow-other-model packs it anyway)";
    return result;
  }
  // With the override, every collected model error becomes a warning and `error` stays empty.
  for (const auto& text : modelErrors) result.warnings.push_back(text + "; packed anyway");
  return result;
}

}  // namespace zerdix::tools
