// SPDX-License-Identifier: MIT
#include "app/VersionPolicy.h"

#include <algorithm>
#include <array>

#include "data/DriveVendorCodes.h"
#include "data/PackageFields.h"
#include "data/ProductData.h"
#include "platform/AsciiText.h"
#include "services/HiTimer.h"

namespace zerdix::app {

namespace {

namespace product = data::product;
using data::package::TrimText;

// READ BUFFER of the download buffer that tells structured revisions apart (SPC-4 6.17).
constexpr std::uint8_t kReadBufferDataMode = 1;
constexpr std::uint8_t kDownloadBufferId = 1;
constexpr std::uint32_t kStructuredProbeBytes = 64;
// With `longRevisions` a revision value is at most seven characters (its eighth byte is a NUL).
constexpr std::size_t kLongRevisionChars = 7;
// Positions (from 0) of the structured revision's parts and of the long revision's step.
constexpr std::size_t kGenerationIndex = 2;
constexpr std::size_t kStepIndex = 3;
constexpr std::size_t kLongStepIndex = 5;
// Extended version reply: marks 5 and 6 (characters counted from 1).
constexpr std::size_t kMark5Index = 4;
constexpr std::size_t kMark6Index = 5;
// Model rule: the reply area it clears before probing.
constexpr std::size_t kModelRuleClearBytes = 80;
// The hardware variant probe: chip identification bytes 2 and 3 of the probed family, the offsets
// of the control and status bytes in a register block read, and the settle time after a write.
constexpr std::uint8_t kProbeChipByte2 = 0x00;
constexpr std::uint8_t kProbeChipByte3 = 0x16;
constexpr std::size_t kControlOffset = data::kProbeControlAddress - data::kProbeReadAddress;
constexpr std::size_t kStatusOffset = data::kProbeStatusAddress - data::kProbeReadAddress;
constexpr double kProbeSettleMs = 250;
// Identification rules: the reply area cleared before the read.
constexpr std::size_t kIdentificationClearBytes = 1024;

char At(std::string_view text, std::size_t index) {
  return index < text.size() ? text[index] : '\0';
}

// Order of two characters, as CompareText orders one-character texts.
bool Greater(char a, char b) {
  return static_cast<unsigned char>(a) > static_cast<unsigned char>(b);
}

bool Contains(std::string_view text, std::string_view code) {
  return text.find(code) != std::string_view::npos;
}

template <typename Codes>
bool ContainsAny(std::string_view text, const Codes& codes) {
  return std::any_of(codes.begin(), codes.end(),
                     [text](std::string_view code) { return Contains(text, code); });
}

bool BeginsWithZero(std::string_view revision) {
  return At(revision, 0) == '0';
}

}  // namespace

void VersionPolicy::PrepareVendorCommands(device::AtapiDevice& device) {
  // A drive that does not know the unlock refuses it and is still usable.
  if (!device.UnlocksOnOpen()) static_cast<void>(device.UnlockVendorCommands(true));
}

int CompareText(std::string_view a, std::string_view b) {
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string VersionPolicy::DriveRevisionText(const device::DriveEntry& drive, bool longRevisions) {
  if (longRevisions) return std::string(TrimText(device::FieldText(drive.extendedRevision)));
  return std::string(device::FieldText(drive.revision).substr(0, kShortRevisionChars));
}

std::string VersionPolicy::ImageRevisionText(std::size_t image) const {
  const std::string value = package_.NewRevision(image + 1);
  if (options_.longRevisions) {
    return std::string(TrimText(std::string_view(value).substr(0, kLongRevisionChars)));
  }
  return value.substr(0, kShortRevisionChars);
}

void VersionPolicy::CompareVersions(device::DriveEntry& drive, std::size_t image) {
  const std::string d = DriveRevisionText(drive, options_.longRevisions);
  const std::string n = ImageRevisionText(image);
  const bool structured =
      device_.ReadBuffer(kReadBufferDataMode, kDownloadBufferId, 0, kStructuredProbeBytes, 0);

  enum class Verdict { kUpdate, kNewer, kSame } verdict = Verdict::kUpdate;
  if (structured) {
    const std::string_view dv(d);
    const std::string_view nv(n);
    if (dv.substr(0, kGenerationIndex) != nv.substr(0, kGenerationIndex)) {
      verdict = Verdict::kUpdate;  // another family: always an update
    } else if (At(d, kGenerationIndex) != At(n, kGenerationIndex)) {
      // Test ("T") and verification ("V") builds never count as newer.
      const auto special = [](char c) { return platform::AsciiUpper(c) == 'T' || platform::AsciiUpper(c) == 'V'; };
      const bool newer = !special(At(d, kGenerationIndex)) && !special(At(n, kGenerationIndex)) &&
                         CompareText(dv.substr(std::min(kGenerationIndex, dv.size()), 2),
                                     nv.substr(std::min(kGenerationIndex, nv.size()), 2)) > 0;
      verdict = newer ? Verdict::kNewer : Verdict::kUpdate;
    } else if (At(d, kStepIndex) != At(n, kStepIndex)) {
      verdict = Greater(At(d, kStepIndex), At(n, kStepIndex)) ? Verdict::kNewer : Verdict::kUpdate;
    } else if (!options_.longRevisions || d.size() <= kLongStepIndex ||
               n.size() <= kLongStepIndex) {
      verdict = Verdict::kSame;
    } else if (At(d, kLongStepIndex) == At(n, kLongStepIndex)) {
      verdict = Verdict::kSame;
    } else {
      verdict = Greater(At(d, kLongStepIndex), At(n, kLongStepIndex)) ? Verdict::kNewer
                                                                      : Verdict::kUpdate;
    }
  } else {
    const int order = CompareText(d, n);
    verdict = order > 0 ? Verdict::kNewer : (order == 0 ? Verdict::kSame : Verdict::kUpdate);
  }

  if (verdict == Verdict::kNewer) {
    drive.driveNewer = true;
    if (options_.allowDowngrade) drive.downgradePermitted = 1;
  } else if (verdict == Verdict::kSame) {
    drive.sameVersion = true;
  }
}

std::string VersionPolicy::DriveProduct() const {
  return std::string(TrimText(device::FieldText(device_.CurrentIdentification().product)));
}

std::string VersionPolicy::DriveRevision() const {
  return std::string(TrimText(device::FieldText(device_.CurrentIdentification().revision)));
}

bool VersionPolicy::CustomerCodeRule(std::size_t image) {
  if (options_.skipCustomerRule) return true;
  const std::string p = DriveProduct();
  const std::string r = DriveRevision();
  const bool m1 = p == TrimText(product::kModelM1);
  const auto in = device_.InBuffer();
  if (in.size() < data::kExtendedVersionBytes) return false;
  std::fill_n(in.begin(), data::kExtendedVersionBytes, std::uint8_t{0});
  static_cast<void>(device_.ReadExtendedVersion());  // a refusal leaves both marks NUL
  const char mark5 = static_cast<char>(in[kMark5Index]);
  const char mark6 = static_cast<char>(in[kMark6Index]);

  if (package_.Markers(image + 1).first == 'S') {
    if (!BeginsWithZero(r) && mark5 == 'S') return true;
    if (ContainsAny(r, product::kCustomerCodesC1) || ContainsAny(r, product::kCustomerCodesC2)) {
      return false;
    }
    if (ContainsAny(r, product::kCustomerCodesC3) && mark5 == '-' && mark6 == '1') return false;
    return !((BeginsWithZero(r) && !m1) || mark5 == 'A');
  }

  if (BeginsWithZero(r) && m1) return false;
  if (!BeginsWithZero(r) && mark5 == 'S') return false;
  if (BeginsWithZero(r) || mark5 == 'A') return true;

  // Look for model M1 in the first 5120 bytes of drive memory; a unit that cannot be read stays
  // zero.
  std::array<std::uint8_t, product::kModelSearchReads * product::kModelSearchUnitBytes> area{};
  for (int read = 0; read < product::kModelSearchReads; ++read) {
    const auto offset = static_cast<std::uint16_t>(read * product::kModelSearchUnitBytes);
    if (device_.ReadDriveMemory(offset)) {
      std::copy_n(in.begin(), product::kModelSearchUnitBytes, area.begin() + offset);
    }
  }
  const std::string_view memory(reinterpret_cast<const char*>(area.data()), area.size());
  const bool m1Found = Contains(memory, product::kModelM1);
  const auto& c4 = product::kCustomerCodesC4;
  const auto& c6 = product::kCustomerCodesC6;
  if (r != c4.front() && m1Found) return false;
  if (std::any_of(c4.begin() + 1, c4.end(),
                  [&](std::string_view code) { return Contains(r, code); })) {
    return false;
  }
  if (Contains(r, product::kCustomerCodeC5)) return false;
  if (Contains(r, c6[0]) && mark5 == '-' && mark6 == '1') return false;
  if (Contains(r, c6[1]) && mark5 == '-' && mark6 == '2') return false;
  return true;
}

bool VersionPolicy::ProbeHardwareVariant(bool& variant) {
  const auto chipId = device_.ReadFlashChipIdBytes();
  if (!chipId || (*chipId)[2] != kProbeChipByte2 || (*chipId)[3] != kProbeChipByte3) return false;
  const auto in = device_.InBuffer();
  services::HiTimer settle(device_.Clock(), device_.Pump());
  // Enable the variant bit in the control register, read the status, put the control back.
  if (!device_.ReadRegisters(data::kProbeReadAddress)) return false;
  const std::uint8_t control = in[kControlOffset];
  static_cast<void>(device_.WriteRegister(
      data::kProbeControlAddress, static_cast<std::uint8_t>(control | data::kProbeEnableBit)));
  settle.WaitMilliseconds(kProbeSettleMs);
  if (!device_.ReadRegisters(data::kProbeReadAddress)) return false;
  const std::uint8_t status = in[kStatusOffset];
  static_cast<void>(device_.WriteRegister(data::kProbeControlAddress, control));
  settle.WaitMilliseconds(kProbeSettleMs);
  variant = (status & data::kProbeVariantBit) != 0;
  return true;
}

bool VersionPolicy::ModelRule(std::size_t image) {
  const std::string p = DriveProduct();
  const std::string r = DriveRevision();
  const bool m2 = p == TrimText(product::kModelM2);
  const auto in = device_.InBuffer();
  std::fill_n(in.begin(), std::min(kModelRuleClearBytes, in.size()), std::uint8_t{0});
  const auto probeSays = [&](bool wanted) {
    bool variant = false;
    return ProbeHardwareVariant(variant) && variant == wanted;
  };
  if (package_.Markers(image + 1).first == 'L') {
    // The marked form is for the hardware without the variant bit, and for M2 among the drives
    // still running boot code.
    const bool fail = BeginsWithZero(r) ? !m2 : probeSays(true);
    return !fail;
  }
  const bool fail = BeginsWithZero(r) ? m2 : probeSays(false);
  return !fail;
}

bool VersionPolicy::IdentificationRule(std::string_view code, bool marked) {
  // A drive that gives no extended identification works plain; one that works enciphered but whose
  // key cannot be taken from its reply cannot show its block at all.
  const bool keyReady = device_.UpdateDriveAuth(device_.ReadExtendedIdentification());
  auto& auth = device_.Auth();
  const auto in = device_.InBuffer();
  std::fill_n(in.begin(), std::min(kIdentificationClearBytes, in.size()), std::uint8_t{0});
  std::array<std::uint8_t, product::kIdentificationBlockBytes> block{};
  if (device_.ReadBuffer(kReadBufferDataMode, product::kIdentificationBufferId,
                         product::kIdentificationBlockOffset, product::kIdentificationBlockBytes,
                         0) &&
      (keyReady || !auth.authEnciphered)) {
    // Deciphered by the drive object, as one unit from the drive's IV; a block the cipher refuses
    // shows nothing.
    if (!device_.DecipherUnit(in.first(block.size()), block)) block.fill(0);
  }
  const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
  const bool begins = text.starts_with(code);
  return marked ? begins : !begins;
}

bool RestartRule(std::string_view product, std::string_view bootRevision) {
  const std::string_view boot = TrimText(bootRevision);
  if (boot.substr(0, data::product::kOldBootPrefix.size()) != data::product::kOldBootPrefix) {
    return false;
  }
  const std::string_view model = product.substr(0, data::product::kProductChars);
  return std::any_of(data::product::kRestartModels.begin(), data::product::kRestartModels.end(),
                     [model](std::string_view restart) { return restart == model; });
}

void BootFirmwareCheck(const Package& package, std::size_t image, std::string_view bootRevision,
                       RunOptions& options) {
  if (options.updateBootFirmware) return;
  const std::string value = package.NewBootRevision(image + 1);
  const std::string_view wanted = TrimText(std::string_view(value).substr(0, kLongRevisionChars));
  if (CompareText(wanted, bootRevision) != 0) options.updateBootFirmware = true;
}

}  // namespace zerdix::app
