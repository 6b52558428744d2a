// SPDX-License-Identifier: MIT
#include "data/SyntheticImage.h"

#include <algorithm>
#include <array>
#include <span>

#include "data/ImageFormats.h"
#include "data/InquiryRecord.h"

namespace zerdix::data::image {
namespace {

// Pairs each kind with its command-line name. Both name lookups scan this one table, so a kind
// without a row here has an empty name and cannot be parsed.
struct KindName {
  SyntheticKind kind;
  std::string_view name;
};

constexpr std::array<KindName, 9> kKindNames{{
    {SyntheticKind::kW1, "w1"},
    {SyntheticKind::kTwoBank, "two-bank"},
    {SyntheticKind::kR1Boot, "r1-boot"},
    {SyntheticKind::kR1Main, "r1-main"},
    {SyntheticKind::kR1Full, "r1-full"},
    {SyntheticKind::kO1Main, "o1-main"},
    {SyntheticKind::kO1Full, "o1-full"},
    {SyntheticKind::kNarv, "narv"},
    {SyntheticKind::kLegacy, "legacy"},
}};

// Records sit 256 bytes into the part that carries them, clear of family codes and checksums.
constexpr std::size_t kRecordInset = 0x100;
// Offset of the optional BOOT record inside the firmware part, ahead of the firmware record. When
// it is requested, MakeSyntheticImage demands room for the whole kRecordInset, so the firmware
// record then sits at the inset.
constexpr std::size_t kBootRecordInset = 0x40;

// Filler: a seeded xorshift stream with the top bit cleared, so it never forms an INQUIRY opening
// (those need 80h) or a family code by chance.
void Fill(std::span<std::uint8_t> bytes, std::uint32_t seed) {
  // The added constant keeps seed 0 from starting xorshift at state 0, where it would emit only
  // zeros. Multiplying by an odd number maps distinct 32-bit seeds to distinct start states.
  std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state & 0x7F);
  }
}

// Image size for a kind: the fixed-size kinds ignore `requested`, while W1, NARV and legacy take
// it as given.
std::size_t FixedSize(SyntheticKind kind, std::size_t requested) {
  switch (kind) {
    case SyntheticKind::kTwoBank:
      return kTwoBankSize;
    case SyntheticKind::kR1Boot:
      return kR1BootImageSize;
    case SyntheticKind::kR1Main:
      return kR1MainImageSize;
    case SyntheticKind::kR1Full:
      return kR1FullImageSize;
    case SyntheticKind::kO1Main:
      return kO1MainImageSize;
    case SyntheticKind::kO1Full:
      return kO1FullImageSize;
    case SyntheticKind::kW1:
    case SyntheticKind::kNarv:
    case SyntheticKind::kLegacy:
      return requested;
  }
  // Reached only for a value outside the enumerators; the same holds after the next two switches.
  return requested;
}

// Start of the part holding the firmware record: the main part for the boot-and-main kinds, the
// payload for NARV, the image otherwise.
std::size_t FirmwarePartOffset(SyntheticKind kind) {
  switch (kind) {
    case SyntheticKind::kR1Full:
      return kR1FullMainOffset;
    case SyntheticKind::kO1Full:
      return kO1FullMainOffset;
    case SyntheticKind::kNarv:
      return kNarvHeaderSize;
    case SyntheticKind::kW1:
    case SyntheticKind::kTwoBank:
    case SyntheticKind::kR1Boot:
    case SyntheticKind::kR1Main:
    case SyntheticKind::kO1Main:
    case SyntheticKind::kLegacy:
      return 0;
  }
  return 0;
}

// Bytes at the end of the image that the record must stay clear of.
std::size_t ReservedTail(SyntheticKind kind) {
  switch (kind) {
    case SyntheticKind::kNarv:
      return kNarvTrailerSize;
    case SyntheticKind::kLegacy:
      return kLegacyTrailerSize;
    case SyntheticKind::kW1:
    case SyntheticKind::kTwoBank:
    case SyntheticKind::kR1Boot:
    case SyntheticKind::kR1Main:
    case SyntheticKind::kR1Full:
    case SyntheticKind::kO1Main:
    case SyntheticKind::kO1Full:
      return 0;
  }
  return 0;
}

// These kinds get a BOOT record at kRecordInset from the image start whatever bootRecord says, and
// both checksum their boot part.
bool HasBootPart(SyntheticKind kind) {
  return kind == SyntheticKind::kR1Full || kind == SyntheticKind::kO1Full;
}

// The boot-block record's revision: "0" followed by the firmware revision's last three characters.
std::string BootRevision(const std::string& revision) {
  // For example, "1.10" gives "0.10". MakeSyntheticImage checks for four characters before calling
  // this, so substr has exactly three to take.
  return "0" + revision.substr(1, 3);
}

// All offsets count from the image start, and mainPart spans kMainPartSize bytes from mainOffset.
// The family code goes in before the first checksum, and the first checksum before the closing
// one, so each checksum is taken after the bytes placed ahead of it.
void PutR1Main(std::span<std::uint8_t> image, std::size_t mainOffset, std::size_t closingOffset,
               std::size_t codeOffset, std::size_t revisionOffset, const std::string& running) {
  const auto mainPart = image.subspan(mainOffset, kMainPartSize);
  std::copy(kPlatformFamilyCodes[0].begin(), kPlatformFamilyCodes[0].end(),
            mainPart.begin() + kR1FamilyCodeOffset);
  PutBigEndian16(mainPart, kR1FirstChecksumOffset, R1FirstChecksum(mainPart));
  PutBigEndian16(image, closingOffset, MainPartChecksum(mainPart));
  std::copy(kR1ModeCode.begin(), kR1ModeCode.end(), image.begin() + codeOffset);
  // The image carries characters 3 and 4 of the running revision, for example '1' and '0' of
  // "1.10"; `running` has at least four characters by the earlier check.
  image[revisionOffset] = static_cast<std::uint8_t>(running[2]);
  image[revisionOffset + 1] = static_cast<std::uint8_t>(running[3]);
}

void PutBootPart(std::span<std::uint8_t> image) {
  // Checksum over the first kBootPartSize bytes. Callers run it after the INQUIRY records are
  // placed, so a record in that range is covered.
  PutBigEndian16(image, kBootChecksumOffset, BootPartChecksum(image.first(kBootPartSize)));
}

}  // namespace

std::string_view SyntheticKindName(SyntheticKind kind) {
  for (const KindName& entry : kKindNames) {
    if (entry.kind == kind) {
      return entry.name;
    }
  }
  // An empty view for a kind missing from kKindNames.
  return {};
}

std::optional<SyntheticKind> SyntheticKindFromName(std::string_view name) {
  for (const KindName& entry : kKindNames) {
    // Exact, case-sensitive comparison, so "W1" does not match "w1".
    if (entry.name == name) {
      return entry.kind;
    }
  }
  return std::nullopt;
}

std::size_t SyntheticRecordOffset(SyntheticKind kind, std::size_t sizeBytes) {
  const std::size_t size = FixedSize(kind, sizeBytes);
  const std::size_t part = FirmwarePartOffset(kind);
  // Example: a W1 image has part 0 and no tail, so its record lies at 0x100 once the image holds
  // 0x100 plus kRecordSize bytes, and at 0 in anything smaller.
  const std::size_t room = size - part - ReservedTail(kind);
  // Small plain images hold their record at the start of their part.
  return part + (room >= kRecordInset + inquiry::kRecordSize ? kRecordInset : 0);
}

bool MakeSyntheticImage(const SyntheticImageSpec& imageSpec, std::vector<std::uint8_t>& image,
                        std::string& error) {
  if (imageSpec.revision.size() != 4) {
    error = "the revision must have four characters";
    return false;
  }
  // An empty running revision means the image's own revision. Only PutR1Main reads it, and only
  // characters 3 and 4.
  const std::string running =
      imageSpec.runningRevision.empty() ? imageSpec.revision : imageSpec.runningRevision;
  if (running.size() < 4) {
    error = "the running revision must have at least four characters";
    return false;
  }
  const SyntheticKind kind = imageSpec.kind;
  const std::size_t size = FixedSize(kind, imageSpec.sizeBytes);
  const std::size_t overhead = FirmwarePartOffset(kind) + ReservedTail(kind);
  const std::size_t bootRecordRoom = imageSpec.bootRecord ? kRecordInset : 0;
  // With a BOOT record, the firmware record must sit at kRecordInset, past the BOOT record, so the
  // whole inset is counted; without one, the record may sit at the start of its part.
  if (size < overhead + bootRecordRoom + inquiry::kRecordSize) {
    error = "an image of " + std::to_string(size) + " bytes of this kind has no room for its " +
            "INQUIRY record" + (imageSpec.bootRecord ? "s" : "");
    return false;
  }
  // The image is zeroed and then wholly overwritten by the filler, so the seed alone decides every
  // byte the steps below leave as they are.
  image.assign(size, 0);
  Fill(image, imageSpec.seed);
  // Only the R1 kinds may pass the worker's family test.
  if (kind != SyntheticKind::kR1Main && kind != SyntheticKind::kR1Full &&
      IsPlatformFamilyImage(image)) {
    image[size == kR1MainImageSize ? kR1FamilyCodeOffset : kR1FullFamilyCodeOffset] ^= 1;
  }
  // This is done before the record and the checksum are written, which then overwrite the 0xFF
  // bytes where they land.
  if (kind == SyntheticKind::kO1Full) {
    // Unused flash between the boot part and the main part, and after the main checksum.
    std::fill(image.begin() + kBootPartSize, image.begin() + kO1FullMainOffset, 0xFF);
    std::fill(image.begin() + kO1FullMainChecksumOffset, image.end(), 0xFF);
  }

  // The records go in before any checksum below, so each checksum sees them.
  const std::size_t recordOffset = SyntheticRecordOffset(kind, size);
  inquiry::PutFormARecord(image, recordOffset, imageSpec.vendor, imageSpec.product,
                          imageSpec.revision);
  // Kinds without a boot part get a BOOT record only on request, at kBootRecordInset of the
  // firmware part.
  if (HasBootPart(kind)) {
    inquiry::PutFormARecord(image, kRecordInset, imageSpec.vendor, "BOOT",
                            BootRevision(imageSpec.revision));
  } else if (imageSpec.bootRecord) {
    inquiry::PutFormARecord(image, FirmwarePartOffset(kind) + kBootRecordInset, imageSpec.vendor,
                            "BOOT", BootRevision(imageSpec.revision));
  }

  switch (kind) {
    case SyntheticKind::kW1:
    case SyntheticKind::kTwoBank:
      break;
    case SyntheticKind::kR1Boot:
      // The boot checksum is taken first; the mode code is placed after it.
      PutBootPart(image);
      std::copy(kR1ModeCode.begin(), kR1ModeCode.end(), image.begin() + kR1BootCodeOffset);
      break;
    case SyntheticKind::kR1Main:
      // For R1 main, the main part starts at image offset 0, and the closing checksum, code and
      // revision bytes follow at their R1 main offsets.
      PutR1Main(image, 0, kR1MainClosingChecksumOffset, kR1MainCodeOffset, kR1MainRevisionOffset,
                running);
      break;
    case SyntheticKind::kR1Full:
      PutBootPart(image);
      std::copy(kR1ModeCode.begin(), kR1ModeCode.end(), image.begin() + kR1BootCodeOffset);
      PutR1Main(image, kR1FullMainOffset, kR1FullClosingChecksumOffset, kR1FullCodeOffset,
                kR1FullRevisionOffset, running);
      break;
    case SyntheticKind::kO1Main:
      // For O1 main, a single checksum over the first kMainPartSize bytes.
      PutBigEndian16(image, kO1MainChecksumOffset,
                     MainPartChecksum(std::span<const std::uint8_t>(image).first(kMainPartSize)));
      break;
    case SyntheticKind::kO1Full:
      PutBootPart(image);
      PutBigEndian16(image, kO1FullMainChecksumOffset,
                     MainPartChecksum(std::span<const std::uint8_t>(image).subspan(
                         kO1FullMainOffset, kMainPartSize)));
      break;
    case SyntheticKind::kNarv: {
      // The tag lies in the header, outside the payload that both sums cover, so writing it first
      // leaves the sums unchanged.
      const std::array<std::uint8_t, 4> tag{'N', 'A', 'R', 'V'};
      std::copy(tag.begin(), tag.end(), image.begin());
      const auto payload = std::span<const std::uint8_t>(image).subspan(
          kNarvHeaderSize, size - kNarvHeaderSize - kNarvTrailerSize);
      const std::uint16_t byteSum = NarvByteSum(payload);
      const std::uint16_t rotatingSum = NarvRotatingSum(payload);
      // Both sums are stored little-endian in the last four bytes: the byte sum first, the
      // rotating sum last.
      image[size - 4] = static_cast<std::uint8_t>(byteSum);
      image[size - 3] = static_cast<std::uint8_t>(byteSum >> 8);
      image[size - 2] = static_cast<std::uint8_t>(rotatingSum);
      image[size - 1] = static_cast<std::uint8_t>(rotatingSum >> 8);
      break;
    }
    case SyntheticKind::kLegacy: {
      // Printable without blanks, so it is also a text trailer for the command-line file loader.
      std::string trailer = "ZXLEGACY" + imageSpec.revision + "TAIL";
      std::replace_if(
          trailer.begin(), trailer.end(),
          [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x21 || byte > 0x7E;
          },
          '_');
      std::copy(trailer.begin(), trailer.end(), image.end() - kLegacyTrailerSize);
      break;
    }
  }
  return true;
}

}  // namespace zerdix::data::image
