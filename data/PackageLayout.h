// SPDX-License-Identifier: MIT
#pragma once

// The firmware package block: one fixed layout read by the program and written by zerdix-pack.
// Every offset is in bytes from the start of the block; numbers in the header are decimal ASCII and
// texts are NUL-padded 8-bit text. Nothing here is ever found by searching: both sides use these
// offsets, so they cannot drift.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zerdix::data::package {

// A field: where it starts and how many bytes it holds.
struct Field {
  std::size_t offset;
  std::size_t size;
  [[nodiscard]] constexpr std::size_t End() const { return offset + size; }
};

// --- Regions of the block ---------------------------------------------------------------------

inline constexpr std::size_t kMaxImages = 4;

inline constexpr Field kHeader{0, 2300};
inline constexpr std::size_t kScrambleBlockSize = 1024;
inline constexpr Field kScrambleBlocks{2300, kMaxImages* kScrambleBlockSize};
// 4 MiB of images plus 64 spare bytes, so the extra cipher block after an image that ends at 4 MiB
// still lies inside the area.
inline constexpr Field kImageArea{6396, 4 * 1024 * 1024 + 64};
inline constexpr std::size_t kBootSlotCount = 10;
inline constexpr std::size_t kBootSlotSize = 262144;
inline constexpr Field kBootSlots{4200764, kBootSlotCount* kBootSlotSize};
inline constexpr std::size_t kCopyToolCount = 2;
inline constexpr std::size_t kCopyToolSize = 8192;
inline constexpr Field kCopyTools{6822204, kCopyToolCount* kCopyToolSize};
inline constexpr Field kSizeFields{6838588, 298};
inline constexpr Field kKeyMaterial{6838886, 256};
inline constexpr std::size_t kBlockSize = kKeyMaterial.End();

static_assert(kHeader.End() == kScrambleBlocks.offset);
static_assert(kScrambleBlocks.End() == kImageArea.offset);
static_assert(kImageArea.End() == kBootSlots.offset);
static_assert(kBootSlots.End() == kCopyTools.offset);
static_assert(kCopyTools.End() == kSizeFields.offset);
static_assert(kSizeFields.End() == kKeyMaterial.offset);
static_assert(kBlockSize == 6839142);

// --- Header fields ----------------------------------------------------------------------------

inline constexpr Field kSignature{0, 21};
inline constexpr std::string_view kSignaturePrefix = "[Programmed by ";
inline constexpr std::size_t kPackagerNameSize = 4;
// The last signature character; "*" there is the signature flag handed to the flash worker.
inline constexpr std::size_t kSignatureFlagOffset = 19;
inline constexpr char kSignatureFlagChar = '*';
static_assert(kSignaturePrefix.size() + kPackagerNameSize == kSignatureFlagOffset);

inline constexpr Field kVersionText{21, 13};
inline constexpr Field kPhoneText{34, 15};
inline constexpr Field kTitle{49, 64};
inline constexpr Field kDateText{113, 12};
inline constexpr Field kNetworkAddress{125, 32};
inline constexpr Field kDisplayName{157, 65};
inline constexpr Field kChunkSizeLabel{222, 16};
inline constexpr std::string_view kChunkSizeLabelText = "FW_CONSTRAINTS=";
inline constexpr Field kChunkSize{238, 18};
inline constexpr Field kTrayCyclesLabel{256, 15};
inline constexpr std::string_view kTrayCyclesLabelText = "TRAY_OUT_IN_NO=";
// Two digits and a NUL.
inline constexpr Field kTrayCycles{271, 3};
inline constexpr Field kSlotTable{274, 1664};
inline constexpr Field kOptionLabel{1938, 9};
inline constexpr std::string_view kOptionLabelText = "PARA_OPT=";
// A byte value in the place of the label's terminator.
inline constexpr std::size_t kEditionOffset = 1947;
inline constexpr std::size_t kOptionDigitCount = 30;
inline constexpr Field kOptionDigits{1948, kOptionDigitCount};
// A byte value in the place of the digits' terminator.
inline constexpr std::size_t kFlagByteOffset = 1978;
inline constexpr std::size_t kOptionsTerminatorOffset = 1979;

// "BIN_STARTn=" + ten digits + NUL.
inline constexpr Field kImageStarts{1980, kMaxImages * 22};
// Size key of 11 characters + ten digits + NUL. Key characters 1 and 10 (counted from 1) are the
// image markers; the key otherwise reads "BIN_SIZEn" then the marker then "=".
inline constexpr Field kImageSizes{2068, kMaxImages * 22};
// "NEW_FWn=" + an 8-byte revision value.
inline constexpr Field kNewRevisions{2156, kMaxImages * 16};
// "NEW_BOOTFWn=" + an 8-byte revision value.
inline constexpr Field kNewBootRevisions{2220, kMaxImages * 20};

static_assert(kSignature.End() == kVersionText.offset);
static_assert(kVersionText.End() == kPhoneText.offset);
static_assert(kPhoneText.End() == kTitle.offset);
static_assert(kTitle.End() == kDateText.offset);
static_assert(kDateText.End() == kNetworkAddress.offset);
static_assert(kNetworkAddress.End() == kDisplayName.offset);
static_assert(kDisplayName.End() == kChunkSizeLabel.offset);
static_assert(kChunkSizeLabel.End() == kChunkSize.offset);
static_assert(kChunkSize.End() == kTrayCyclesLabel.offset);
static_assert(kTrayCyclesLabel.End() == kTrayCycles.offset);
static_assert(kTrayCycles.End() == kSlotTable.offset);
static_assert(kSlotTable.End() == kOptionLabel.offset);
static_assert(kOptionLabel.End() == kEditionOffset);
static_assert(kEditionOffset + 1 == kOptionDigits.offset);
static_assert(kOptionDigits.End() == kFlagByteOffset);
static_assert(kOptionsTerminatorOffset + 1 == kImageStarts.offset);
static_assert(kImageStarts.End() == kImageSizes.offset);
static_assert(kImageSizes.End() == kNewRevisions.offset);
static_assert(kNewRevisions.End() == kNewBootRevisions.offset);
static_assert(kNewBootRevisions.End() == kHeader.End());
static_assert(kChunkSizeLabelText.size() + 1 == kChunkSizeLabel.size);
static_assert(kTrayCyclesLabelText.size() == kTrayCyclesLabel.size);
static_assert(kOptionLabelText.size() == kOptionLabel.size);

// Per-image fields, image n counted from 1.
inline constexpr std::size_t kImageFieldKeyChars = 11;
inline constexpr std::size_t kImageNumberDigits = 10;
inline constexpr std::size_t kRevisionValueSize = 8;

[[nodiscard]] constexpr Field ImageStartKey(std::size_t n) {
  return {kImageStarts.offset + (n - 1) * 22, kImageFieldKeyChars};
}
[[nodiscard]] constexpr Field ImageStartValue(std::size_t n) {
  return {ImageStartKey(n).End(), kImageNumberDigits};
}
[[nodiscard]] constexpr Field ImageSizeKey(std::size_t n) {
  return {kImageSizes.offset + (n - 1) * 22, kImageFieldKeyChars};
}
[[nodiscard]] constexpr Field ImageSizeValue(std::size_t n) {
  return {ImageSizeKey(n).End(), kImageNumberDigits};
}
[[nodiscard]] constexpr Field NewRevisionKey(std::size_t n) {
  return {kNewRevisions.offset + (n - 1) * 16, 8};
}
[[nodiscard]] constexpr Field NewRevisionValue(std::size_t n) {
  return {NewRevisionKey(n).End(), kRevisionValueSize};
}
[[nodiscard]] constexpr Field NewBootRevisionKey(std::size_t n) {
  return {kNewBootRevisions.offset + (n - 1) * 20, 12};
}
[[nodiscard]] constexpr Field NewBootRevisionValue(std::size_t n) {
  return {NewBootRevisionKey(n).End(), kRevisionValueSize};
}
[[nodiscard]] constexpr Field ScrambleBlock(std::size_t n) {
  return {kScrambleBlocks.offset + (n - 1) * kScrambleBlockSize, kScrambleBlockSize};
}
static_assert(NewRevisionValue(4).End() == kNewRevisions.End());
static_assert(NewBootRevisionValue(4).End() == kNewBootRevisions.End());

// Marker characters of the size key (positions counted from 1 within the key).
inline constexpr std::size_t kMarker1Index = 0;
inline constexpr std::size_t kMarker10Index = 9;
// The plain key marks nothing: "B" at character 1, a blank at character 10.
inline constexpr char kPlainMarker1 = 'B';
inline constexpr char kPlainMarker10 = ' ';
// Character 10 "B": the image carries the scramble of its scramble block. Any other character makes
// the worker take the affiliated brand's download protocol.
inline constexpr char kScrambledMarker = 'B';
inline constexpr std::string_view kNoRevision = "N/A";

// --- Slot table -------------------------------------------------------------------------------

inline constexpr std::size_t kSlotRows = kMaxImages;
inline constexpr std::size_t kSlotColumns = 8;
inline constexpr std::size_t kSlotRecordSize = 52;
static_assert(kSlotRows * kSlotColumns * kSlotRecordSize == kSlotTable.size);

// Fields of one slot record, offsets within the record.
inline constexpr Field kSlotLowestRevision{0, 8};
inline constexpr Field kSlotHighestRevision{8, 8};
inline constexpr Field kSlotVendor{16, 12};
inline constexpr Field kSlotProduct{28, 20};
inline constexpr Field kSlotAttachment{48, 4};
static_assert(kSlotAttachment.End() == kSlotRecordSize);
// The last byte of the vendor field (past the compared characters and their terminator): "+" there
// says the record's drive may take an image whose own identification names another model. Without
// it the program refuses such an image before anything is written.
inline constexpr std::size_t kSlotOtherModelMark = kSlotVendor.End() - 1;
inline constexpr char kOtherModelMarkChar = '+';
// Compared lengths (the fields hold more bytes than are compared).
inline constexpr std::size_t kSlotRevisionChars = 7;
inline constexpr std::size_t kSlotVendorChars = 8;
inline constexpr std::size_t kSlotProductChars = 16;
inline constexpr std::size_t kSlotAttachmentChars = 3;

inline constexpr std::string_view kPlaceholderPrefix = "#FLSH";
// What marks a placeholder when a row is tested: the lowest revision begins with "#FLS".
inline constexpr std::string_view kPlaceholderProbe = "#FLS";

[[nodiscard]] constexpr std::size_t SlotRecordOffset(std::size_t row, std::size_t column) {
  return kSlotTable.offset + (row * kSlotColumns + column) * kSlotRecordSize;
}

// --- Boot-time program slots, copy tools and their size fields -------------------------------

struct ProgramSlot {
  std::string_view emptyMarker;  // text an empty slot begins with
  std::string_view sizeKey;      // key of its size field
  std::string_view name;         // manifest and dump name
};

// Storage order of the ten boot-time program slots.
inline constexpr std::array<ProgramSlot, kBootSlotCount> kBootSlotTable{{
    {"EXE_XP_X86", "XP_X86_SIZE=", "xpX86"},
    {"EXE_XP_X64", "XP_X64_SIZE=", "xpX64"},
    {"EXE_2003_X86", "2003_X86_SIZE=", "server2003X86"},
    {"EXE_2003_X64", "2003_X64_SIZE=", "server2003X64"},
    {"EXE_VISTA_X86", "VISTA_X86_SIZE=", "vistaX86"},
    {"EXE_VISTA_X64", "VISTA_X64_SIZE=", "vistaX64"},
    {"EXE_2008_X86", "2008_X86_SIZE=", "server2008X86"},
    {"EXE_2008_X64", "2008_X64_SIZE=", "server2008X64"},
    {"EXE_WIN7_X86", "WIN7_X86_SIZE=", "win7X86"},
    {"EXE_WIN7_X64", "WIN7_X64_SIZE=", "win7X64"},
}};

inline constexpr std::array<ProgramSlot, kCopyToolCount> kCopyToolTable{{
    {"EXE_COPYFILE_WIN7", "COPYFILE_SIZE=", "win7"},
    {"EXE_COPYFILE_2K8", "COPYF2K8_SIZE=", "server2008"},
}};

[[nodiscard]] constexpr Field BootSlot(std::size_t index) {
  return {kBootSlots.offset + index * kBootSlotSize, kBootSlotSize};
}
[[nodiscard]] constexpr Field CopyToolSlot(std::size_t index) {
  return {kCopyTools.offset + index * kCopyToolSize, kCopyToolSize};
}

// Size field i (boot slots 0..9, then copy tools 10..11): key text, ten digits, NUL.
inline constexpr std::size_t kSizeFieldCount = kBootSlotCount + kCopyToolCount;
[[nodiscard]] constexpr std::string_view SizeFieldKey(std::size_t index) {
  return index < kBootSlotCount ? kBootSlotTable[index].sizeKey
                                : kCopyToolTable[index - kBootSlotCount].sizeKey;
}
[[nodiscard]] constexpr Field SizeFieldValue(std::size_t index) {
  std::size_t offset = kSizeFields.offset;
  for (std::size_t i = 0; i < index; ++i) {
    offset += SizeFieldKey(i).size() + kImageNumberDigits + 1;
  }
  return {offset + SizeFieldKey(index).size(), kImageNumberDigits};
}
static_assert(SizeFieldValue(kSizeFieldCount - 1).End() + 1 == kSizeFields.End());

// --- Seal: the digests that follow the block ----------------------------------------------------

// The block is followed directly by its seal, so every offset of the layout above stays where it
// is. Offsets here count from the start of the block, like every other. The seal holds SHA-256
// digests of what an image's flashing depends on, as the block stores it (before anything is
// deciphered): the key material, each scramble block, and per image its slot row, its start, size
// (markers included), revision fields and its stored bytes over its cipher span.
inline constexpr std::size_t kDigestSize = 32;
// One digest per row of kSealedRegions (data/PackageSeal.h), after the image digests.
inline constexpr std::size_t kSealedRegionCount = 9;
inline constexpr Field kSeal{kBlockSize,
                             16 + kDigestSize * (1 + 2 * kMaxImages + kSealedRegionCount)};
inline constexpr Field kSealLabel{kSeal.offset, 16};
inline constexpr std::string_view kSealLabelText = "PACKAGE_SHA256=";
inline constexpr Field kKeyMaterialDigest{kSealLabel.End(), kDigestSize};
[[nodiscard]] constexpr Field ScrambleBlockDigest(std::size_t n) {
  return {kKeyMaterialDigest.End() + (n - 1) * kDigestSize, kDigestSize};
}
[[nodiscard]] constexpr Field ImageDigest(std::size_t n) {
  return {ScrambleBlockDigest(kMaxImages).End() + (n - 1) * kDigestSize, kDigestSize};
}
inline constexpr Field kSealRegionDigests{ImageDigest(kMaxImages).End(),
                                           kSealedRegionCount* kDigestSize};
static_assert(kSealRegionDigests.End() == kSeal.End());
static_assert(kSealLabelText.size() + 1 == kSealLabel.size);

// --- Carried driver files: after the seal -------------------------------------------------------

// The files the low-level paths install on a Windows PC, supplied by the PC maker when the package
// is built: the port library and its kernel driver, and the flash chip driver for the NT family and
// for 9x. They follow the seal (so every offset above stays where it is) and are sealed like any
// field that decides something: one row of kSealedRegions covers the whole area. Each file has a
// size field (ten digits and a NUL; zeros or no digits: not carried) and a slot of `capacity`
// bytes; a file with a required `size` is carried only at that size.
struct CarriedFileSlot {
  std::string_view name;      // manifest and dump name
  std::string_view fileName;  // as installed
  std::size_t size;           // the size it must have; 0: any size from 1 to `capacity`
  std::size_t capacity;
};
inline constexpr std::size_t kCarriedFileCount = 4;
inline constexpr std::size_t kCarriedPortLibrary = 0;
inline constexpr std::size_t kCarriedPortDriver = 1;
inline constexpr std::size_t kCarriedFlashDriverNt = 2;
inline constexpr std::size_t kCarriedFlashDriver9x = 3;
inline constexpr std::array<CarriedFileSlot, kCarriedFileCount> kCarriedFileTable{{
    {"portLibrary", "ntport.dll", 65'536, 65'536},
    {"portDriver", "zntport.sys", 6'080, 6'080},
    {"flashChipDriver", "MTK.SYS", 17'536, 17'536},
    {"flashChipDriver9x", "MTKVXD.VXD", 0, 65'536},
}};
inline constexpr std::size_t kCarriedSizeFieldSize = kImageNumberDigits + 1;
inline constexpr Field kCarriedSizeFields{kSeal.End(), kCarriedFileCount * kCarriedSizeFieldSize};
[[nodiscard]] constexpr Field CarriedSizeValue(std::size_t index) {
  return {kCarriedSizeFields.offset + index * kCarriedSizeFieldSize, kImageNumberDigits};
}
[[nodiscard]] constexpr Field CarriedFileSlotField(std::size_t index) {
  std::size_t offset = kCarriedSizeFields.End();
  for (std::size_t i = 0; i < index; ++i) offset += kCarriedFileTable[i].capacity;
  return {offset, kCarriedFileTable[index].capacity};
}
inline constexpr Field kCarriedFiles{
    kCarriedSizeFields.offset,
    CarriedFileSlotField(kCarriedFileCount - 1).End() - kCarriedSizeFields.offset};

// The block, its seal and the carried files as the program stores them.
inline constexpr std::size_t kStoredSize = kCarriedFiles.End();

// --- Placement inside the program -------------------------------------------------------------

// The block sits in the program's initialised data right after this marker. Only zerdix-pack looks
// for it (so that a packed program can be packed again); the program reads the block at fixed
// offsets from its own storage.
inline constexpr std::size_t kPlacementMarkerSize = 32;
inline constexpr std::array<std::uint8_t, kPlacementMarkerSize> kPlacementMarker{
    'Z', 'E', 'R', 'D', 'I', 'X', '/', 'P', 'A',  'C',  'K',  'A',  'G',  'E',  '/',  'B',
    'L', 'O', 'C', 'K', '/', 'v', '1', 0,   0x5A, 0xA5, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0};

// --- Cipher span ------------------------------------------------------------------------------

// Bytes the program deciphers (and the packer enciphers) for an image of `sizeBytes` bytes:
// floor(size / 16) + 1 whole blocks from its first byte, so an image whose size is a multiple of 16
// is followed by one block of enciphered zeros.
[[nodiscard]] constexpr std::size_t CipherSpan(std::size_t sizeBytes) {
  return (sizeBytes / 16 + 1) * 16;
}
inline constexpr std::size_t kImageCipherKeySize = 16;

}  // namespace zerdix::data::package
