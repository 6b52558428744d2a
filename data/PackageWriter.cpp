// SPDX-License-Identifier: MIT
#include "data/PackageWriter.h"

#include <algorithm>
#include <string_view>

#include "data/EmptyPackage.h"
#include "data/ImageFormats.h"
#include "data/ImageScramble.h"
#include "data/PackageFields.h"
#include "data/PackageKey.h"

namespace zerdix::data::package {
namespace {

std::string ImageName(std::size_t n) {
  return "image " + std::to_string(n);
}

// Printable means the ASCII range from space (0x20) to tilde (0x7E), inclusive.
bool IsPrintable(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte <= 0x7E;
}

// One header text field; the message names the field when the text is too long.
bool PutHeaderText(std::span<std::uint8_t> block, Field field, std::string_view text,
                   std::string_view name, PackageWriteResult& result) {
  // The message gives the limit as field.size - 1. For example, a 16-byte field is reported as
  // allowing 15 characters.
  if (!PutText(block, field, text)) {
    return result.Fail(std::string(name) + " is longer than " + std::to_string(field.size - 1) +
                       " characters");
  }
  return true;
}

bool PutSlotText(std::span<std::uint8_t> block, std::size_t record, Field field,
                 std::size_t maxChars, std::string_view text, std::string_view what,
                 PackageWriteResult& result) {
  // The length is checked against maxChars before writing, so the message can quote the offending
  // text. PutText's result is then discarded.
  if (text.size() > maxChars) {
    return result.Fail(std::string(what) + " \"" + std::string(text) + "\" is longer than " +
                       std::to_string(maxChars) + " characters");
  }
  (void)PutText(block, {record + field.offset, field.size}, text);
  return true;
}

bool PutSlotRow(std::span<std::uint8_t> block, std::size_t row, const PackageImage& image,
                PackageWriteResult& result) {
  // A row has kSlotColumns records. Extra records are refused, not dropped.
  if (image.slots.size() > kSlotColumns) {
    return result.Fail(ImageName(row + 1) + " has more than " + std::to_string(kSlotColumns) +
                       " slot records");
  }
  for (std::size_t column = 0; column < image.slots.size(); ++column) {
    const SlotRecordText& slot = image.slots[column];
    const std::string where = ImageName(row + 1) + " slot " + std::to_string(column + 1);
    if (slot.lowestRevision.starts_with('#')) {
      return result.Fail(where + ": a lowest revision may not begin with \"#\"");
    }
    if (!slot.attachment.empty() && slot.attachment != "EXT" && slot.attachment != "INT") {
      return result.Fail(where + ": attachment must be \"EXT\", \"INT\" or empty");
    }
    const std::size_t record = SlotRecordOffset(row, column);
    // Each record is cleared before its texts go in, so it holds only this slot's texts and zero
    // padding, whatever the earlier steps left there.
    std::fill_n(block.begin() + record, kSlotRecordSize, 0);
    // The chain stops at the first text that is too long, and result.error names that slot and
    // field.
    if (!PutSlotText(block, record, kSlotLowestRevision, kSlotRevisionChars, slot.lowestRevision,
                     where + " lowest revision", result) ||
        !PutSlotText(block, record, kSlotHighestRevision, kSlotRevisionChars, slot.highestRevision,
                     where + " highest revision", result) ||
        !PutSlotText(block, record, kSlotVendor, kSlotVendorChars, slot.vendor, where + " vendor",
                     result) ||
        !PutSlotText(block, record, kSlotProduct, kSlotProductChars, slot.product,
                     where + " product", result) ||
        !PutSlotText(block, record, kSlotAttachment, kSlotAttachmentChars, slot.attachment,
                     where + " attachment", result)) {
      return false;
    }
    // Only a slot marked otherModel gets the mark character. Any other slot keeps the zero written
    // by the fill above.
    if (slot.otherModel) block[record + kSlotOtherModelMark] = kOtherModelMarkChar;
  }
  return true;
}

// Worker's legacy-model test, as far as the package can tell: a row that names the legacy model
// is for drives that take the legacy download, which never removes a scramble.
bool RowNamesLegacyModel(const PackageImage& image) {
  // A single slot whose product text contains the legacy model product is enough to mark the whole
  // row.
  return std::any_of(image.slots.begin(), image.slots.end(), [](const SlotRecordText& slot) {
    return slot.product.find(image::kLegacyModelProduct) != std::string::npos;
  });
}

bool PlaceImages(const PackageContents& contents, PackageWriteResult& result) {
  // An image without an explicit start is placed right after the previous image's cipher span.
  // Example: image 1 has 100 bytes at 0, so its span is 112 and image 2 defaults to 112.
  std::size_t next = 0;
  for (std::size_t i = 0; i < contents.images.size(); ++i) {
    const PackageImage& image = contents.images[i];
    const std::string name = ImageName(i + 1);
    if (image.bytes.empty()) {
      return result.Fail(name + " is empty");
    }
    // `next` follows the last placed image, even one with an explicit start. An image without a
    // start therefore goes after whichever image came just before it in the list.
    const std::size_t start = image.start.value_or(next);
    const std::size_t span = CipherSpan(image.bytes.size());
    // `start` is compared first, so `kImageArea.size - start` cannot wrap below zero.
    if (start > kImageArea.size || kImageArea.size - start < span) {
      return result.Fail(name + " (" + std::to_string(image.bytes.size()) + " bytes at " +
                         std::to_string(start) + ") does not fit in the image area of " +
                         std::to_string(kImageArea.size) +
                         " bytes (with its closing cipher block)");
    }
    // Placements are recorded before any bytes are written. `scrambled` starts false, and the
    // start and size are narrowed to 32 bits.
    result.images[i] = {static_cast<std::uint32_t>(start),
                        static_cast<std::uint32_t>(image.bytes.size()), span, false};
    next = start + span;
  }
  // Deciphering one image must never touch another, so the enciphered spans may not overlap.
  for (std::size_t a = 0; a < contents.images.size(); ++a) {
    for (std::size_t b = a + 1; b < contents.images.size(); ++b) {
      const ImagePlacement& first = result.images[a];
      const ImagePlacement& second = result.images[b];
      if (first.start < second.start + second.cipherSpan &&
          second.start < first.start + first.cipherSpan) {
        return result.Fail(ImageName(a + 1) + " and " + ImageName(b + 1) +
                           " overlap in the image area (each takes its size rounded up to the "
                           "next 16 bytes, plus 16 when the size is a multiple of 16)");
      }
    }
  }
  return true;
}

bool PutImageFields(std::span<std::uint8_t> block, std::size_t n, const PackageImage& image,
                    const ImagePlacement& placement, PackageWriteResult& result) {
  const std::string name = ImageName(n);
  // The markers are stored as single bytes inside the size key, at kMarker1Index and
  // kMarker10Index.
  if (!IsPrintable(image.marker1) || !IsPrintable(image.marker10)) {
    return result.Fail(name + ": markers must be printable characters");
  }
  // The message's "1 to 7" assumes kSlotRevisionChars is 7. An empty new revision is refused, but
  // an empty new boot revision is allowed.
  if (image.newRevision.empty() || image.newRevision.size() > kSlotRevisionChars) {
    return result.Fail(name + ": new revision must have 1 to 7 characters");
  }
  if (image.newBootRevision.size() > kSlotRevisionChars) {
    return result.Fail(name + ": new boot revision must have at most 7 characters");
  }
  (void)PutDigits(block, ImageStartValue(n), placement.start);
  (void)PutDigits(block, ImageSizeValue(n), placement.sizeBytes);
  block[ImageSizeKey(n).offset + kMarker1Index] = static_cast<std::uint8_t>(image.marker1);
  block[ImageSizeKey(n).offset + kMarker10Index] = static_cast<std::uint8_t>(image.marker10);
  (void)PutText(block, NewRevisionValue(n), image.newRevision);
  (void)PutText(block, NewBootRevisionValue(n), image.newBootRevision);
  return true;
}

bool PutProgram(std::span<std::uint8_t> block, Field slot, std::size_t sizeField,
                const ProgramSlot& names, const std::vector<std::uint8_t>& program,
                PackageWriteResult& result) {
  // A program longer than its slot is refused. The bytes after a shorter program keep what the
  // block already held there.
  if (program.size() > slot.size) {
    return result.Fail(std::string(names.name) + " program has " + std::to_string(program.size()) +
                       " bytes; its slot holds " + std::to_string(slot.size));
  }
  if (program.empty()) {
    // An empty program leaves the slot holding its table's emptyMarker bytes. The size field is
    // still written as 0.
    PutBytes(block, slot.offset, names.emptyMarker);
  } else {
    std::copy(program.begin(), program.end(), block.begin() + slot.offset);
  }
  (void)PutDigits(block, SizeFieldValue(sizeField), program.size());
  return true;
}

}  // namespace

bool PackageWriter::Write(const PackageContents& contents, std::span<std::uint8_t> block,
                          PackageWriteResult& result) {
  // The result is reset first, so no error or placement from an earlier call survives into this
  // one.
  result = PackageWriteResult{};
  if (block.size() != kBlockSize) {
    return result.Fail("the block must have " + std::to_string(kBlockSize) + " bytes");
  }
  if (contents.images.size() > kMaxImages) {
    return result.Fail("a package holds at most 4 images");
  }
  // The block is zeroed, then the empty header and size-field defaults are laid down. The steps
  // below overwrite only the fields they own.
  std::fill(block.begin(), block.end(), 0);
  PutEmptyHeader(block);
  PutEmptySizeFields(block);

  // Signature: "[Programmed by " + the packager's name (4 characters) + the flag character.
  if (contents.packagerName.size() > kPackagerNameSize) {
    return result.Fail("packager name is longer than 4 characters");
  }
  // The signature is built as prefix, then packager name, then spaces up to kSignatureFlagOffset,
  // then the flag character or a space. A shorter name is padded, so the flag always lands at the
  // same offset.
  std::string signature(kSignaturePrefix);
  signature += contents.packagerName;
  signature.resize(kSignatureFlagOffset, ' ');
  signature.push_back(contents.signatureFlag ? kSignatureFlagChar : ' ');
  (void)PutText(block, kSignature, signature);

  // These are display-only texts. The first one that is too long stops the write.
  if (!PutHeaderText(block, kVersionText, contents.versionText, "version text", result) ||
      !PutHeaderText(block, kPhoneText, contents.phoneText, "phone text", result) ||
      !PutHeaderText(block, kTitle, contents.title, "title", result) ||
      !PutHeaderText(block, kDateText, contents.dateText, "date text", result) ||
      !PutHeaderText(block, kNetworkAddress, contents.networkAddress, "network address", result) ||
      !PutHeaderText(block, kDisplayName, contents.displayName, "display name", result)) {
    return false;
  }
  // Every data phase of a download goes through the drive object's 64 KiB buffers.
  if (contents.chunkSize == 0 || contents.chunkSize > 65536) {
    return result.Fail("chunk size must be 1 to 65536 bytes");
  }
  (void)PutText(block, kChunkSize, std::to_string(contents.chunkSize));
  // Tray cycles are written as exactly two digits, which is why the range is capped at 99.
  if (contents.trayCycles < 0 || contents.trayCycles > 99) {
    return result.Fail("tray cycles must be 0 to 99");
  }
  (void)PutDigits(block, {kTrayCycles.offset, 2}, static_cast<std::uint64_t>(contents.trayCycles));

  block[kEditionOffset] = contents.editionCode;
  // All option digits are checked, including the image-count digit, even though that digit is
  // overwritten just below.
  for (std::size_t i = 0; i < kOptionDigitCount; ++i) {
    const char digit = contents.optionDigits[i];
    if (digit < '0' || digit > '9') {
      return result.Fail("option digit " + std::to_string(i + 1) + " must be \"0\" to \"9\"");
    }
    block[kOptionDigits.offset + i] = static_cast<std::uint8_t>(digit);
  }
  // The image-count digit is taken from the actual image count, not from the supplied digits.
  // Example: 3 images give '3'. The check against kMaxImages above keeps this a single digit.
  block[kOptionDigits.offset + kImageCountDigit - 1] =
      static_cast<std::uint8_t>('0' + contents.images.size());
  block[kFlagByteOffset] = contents.flagByte;
  block[kOptionsTerminatorOffset] = 0;

  // Placement must come before PutImageFields, because that function writes each image's start and
  // size from `result.images`.
  if (!PlaceImages(contents, result)) {
    return false;
  }
  // The new revision must be written here, before the image loop, because the scramble byte is
  // read back from that block field.
  for (std::size_t i = 0; i < contents.images.size(); ++i) {
    if (!PutSlotRow(block, i, contents.images[i], result) ||
        !PutImageFields(block, i + 1, contents.images[i], result.images[i], result)) {
      return false;
    }
  }
  // Scramble blocks are copied for all four image numbers, including image numbers that have no
  // image.
  for (std::size_t n = 1; n <= kMaxImages; ++n) {
    const auto& table = contents.scrambleBlocks[n - 1];
    std::copy(table.begin(), table.end(), block.begin() + ScrambleBlock(n).offset);
  }

  const bool usePortIoPath = contents.optionDigits[kUsePortIoPathDigit - 1] != '0';
  const bool enciphered = contents.optionDigits[kImageEncipheredDigit - 1] != '0';
  const bool bootContinuation = (contents.flagByte & kBootContinuationBit) != 0;
  // The key is built once and used for every enciphered image.
  const auto key = BuildImageKey(contents.keyMaterial);
  for (std::size_t i = 0; i < contents.images.size(); ++i) {
    const PackageImage& image = contents.images[i];
    ImagePlacement& placement = result.images[i];
    // The span covers cipherSpan bytes, which is more than the image. The padding after the image
    // keeps whatever the block held there after the earlier steps.
    const auto bytes = block.subspan(kImageArea.offset + placement.start, placement.cipherSpan);
    std::copy(image.bytes.begin(), image.bytes.end(), bytes.begin());
    // Scrambling and classification use only the image's own bytes. Enciphering later covers the
    // whole span.
    const auto imageBytes = bytes.first(image.bytes.size());
    const scramble::UnscrambleConditions conditions{
        .imageSize = image.bytes.size(),
        .platformFamilyImage = image::IsPlatformFamilyImage(imageBytes),
        .legacyModel = RowNamesLegacyModel(image),
        .usePortIoPath = usePortIoPath,
        .bootContinuation = bootContinuation,
        .imageFromFile = false,
        .narvImage = image.marker10 != kScrambledMarker,
    };
    // An image is scrambled only when the worker would unscramble it under these same conditions.
    // The scramble byte comes from the revision field written by PutImageFields.
    if (scramble::WorkerUnscrambles(conditions)) {
      const auto revision = std::span<const std::uint8_t>(block).subspan(
          NewRevisionValue(i + 1).offset, kRevisionValueSize);
      scramble::ApplyScramble(
          imageBytes, std::span<const std::uint8_t, kScrambleBlockSize>(contents.scrambleBlocks[i]),
          scramble::ScrambleByte(revision));
      placement.scrambled = true;
      // The worker classifies the image before it unscrambles; the scramble must not make it look
      // like a platform-family image.
      if (image::IsPlatformFamilyImage(imageBytes)) {
        return result.Fail(ImageName(i + 1) +
                           ": its scramble block makes it look like a platform-family image; "
                           "use another scramble block");
      }
    }
    // Enciphering follows scrambling, so the enciphered span holds the scrambled image.
    if (enciphered) {
      encipherer_.EncipherBlocks(key, bytes);
    } else {
      // A cipherSpan of 0 records that nothing was enciphered. The overlap check above still used
      // the full span, so unenciphered images keep the same spacing.
      placement.cipherSpan = 0;
    }
  }

  // Program slots are filled after the images. Boot programs use size fields 0 to kBootSlotCount -
  // 1, and the copy tools use the fields after them.
  for (std::size_t i = 0; i < kBootSlotCount; ++i) {
    if (!PutProgram(block, BootSlot(i), i, kBootSlotTable[i], contents.bootPrograms[i], result)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < kCopyToolCount; ++i) {
    if (!PutProgram(block, CopyToolSlot(i), kBootSlotCount + i, kCopyToolTable[i],
                    contents.copyTools[i], result)) {
      return false;
    }
  }
  std::copy(contents.keyMaterial.begin(), contents.keyMaterial.end(),
            block.begin() + kKeyMaterial.offset);
  // imageCount is set only when the whole write succeeds. On any failure it stays 0.
  result.imageCount = contents.images.size();
  return true;
}

bool PackageWriter::WriteCarriedFiles(const PackageContents& contents,
                                      std::span<std::uint8_t> stored, PackageWriteResult& result) {
  if (stored.size() != kStoredSize) {
    return result.Fail("the stored package must have " + std::to_string(kStoredSize) + " bytes");
  }
  // Every file is checked before anything is written, so a refused file leaves `stored` unchanged.
  for (std::size_t i = 0; i < kCarriedFileCount; ++i) {
    const CarriedFileSlot& slot = kCarriedFileTable[i];
    const std::vector<std::uint8_t>& file = contents.carriedFiles[i];
    const std::string name = std::string(slot.name) + " (" + std::string(slot.fileName) + ")";
    // A nonzero slot.size demands exactly that size, but an empty file is still accepted.
    if (!file.empty() && slot.size != 0 && file.size() != slot.size) {
      return result.Fail(name + " has " + std::to_string(file.size()) + " bytes; it must have " +
                         std::to_string(slot.size));
    }
    if (file.size() > slot.capacity) {
      return result.Fail(name + " has " + std::to_string(file.size()) + " bytes; its slot holds " +
                         std::to_string(slot.capacity));
    }
  }
  // The whole carried area is zeroed, so slot tails and slots without a file hold zeros.
  std::fill_n(stored.begin() + static_cast<std::ptrdiff_t>(kCarriedFiles.offset),
              kCarriedFiles.size, 0);
  for (std::size_t i = 0; i < kCarriedFileCount; ++i) {
    const std::vector<std::uint8_t>& file = contents.carriedFiles[i];
    (void)PutDigits(stored, CarriedSizeValue(i), file.size());
    std::copy(file.begin(), file.end(),
              stored.begin() + static_cast<std::ptrdiff_t>(CarriedFileSlotField(i).offset));
  }
  return true;
}

}  // namespace zerdix::data::package
