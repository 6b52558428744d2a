// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/RunOptions.h"
#include "data/PackageLayout.h"

namespace zerdix::app {

enum class PackageError {
  kNone,
  kOptionDigit,       // an option digit is not "0" to "9"
  kImageCount,        // digit 10 names more than 4 images
  kHeaderNumber,      // the tray cycles or the chunk size is not a usable decimal number
  kImageField,        // a BIN_START/BIN_SIZE value is not ten decimal digits
  kImageOutsideArea,  // an image (with its closing cipher block) reaches past the image area
  kFileOpen,          // the firmware file cannot be opened or read
  kFileSize,          // the firmware file's size is not acceptable
  kDamaged,           // the seal is missing or a digest does not match what the block holds
};

// Outcome of a package operation that can fail: what went wrong and a sentence for the user.
struct PackageStatus {
  PackageError error = PackageError::kNone;
  std::string detail;

  // Records the failure and returns 0, so the record and the return value agree.
  [[nodiscard]] bool Fail(PackageError code, std::string text) {
    error = code;
    detail = std::move(text);
    return false;
  }
};

// Characters 1 and 10 of an image's size key.
struct ImageMarkers {
  char first = data::package::kPlainMarker1;
  char tenth = data::package::kPlainMarker10;
};

// One slot record's texts as the matching reads them.
struct SlotRecordView {
  std::string lowestRevision;
  std::string highestRevision;
  std::string vendor;
  std::string product;
  std::string attachment;
  bool placeholder = false;  // "#FLS" at offset 0 and "#" at offsets 8, 16 and 28
  bool otherModel = false;   // the record allows an image of another model (kSlotOtherModelMark)
};

// The firmware package block and its seal, read and changed in place at their fixed offsets. They
// are the program's own storage (EmbeddedPackageBlock) or, in tests and zerdix-pack, a buffer.
class Package {
 public:
  explicit Package(std::span<std::uint8_t, data::package::kStoredSize> stored)
      : stored_(stored), block_(stored.first<data::package::kBlockSize>()) {}

  // Terminates every slot revision field (bytes 7 and 15 of each record) and sets `longRevisions`
  // when a lowest revision that is not a placeholder holds more than four characters once trimmed.
  void NormaliseSlotTable(RunOptions& options);

  // Reads the edition byte, the option digits, the flag byte and the tray cycles into `options`,
  // points the current image at the image area with start and size 0, and copies
  // `updateBootFirmware` into `updateBootFirmwareDefault`. 1 on success; 0 when a digit, the image
  // count, a header number or the fields of an image to be used are unusable, or when the package
  // holds images and its seal does not match them (CheckSeal), with `status` naming it (a start-up
  // error). Call it before anything is deciphered: the seal covers the stored bytes.
  [[nodiscard]] bool ReadHeader(RunOptions& options, PackageStatus& status) const;

  // Writes the seal for the block as it is stored now (zerdix-pack, once the writer has filled the
  // block): every sealed region, the key material and scramble blocks; images 1..`imageCount` of
  // the option digits get digests, the other image digests are zero.
  void WriteSeal();
  // Compares the seal with the sealed regions (data/PackageSeal.h), the key material, scramble
  // blocks 1..`imageCount` and images 1..`imageCount` as stored. 1 when every digest matches, or
  // when the block carries no seal and `imageCount` is 0 (an unpacked program holds nothing to
  // protect); 0 with kDamaged and the part that differs.
  [[nodiscard]] bool CheckSeal(std::size_t imageCount, PackageStatus& status) const;

  // The window caption: title and version text as "%s(%s)".
  [[nodiscard]] std::string Caption() const;

  // Deciphers images first..last in place when `imageEnciphered` is set and `imageFromFile` is
  // clear (otherwise does nothing and returns 1), and leaves `currentImage` at the last one. Each
  // image is deciphered over CipherSpan(size) bytes with a key built from the key material.
  // 0 when an image's fields are unusable or its span leaves the area; nothing is deciphered then.
  [[nodiscard]] bool DecipherImages(RunOptions& options, std::size_t first, std::size_t last,
                                    PackageStatus& status);

  // Loads a firmware file into the image area as image 1 (see the .cpp for the size rules), then
  // finds its revision and clears the slot table. 1 on success with `imageCount` 1 and
  // `imageFromFile` set; 0 when the file cannot be read or its size is refused. A refused size
  // changes nothing; a read that fails part-way may have overwritten the start of the image area
  // (the program quits then), but never the fields or `options`.
  [[nodiscard]] bool LoadImageFromStream(std::istream& file, RunOptions& options,
                                         PackageStatus& status);
  [[nodiscard]] bool LoadImageFromFile(const std::string& path, RunOptions& options,
                                       PackageStatus& status);

  // Sets the "NEW_FW1=" value from the drive INQUIRY record found in the first `amount` bytes of
  // the image area; keeps it when no record is found.
  void FindRevisionInImage(std::size_t amount);

  // Turns every slot record that does not begin with "#" into a placeholder: every row then
  // accepts every drive.
  void ClearSlotTable();

  // --- Field access (image n counted from 1) ---
  [[nodiscard]] std::optional<std::uint32_t> ImageStart(std::size_t n) const;
  [[nodiscard]] std::optional<std::uint32_t> ImageSize(std::size_t n) const;
  [[nodiscard]] ImageMarkers Markers(std::size_t n) const;
  // The image is for the affiliated brand's protocol: size key character 10 is not "B".
  [[nodiscard]] bool NarvImage(std::size_t n) const;
  [[nodiscard]] std::string NewRevision(std::size_t n) const;
  [[nodiscard]] std::string NewBootRevision(std::size_t n) const;
  [[nodiscard]] std::span<const std::uint8_t, data::package::kScrambleBlockSize> ScrambleBlock(
      std::size_t n) const;
  // Image n's bytes in the area; empty when its fields are unusable or it leaves the area.
  [[nodiscard]] std::span<std::uint8_t> ImageBytes(std::size_t n);
  [[nodiscard]] std::span<std::uint8_t> ImageArea();

  [[nodiscard]] std::string SignatureText() const;
  // The signature's last character (offset 19) is "*".
  [[nodiscard]] bool SignatureFlag() const;
  [[nodiscard]] std::string VersionText() const;
  [[nodiscard]] std::string PhoneText() const;
  [[nodiscard]] std::string Title() const;
  [[nodiscard]] std::string DateText() const;
  [[nodiscard]] std::string NetworkAddress() const;
  [[nodiscard]] std::string DisplayName() const;
  // Download chunk size ("FW_CONSTRAINTS="); empty unless a number from 1 to 65536.
  [[nodiscard]] std::optional<std::uint32_t> ChunkSize() const;
  [[nodiscard]] std::optional<std::uint32_t> TrayCycles() const;
  [[nodiscard]] std::uint8_t EditionByte() const;
  [[nodiscard]] std::uint8_t FlagByte() const;
  // Option digit n (1..30) as stored.
  [[nodiscard]] char OptionDigit(std::size_t n) const;

  [[nodiscard]] SlotRecordView Slot(std::size_t row, std::size_t column) const;
  // The row's first record is a placeholder: the row accepts every drive.
  [[nodiscard]] bool RowAcceptsEveryDrive(std::size_t row) const;

  // Boot-time program i (0..9) and copy tool i (0..1) as their size fields give them; empty for
  // none, or when the size field is unusable or larger than the slot.
  [[nodiscard]] std::span<const std::uint8_t> BootProgram(std::size_t index) const;
  [[nodiscard]] std::span<const std::uint8_t> CopyTool(std::size_t index) const;

  // Carried file `index` (data::package::kCarriedFileTable) as its size field gives it; empty when
  // the package does not carry it (no size, zero, or larger than its slot). The size is the one
  // recorded: whoever installs the file checks it against the size the file must have.
  [[nodiscard]] std::span<const std::uint8_t> CarriedFile(std::size_t index) const;

  [[nodiscard]] std::span<const std::uint8_t, data::package::kKeyMaterial.size> KeyMaterial() const;
  [[nodiscard]] std::span<std::uint8_t, data::package::kBlockSize> Block() { return block_; }
  [[nodiscard]] std::span<std::uint8_t, data::package::kStoredSize> Stored() { return stored_; }

 private:
  // Start and size of image n when both are ten digits and the image with its cipher span lies in
  // the area.
  [[nodiscard]] bool CheckImage(std::size_t n, PackageStatus& status) const;

  // The digest the seal records for sealed region `index` (data/PackageSeal.h).
  [[nodiscard]] std::array<std::uint8_t, data::package::kDigestSize> RegionDigest(
      std::size_t index) const;
  // The digest the seal records for image n (fields and stored bytes); empty when its fields are
  // unusable.
  [[nodiscard]] std::optional<std::array<std::uint8_t, data::package::kDigestSize>> ImageDigest(
      std::size_t n) const;

  std::span<std::uint8_t, data::package::kStoredSize> stored_;
  std::span<std::uint8_t, data::package::kBlockSize> block_;
};

}  // namespace zerdix::app
