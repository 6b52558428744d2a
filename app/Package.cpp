// SPDX-License-Identifier: MIT
#include "app/Package.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <istream>
#include <vector>

#include "app/EditionRules.h"
#include "app/OptionTables.h"
#include "data/ImageFormats.h"
#include "data/InquiryRecord.h"
#include "data/PackageContents.h"
#include "data/PackageFields.h"
#include "data/PackageKey.h"
#include "data/PackageSeal.h"
#include "services/AES.h"
#include "services/Sha256.h"

namespace zerdix::app {
namespace {

namespace pkg = data::package;

// Firmware file sizes, in whole KiB, taken when the file has no text trailer.
constexpr auto kAcceptedFileKiB = data::image::kPlainImageKiB;
// A text trailer: the last 16 bytes are all printable and none is a blank.
constexpr std::size_t kTrailerSize = 16;
// Bounds of a trailer byte. The blank (0x20), every control byte and every byte above 0x7E fall
// outside, so one such byte among the last 16 means the file has no text trailer.
constexpr std::uint8_t kTrailerLowest = 0x21;
constexpr std::uint8_t kTrailerHighest = 0x7E;
// The drive object's buffers hold 64 KiB; no download chunk may be larger.
constexpr std::uint32_t kMaxChunkSize = 65536;

// Names image `n` in messages, counting from 1 as the package fields do: 3 gives "image 3".
std::string ImageName(std::size_t n) {
  return "image " + std::to_string(n);
}

}  // namespace

// Runs over every record of every row, used or not. Zeroing the last byte of both revision fields
// means neither revision text can fill its whole field. A lowest revision longer than four
// characters after trimming, and not a placeholder, sets longRevisions: "1.02a" sets it, "1.02"
// does not. The flag is only ever set here, never cleared, and highest revisions are not looked
// at.
void Package::NormaliseSlotTable(RunOptions& options) {
  for (std::size_t row = 0; row < pkg::kSlotRows; ++row) {
    for (std::size_t column = 0; column < pkg::kSlotColumns; ++column) {
      const std::size_t record = pkg::SlotRecordOffset(row, column);
      block_[record + pkg::kSlotLowestRevision.End() - 1] = 0;
      block_[record + pkg::kSlotHighestRevision.End() - 1] = 0;
      const std::string lowest = pkg::GetText(
          block_, {record + pkg::kSlotLowestRevision.offset, pkg::kSlotLowestRevision.size});
      const std::string_view trimmed = pkg::TrimText(lowest);
      if (trimmed.size() > 4 && trimmed.find(pkg::kPlaceholderProbe) == std::string_view::npos) {
        options.longRevisions = true;
      }
    }
  }
}

// All reading goes into the copy `read`; `options` is replaced only after every step has passed,
// so a failing package leaves the caller's options as they were. The steps run in a fixed order:
// edition, option digits, image count, flag bits, the two header numbers, each image's bounds,
// then the seal. The seal check takes the image count just read.
bool Package::ReadHeader(RunOptions& options, PackageStatus& status) const {
  RunOptions read = options;
  read.currentImage = {0, block_.data() + pkg::kImageArea.offset, 0};
  StoreEditionCode(read, block_[pkg::kEditionOffset]);
  for (const OptionDigitRule& rule : OptionDigitRules()) {
    // Digit positions count from 1, so digit 1 is the first byte of the digit field.
    const std::uint8_t digit = block_[pkg::kOptionDigits.offset + rule.digit - 1];
    if (digit < '0' || digit > '9') {
      return status.Fail(PackageError::kOptionDigit, "Option digit " + std::to_string(rule.digit) +
                                                         " (" + std::string(rule.name) +
                                                         ") is not a decimal digit (byte " +
                                                         std::to_string(digit) + ").");
    }
    // A checked digit byte minus '0' is 0 to 9, so '7' stores 7.
    rule.store(read, digit - '0');
  }
  // Checked before the image loop, so neither CheckImage nor CheckSeal walks past the number of
  // images the block can hold.
  if (read.imageCount > pkg::kMaxImages) {
    return status.Fail(
        PackageError::kImageCount,
        "The package names " + std::to_string(read.imageCount) + " images; it holds at most 4.");
  }
  const std::uint8_t flags = block_[pkg::kFlagByteOffset];
  for (const FlagBitRule& rule : FlagBitRules()) {
    read.*rule.field = (flags >> rule.bit) & 1u;
  }
  const auto trayCycles = TrayCycles();
  if (!trayCycles) {
    return status.Fail(PackageError::kHeaderNumber,
                       "The tray cycle count (TRAY_OUT_IN_NO=) is not a decimal number.");
  }
  read.trayCycles = static_cast<int>(*trayCycles);
  // Only the chunk size's validity is checked here; nothing from it is stored in `read`.
  if (!ChunkSize()) {
    return status.Fail(PackageError::kHeaderNumber,
                       "The chunk size (FW_CONSTRAINTS=) is not a number from 1 to 65536.");
  }
  for (std::size_t n = 1; n <= read.imageCount; ++n) {
    if (!CheckImage(n, status)) {
      return false;
    }
  }
  if (!CheckSeal(read.imageCount, status)) {
    return false;
  }
  // Copies the package's setting of updateBootFirmware into its default field, so both hold the
  // value read from the header.
  read.updateBootFirmwareDefault = read.updateBootFirmware;
  options = read;
  return true;
}

// The digest binds an image to its slot-table row and its own header fields. It joins, in order,
// the whole of row n-1, then 22 bytes from the start key, 22 from the size key, 16 from the new
// revision key and 20 from the new boot revision key, then the SHA-256 of the stored image. It
// then hashes that whole join. The result is null when the image's fields fail CheckImage, which
// also keeps the hashed span inside the image area. Image 1 uses row 0.
std::optional<std::array<std::uint8_t, pkg::kDigestSize>> Package::ImageDigest(
    std::size_t n) const {
  PackageStatus ignored;
  if (!CheckImage(n, ignored)) {
    return std::nullopt;
  }
  // The image's own fields, then the digest of its stored bytes over the cipher span.
  const std::size_t rowStart = pkg::SlotRecordOffset(n - 1, 0);
  const std::size_t rowSize = pkg::kSlotColumns * pkg::kSlotRecordSize;
  std::vector<std::uint8_t> covered(block_.begin() + static_cast<std::ptrdiff_t>(rowStart),
                                    block_.begin() + static_cast<std::ptrdiff_t>(rowStart + rowSize));
  for (const pkg::Field field :
       {pkg::Field{pkg::ImageStartKey(n).offset, 22}, pkg::Field{pkg::ImageSizeKey(n).offset, 22},
        pkg::Field{pkg::NewRevisionKey(n).offset, 16},
        pkg::Field{pkg::NewBootRevisionKey(n).offset, 20}}) {
    covered.insert(covered.end(), block_.begin() + static_cast<std::ptrdiff_t>(field.offset),
                   block_.begin() + static_cast<std::ptrdiff_t>(field.End()));
  }
  // The stored bytes are hashed over CipherSpan of the size, the same span CheckImage bounds, not
  // over the plain size.
  const std::size_t start = pkg::kImageArea.offset + *ImageStart(n);
  const auto stored = services::Sha256(
      std::span<const std::uint8_t>(block_).subspan(start, pkg::CipherSpan(*ImageSize(n))));
  covered.insert(covered.end(), stored.begin(), stored.end());
  return services::Sha256(covered);
}

// Region `index`'s spans come from the stored block. A single span is hashed where it lies;
// several are copied end to end first. Both give the digest of the spans joined in order, so the
// single-span case only saves a copy.
std::array<std::uint8_t, pkg::kDigestSize> Package::RegionDigest(std::size_t index) const {
  const std::vector<pkg::Field> spans = pkg::SealedSpans(pkg::kSealedRegions[index], stored_);
  if (spans.size() == 1) {
    return services::Sha256(std::span<const std::uint8_t>(stored_).subspan(spans[0].offset,
                                                                            spans[0].size));
  }
  std::vector<std::uint8_t> covered;
  for (const pkg::Field span : spans) {
    covered.insert(covered.end(), stored_.begin() + static_cast<std::ptrdiff_t>(span.offset),
                   stored_.begin() + static_cast<std::ptrdiff_t>(span.End()));
  }
  return services::Sha256(covered);
}

// Rebuilds the whole seal in the stored block. It zeroes the seal field and writes the label, then
// the key material digest. Next come a scramble block digest for every image slot up to
// kMaxImages, each sealed region's digest and each image's digest. Images are counted from the raw
// image-count digit in the block, capped at kMaxImages. An image whose fields fail CheckImage
// keeps a zeroed digest.
void Package::WriteSeal() {
  std::fill_n(stored_.begin() + static_cast<std::ptrdiff_t>(pkg::kSeal.offset), pkg::kSeal.size, 0);
  std::copy(pkg::kSealLabelText.begin(), pkg::kSealLabelText.end(),
            stored_.begin() + static_cast<std::ptrdiff_t>(pkg::kSealLabel.offset));
  const auto put = [&](pkg::Field field, const std::array<std::uint8_t, pkg::kDigestSize>& digest) {
    std::copy(digest.begin(), digest.end(), stored_.begin() + static_cast<std::ptrdiff_t>(field.offset));
  };
  put(pkg::kKeyMaterialDigest, services::Sha256(KeyMaterial()));
  for (std::size_t n = 1; n <= pkg::kMaxImages; ++n) {
    put(pkg::ScrambleBlockDigest(n), services::Sha256(ScrambleBlock(n)));
  }
  for (std::size_t r = 0; r < pkg::kSealedRegions.size(); ++r) {
    put(pkg::SealedRegionDigest(r), RegionDigest(r));
  }
  const std::uint8_t count = block_[pkg::kOptionDigits.offset + pkg::kImageCountDigit - 1];
  // A digit byte of '3' gives three images; any byte that is not a digit gives none.
  const std::size_t images = count >= '0' && count <= '9' ? static_cast<std::size_t>(count - '0') : 0;
  for (std::size_t n = 1; n <= std::min(images, pkg::kMaxImages); ++n) {
    if (const auto digest = ImageDigest(n)) {
      put(pkg::ImageDigest(n), *digest);
    }
  }
}

// Stops at the first mismatch, and the message names the part that failed. An unlabelled block is
// accepted only when it names no image. A labelled block is checked in full: sealed regions first,
// then the key material, then the scramble block and image digest of images 1 to imageCount.
// Scramble blocks beyond the count are written by WriteSeal but not checked here.
bool Package::CheckSeal(std::size_t imageCount, PackageStatus& status) const {
  const auto recorded = [&](pkg::Field field) {
    return std::span<const std::uint8_t>(stored_).subspan(field.offset, field.size);
  };
  const auto matches = [&](pkg::Field field,
                           const std::array<std::uint8_t, pkg::kDigestSize>& digest) {
    const auto stored = recorded(field);
    return std::equal(digest.begin(), digest.end(), stored.begin());
  };
  const auto damaged = [&](const std::string& part) {
    return status.Fail(PackageError::kDamaged,
                       "The firmware package is damaged (" + part +
                           " does not match its recorded digest). Nothing was flashed; "
                           "obtain the update program again.");
  };
  const auto label = recorded(pkg::kSealLabel);
  // The label is compared byte for byte with kSealLabelText; whether it is there is what tells a
  // sealed block from an unsealed one.
  const bool labelled =
      std::equal(pkg::kSealLabelText.begin(), pkg::kSealLabelText.end(), label.begin(),
                 [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
  // An unpacked program holds no image and no seal. A sealed block is checked whatever its image
  // count says: the count is one of the sealed option digits.
  if (!labelled && imageCount == 0) {
    return true;
  }
  if (!labelled) {
    return status.Fail(PackageError::kDamaged,
                       "The firmware package is damaged (its digests are missing). Nothing was "
                       "flashed; obtain the update program again.");
  }
  // The settings first: they are small, and a changed option digit names itself.
  for (std::size_t r = 0; r < pkg::kSealedRegions.size(); ++r) {
    if (!matches(pkg::SealedRegionDigest(r), RegionDigest(r))) {
      return status.Fail(PackageError::kDamaged,
                         "The firmware package is damaged (" +
                             std::string(pkg::kSealedRegions[r].name) +
                             " do not match their recorded digest). Nothing was flashed; "
                             "obtain the update program again.");
    }
  }
  if (!matches(pkg::kKeyMaterialDigest, services::Sha256(KeyMaterial()))) {
    return damaged("the key material");
  }
  for (std::size_t n = 1; n <= imageCount; ++n) {
    if (!matches(pkg::ScrambleBlockDigest(n), services::Sha256(ScrambleBlock(n)))) {
      return damaged("scramble block " + std::to_string(n));
    }
    const auto digest = ImageDigest(n);
    if (!digest || !matches(pkg::ImageDigest(n), *digest)) {
      return damaged(ImageName(n));
    }
  }
  return true;
}

// Joins title and version with no blank added: a title "ZX" and version "1.2" give "ZX(1.2)".
std::string Package::Caption() const {
  return Title() + "(" + VersionText() + ")";
}

// An image is valid when n is 1 to kMaxImages, both of its fields parse as decimal numbers, and
// the cipher span from `start` stays inside the image area. The bound is tested as area size minus
// start, so start plus span cannot overflow. With an area of 1000 bytes, start 900 and a span of
// 200, 100 < 200 fails. Nothing is read from the image bytes themselves.
bool Package::CheckImage(std::size_t n, PackageStatus& status) const {
  if (n < 1 || n > pkg::kMaxImages) {
    return status.Fail(PackageError::kImageCount, ImageName(n) + " does not exist.");
  }
  const auto start = ImageStart(n);
  const auto size = ImageSize(n);
  if (!start || !size) {
    return status.Fail(PackageError::kImageField,
                       "The start or size of " + ImageName(n) + " is not a decimal number.");
  }
  const std::size_t span = pkg::CipherSpan(*size);
  if (*start > pkg::kImageArea.size || pkg::kImageArea.size - *start < span) {
    return status.Fail(PackageError::kImageOutsideArea,
                       ImageName(n) + " (" + std::to_string(*size) + " bytes at " +
                           std::to_string(*start) + ") reaches past the image area.");
  }
  return true;
}

// Nothing happens for a plain package or for an image taken from a file. Every image from first to
// last is checked before any is touched, so one bad field leaves all of them enciphered. Each
// image is deciphered in place over its size; running the same range again would decipher bytes
// that are already plain. options.currentImage ends on image `last`. An empty range (first > last)
// returns true with nothing done.
bool Package::DecipherImages(RunOptions& options, std::size_t first, std::size_t last,
                             PackageStatus& status) {
  if (!options.imageEnciphered || options.imageFromFile) {
    return true;
  }
  for (std::size_t n = first; n <= last; ++n) {
    if (!CheckImage(n, status)) {
      return false;
    }
  }
  // Built here, each time, from the key material; the key itself is never stored.
  const auto key = pkg::BuildImageKey(KeyMaterial());
  for (std::size_t n = first; n <= last; ++n) {
    const std::uint32_t start = *ImageStart(n);
    const std::uint32_t size = *ImageSize(n);
    options.currentImage = {start, block_.data() + pkg::kImageArea.offset + start, size};
    services::AES decryptor;
    decryptor.DecipherInPlace(options.currentImage.address, key.data(), size);
  }
  return true;
}

// Size rules: a file whose last 16 bytes are all printable (0x21-0x7E) ends with a text trailer
// and is taken whole, provided it fits the image area. Any other file must measure 128, 256, 320,
// 512, 1024 or 2048 whole KiB, and that many KiB are read (a remainder is left out). "BIN_SIZE1"
// then holds the file's length, "BIN_START1" is 0 since the file lies at the start of the area.
bool Package::LoadImageFromStream(std::istream& file, RunOptions& options, PackageStatus& status) {
  // The length comes from seeking to the end; tellg gives -1 when the stream cannot report it.
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (!file || end < 0) {
    return status.Fail(PackageError::kFileOpen, "The firmware file cannot be read.");
  }
  const auto length = static_cast<std::uint64_t>(end);
  bool textTrailer = false;
  // A file under 16 bytes has no trailer and falls to the size rule, where 0 KiB is refused.
  if (length >= kTrailerSize) {
    std::array<char, kTrailerSize> tail{};
    file.seekg(end - static_cast<std::streamoff>(kTrailerSize));
    if (!file.read(tail.data(), tail.size())) {
      return status.Fail(PackageError::kFileOpen, "The firmware file cannot be read.");
    }
    textTrailer = std::all_of(tail.begin(), tail.end(), [](char c) {
      const auto byte = static_cast<std::uint8_t>(c);
      return byte >= kTrailerLowest && byte <= kTrailerHighest;
    });
  }
  std::size_t amount = 0;
  if (textTrailer) {
    if (length > pkg::kImageArea.size) {
      return status.Fail(PackageError::kFileSize, "The firmware file has " +
                                                      std::to_string(length) +
                                                      " bytes; the image area holds " +
                                                      std::to_string(pkg::kImageArea.size) + ".");
    }
    amount = static_cast<std::size_t>(length);
  } else {
    // Counts whole KiB, truncated: a file of 262,500 bytes counts as 256 KiB, so 262,144 bytes are
    // read and the 356 left over are dropped.
    const std::uint64_t kib = length / 1024;
    if (std::find(kAcceptedFileKiB.begin(), kAcceptedFileKiB.end(), kib) ==
        kAcceptedFileKiB.end()) {
      return status.Fail(PackageError::kFileSize,
                         "The firmware file's size (" + std::to_string(kib) +
                             " KiB) is not one of 128, 256, 320, 512, 1024 or 2048 KiB.");
    }
    amount = static_cast<std::size_t>(kib * 1024);
  }
  // Read in place: the image area is the buffer, no copy of the image is made.
  const auto area = ImageArea();
  // clear() drops any state the measuring steps left on the stream, so the seek back to the start
  // takes effect.
  file.clear();
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(area.data()), static_cast<std::streamsize>(amount))) {
    return status.Fail(PackageError::kFileOpen, "The firmware file cannot be read.");
  }
  (void)pkg::PutDigits(block_, pkg::ImageSizeValue(1), length);
  (void)pkg::PutDigits(block_, pkg::ImageStartValue(1), 0);
  // Setting imageFromFile makes DecipherImages leave the image as it was read.
  options.imageCount = 1;
  options.imageFromFile = true;
  // Image 1's revision is taken from the file's own identification. Then every slot record not
  // already starting with '#' becomes a placeholder.
  FindRevisionInImage(amount);
  ClearSlotTable();
  return true;
}

bool Package::LoadImageFromFile(const std::string& path, RunOptions& options,
                                PackageStatus& status) {
  // A folder or a device opens like a file but has no size to take: only regular files are read.
  std::error_code code;
  // With an error_code, is_regular_file reports false instead of throwing when the path cannot be
  // examined.
  if (!std::filesystem::is_regular_file(path, code)) {
    return status.Fail(PackageError::kFileOpen,
                       "The firmware file cannot be opened (it is not a regular file).");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return status.Fail(PackageError::kFileOpen, "The firmware file cannot be opened.");
  }
  return LoadImageFromStream(file, options, status);
}

// Acts only when the search in the first `amount` bytes copied a revision; otherwise image 1's
// revision field keeps what it held.
void Package::FindRevisionInImage(std::size_t amount) {
  const auto found = data::inquiry::FindRevision(ImageArea(), amount);
  if (!found.copied) {
    return;
  }
  // The four revision characters replace the whole value: what a longer old value left behind
  // would otherwise read as part of the new revision.
  const pkg::Field value = pkg::NewRevisionValue(1);
  std::fill_n(block_.begin() + value.offset, value.size, 0);
  std::copy(found.revision.begin(), found.revision.end(), block_.begin() + value.offset);
}

void Package::ClearSlotTable() {
  for (std::size_t row = 0; row < pkg::kSlotRows; ++row) {
    for (std::size_t column = 0; column < pkg::kSlotColumns; ++column) {
      if (block_[pkg::SlotRecordOffset(row, column)] != '#') {
        pkg::PutPlaceholder(block_, row, column);
      }
    }
  }
}

std::optional<std::uint32_t> Package::ImageStart(std::size_t n) const {
  return pkg::GetNumber(block_, pkg::ImageStartValue(n));
}

std::optional<std::uint32_t> Package::ImageSize(std::size_t n) const {
  return pkg::GetNumber(block_, pkg::ImageSizeValue(n));
}

// The two markers are characters at fixed indexes inside image n's size key field.
ImageMarkers Package::Markers(std::size_t n) const {
  const std::size_t key = pkg::ImageSizeKey(n).offset;
  return {static_cast<char>(block_[key + pkg::kMarker1Index]),
          static_cast<char>(block_[key + pkg::kMarker10Index])};
}

// True unless image n's tenth marker is the scrambled marker.
bool Package::NarvImage(std::size_t n) const {
  return Markers(n).tenth != pkg::kScrambledMarker;
}

std::string Package::NewRevision(std::size_t n) const {
  return pkg::GetText(block_, pkg::NewRevisionValue(n));
}

std::string Package::NewBootRevision(std::size_t n) const {
  return pkg::GetText(block_, pkg::NewBootRevisionValue(n));
}

// A fixed-size view into the block; n is not range-checked here.
std::span<const std::uint8_t, pkg::kScrambleBlockSize> Package::ScrambleBlock(std::size_t n) const {
  return std::span<const std::uint8_t, pkg::kScrambleBlockSize>(
      block_.data() + pkg::ScrambleBlock(n).offset, pkg::kScrambleBlockSize);
}

// An empty span when the image's fields fail CheckImage. Otherwise it gives `size` bytes from
// `start`, pointing into the block rather than a copy.
std::span<std::uint8_t> Package::ImageBytes(std::size_t n) {
  PackageStatus ignored;
  if (!CheckImage(n, ignored)) {
    return {};
  }
  return ImageArea().subspan(*ImageStart(n), *ImageSize(n));
}

std::span<std::uint8_t> Package::ImageArea() {
  return block_.subspan(pkg::kImageArea.offset, pkg::kImageArea.size);
}

std::string Package::SignatureText() const {
  return pkg::GetText(block_, pkg::kSignature);
}
// True only when the flag byte is exactly kSignatureFlagChar.
bool Package::SignatureFlag() const {
  return block_[pkg::kSignatureFlagOffset] == pkg::kSignatureFlagChar;
}
std::string Package::VersionText() const {
  return pkg::GetText(block_, pkg::kVersionText);
}
std::string Package::PhoneText() const {
  return pkg::GetText(block_, pkg::kPhoneText);
}
std::string Package::Title() const {
  return pkg::GetText(block_, pkg::kTitle);
}
std::string Package::DateText() const {
  return pkg::GetText(block_, pkg::kDateText);
}
std::string Package::NetworkAddress() const {
  return pkg::GetText(block_, pkg::kNetworkAddress);
}
std::string Package::DisplayName() const {
  return pkg::GetText(block_, pkg::kDisplayName);
}

// Null for a non-number, for 0 and for anything above 64 KiB: 65536 passes, 65537 does not.
std::optional<std::uint32_t> Package::ChunkSize() const {
  const auto value = pkg::GetNumber(block_, pkg::kChunkSize);
  if (!value || *value == 0 || *value > kMaxChunkSize) {
    return std::nullopt;
  }
  return value;
}

// No range is checked here; ReadHeader casts the value to int.
std::optional<std::uint32_t> Package::TrayCycles() const {
  return pkg::GetNumber(block_, pkg::kTrayCycles);
}

std::uint8_t Package::EditionByte() const {
  return block_[pkg::kEditionOffset];
}
std::uint8_t Package::FlagByte() const {
  return block_[pkg::kFlagByteOffset];
}
// n counts from 1 and is not checked; the byte is returned raw, digit or not.
char Package::OptionDigit(std::size_t n) const {
  return static_cast<char>(block_[pkg::kOptionDigits.offset + n - 1]);
}

// Each text is cut to its field's character limit. A record is a placeholder only when its lowest
// revision starts with kPlaceholderProbe and the first byte of its highest revision, vendor and
// product fields is '#'. otherModel depends on the mark byte alone.
SlotRecordView Package::Slot(std::size_t row, std::size_t column) const {
  const std::size_t record = pkg::SlotRecordOffset(row, column);
  const auto text = [&](pkg::Field field, std::size_t chars) {
    return pkg::GetText(block_, {record + field.offset, std::min(field.size, chars)});
  };
  SlotRecordView view;
  view.lowestRevision = text(pkg::kSlotLowestRevision, pkg::kSlotRevisionChars);
  view.highestRevision = text(pkg::kSlotHighestRevision, pkg::kSlotRevisionChars);
  view.vendor = text(pkg::kSlotVendor, pkg::kSlotVendorChars);
  view.product = text(pkg::kSlotProduct, pkg::kSlotProductChars);
  view.attachment = text(pkg::kSlotAttachment, pkg::kSlotAttachmentChars);
  view.otherModel = block_[record + pkg::kSlotOtherModelMark] == pkg::kOtherModelMarkChar;
  view.placeholder = view.lowestRevision.starts_with(pkg::kPlaceholderProbe) &&
                     block_[record + pkg::kSlotHighestRevision.offset] == '#' &&
                     block_[record + pkg::kSlotVendor.offset] == '#' &&
                     block_[record + pkg::kSlotProduct.offset] == '#';
  return view;
}

// Only the row's first record is looked at.
bool Package::RowAcceptsEveryDrive(std::size_t row) const {
  return Slot(row, 0).placeholder;
}

// Empty when the size field is not a number or is larger than the boot slot; a size of 0 gives an
// empty span as well.
std::span<const std::uint8_t> Package::BootProgram(std::size_t index) const {
  const auto size = pkg::GetNumber(block_, pkg::SizeFieldValue(index));
  if (!size || *size > pkg::kBootSlotSize) {
    return {};
  }
  return std::span<const std::uint8_t>(block_).subspan(pkg::BootSlot(index).offset, *size);
}

std::span<const std::uint8_t> Package::CopyTool(std::size_t index) const {
  // The copy tools' size fields follow the boot programs' ones, at kBootSlotCount + index.
  const auto size = pkg::GetNumber(block_, pkg::SizeFieldValue(pkg::kBootSlotCount + index));
  if (!size || *size > pkg::kCopyToolSize) {
    return {};
  }
  return std::span<const std::uint8_t>(block_).subspan(pkg::CopyToolSlot(index).offset, *size);
}

// Read from the stored block, unlike the boot programs and copy tools. An index past
// kCarriedFileCount, a size that is missing or zero, or one larger than the slot gives an empty
// span.
std::span<const std::uint8_t> Package::CarriedFile(std::size_t index) const {
  if (index >= pkg::kCarriedFileCount) return {};
  const auto size = pkg::GetNumber(stored_, pkg::CarriedSizeValue(index));
  const pkg::Field slot = pkg::CarriedFileSlotField(index);
  if (!size || *size == 0 || *size > slot.size) {
    return {};
  }
  return std::span<const std::uint8_t>(stored_).subspan(slot.offset, *size);
}

// The raw key material, as a view into the block. DecipherImages builds the key from it each time,
// and WriteSeal and CheckSeal hash it.
std::span<const std::uint8_t, pkg::kKeyMaterial.size> Package::KeyMaterial() const {
  return std::span<const std::uint8_t, pkg::kKeyMaterial.size>(
      block_.data() + pkg::kKeyMaterial.offset, pkg::kKeyMaterial.size);
}

}  // namespace zerdix::app
