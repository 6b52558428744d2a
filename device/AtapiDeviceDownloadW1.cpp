// SPDX-License-Identifier: MIT
// The W1 download: WRITE BUFFER (mode 5) of the image, whole or bank by bank, each segment read
// back and compared, a flash profile before each body, and for drives that work enciphered one
// bank enciphered and authenticated by its AES-CMAC (RFC 4493) in the closing command.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "device/AtapiDevice.h"
#include "lowlevel/ProfileFrame.h"
#include "services/CRijndael.h"

namespace zerdix::device {

namespace {

namespace dl = data::download;
using data::image::kBankSize;
using data::image::kTwoBankSize;

static_assert(lowlevel::kLastSegmentControl == dl::kControlLastProfileSegment);

constexpr std::size_t kProfileClearBytes = 32768;
constexpr std::size_t kDownloadFlagsOffset = 112;
constexpr std::size_t kChipIdOffset = 106;
constexpr std::size_t kMaxBanks = dl::kWholeImageBank;  // bank numbers 0-254

// What byte 112 of the extended identification asks of the download.
struct W1Flags {
  bool bankWise = false;
  bool descending = false;
  bool emptyProfile = false;
  bool noProfile = false;
};

W1Flags FlagsOf(std::uint8_t flags) {
  return {.bankWise = (flags & dl::kFlagsBankModeMask) == dl::kFlagsBankWise,
          .descending = (flags & dl::kFlagDescending) != 0,
          .emptyProfile = (flags & dl::kFlagEmptyProfile) != 0,
          .noProfile = (flags & dl::kFlagNoProfile) != 0};
}

// True when bank `bank` lies wholly inside an image of `size` bytes.
bool BankInside(int bank, std::size_t size) {
  return bank >= 0 && (static_cast<std::size_t>(bank) + 1) * kBankSize <= size;
}

void LogLine(AtapiDevice& drive, const char* format, int first, int second = 0) {
  if (drive.Log() == nullptr) return;
  char line[64];
  std::snprintf(line, sizeof line, format, first, second);
  drive.WriteLogLine(line);
}

}  // namespace

bool AtapiDevice::SendFlashProfile(std::uint32_t chunkSizeBytes,
                                   const std::array<std::uint8_t, 16>& key,
                                   const std::array<std::uint8_t, 16>& iv, bool enciphered,
                                   bool emptyProfile,
                                   std::span<const std::uint8_t> externalProfile) {
  const auto out = OutBuffer();
  if (out.size() < kProfileClearBytes) return false;
  std::fill_n(out.begin(), kProfileClearBytes, 0);

  std::optional<lowlevel::ProfileFrame> frame;
  if (emptyProfile) {
    frame = lowlevel::BuildEmptyProfileFrame();
  } else {
    lowlevel::ProfileKey keyBytes{};
    if (ReadExtendedIdentification()) {
      std::copy_n(InBuffer().begin() + kChipIdOffset, keyBytes.size(), keyBytes.begin());
    } else if (ReadFlashChipIdBytes()) {
      std::copy_n(InBuffer().begin(), keyBytes.size(), keyBytes.begin());
    } else {
      return false;
    }
    lowlevel::ProfileFrameRequest request;
    request.keyBytes = keyBytes;
    request.chunkSizeBytes = chunkSizeBytes;
    if (enciphered) request.cipher = lowlevel::ProfileCipher{.key = key, .iv = iv};
    request.externalProfile = externalProfile;
    frame = lowlevel::BuildProfileFrame(request);
    if (!frame) return false;
  }

  for (const lowlevel::ProfileSegment& segment : frame->segments) {
    if (segment.bytes.size() > out.size()) return false;
    std::copy(segment.bytes.begin(), segment.bytes.end(), out.begin());
    if (!WriteBufferSegment(segment.offset, static_cast<std::uint32_t>(segment.bytes.size()),
                            segment.control)) {
      return false;
    }
  }
  return true;
}

bool AtapiDevice::WriteImageBody(std::span<const std::uint8_t> image, int bank,
                                 std::uint32_t chunkSizeBytes) {
  downloadErrorStep = dl::kStepSending;
  std::span<const std::uint8_t> body = image;
  if (bank != dl::kWholeImageBank) {
    if (!BankInside(bank, image.size())) return false;
    body = image.subspan(static_cast<std::size_t>(bank) * kBankSize, kBankSize);
  }
  if (chunkSizeBytes == 0 || chunkSizeBytes > OutBuffer().size() ||
      chunkSizeBytes > InBuffer().size()) {
    return false;
  }
  const std::size_t segments = (body.size() + chunkSizeBytes - 1) / chunkSizeBytes;

  for (int pass = 0; pass < dl::kBodyPasses; ++pass) {
    bool passEqual = true;
    for (std::size_t j = 0; j < segments && passEqual; ++j) {
      const std::size_t offset = j * chunkSizeBytes;
      const std::size_t length = std::min<std::size_t>(chunkSizeBytes, body.size() - offset);
      const auto segment = body.subspan(offset, length);
      std::copy(segment.begin(), segment.end(), OutBuffer().begin());

      bool equal = false;
      for (int round = 0; round < dl::kVerifyRounds && !equal; ++round) {
        bool written = false;
        for (int call = 0; call < dl::kCallsPerStep && !written; ++call) {
          written =
              WriteBufferChunk(static_cast<std::uint32_t>(offset),
                               static_cast<std::uint32_t>(length), dl::kControlData, bank, false);
        }
        if (!written) {
          downloadErrorStep = dl::kStepWriteFailed;
          return false;
        }
        bool read = false;
        for (int call = 0; call < dl::kCallsPerStep && !read; ++call) {
          read = ReadBufferChunk(static_cast<std::uint32_t>(offset),
                                 static_cast<std::uint32_t>(length));
        }
        if (!read) {
          downloadErrorStep = dl::kStepReadFailed;
          return false;
        }
        equal = std::equal(segment.begin(), segment.end(), InBuffer().begin());
      }
      if (!equal) {
        // Five unequal read-backs: start the body again from its first segment.
        downloadErrorStep = dl::kStepMismatch;
        passEqual = false;
      }
    }
    if (passEqual) {
      downloadErrorStep = dl::kStepSent;
      return true;
    }
  }
  downloadErrorStep = dl::kStepMismatch;
  return false;
}

bool AtapiDevice::DownloadW1(std::span<std::uint8_t> image, LogSink* log, bool logEnabled,
                             std::span<const std::uint8_t> externalProfile,
                             std::uint32_t chunkSizeBytes, bool bootCode) {
  SetLog(logEnabled ? log : nullptr);
  WriteLogLine(log_, "AW1>");
  const std::size_t size = image.size();

  const bool accepted = ReadExtendedIdentification();
  const W1Flags flags = accepted ? FlagsOf(InBuffer()[kDownloadFlagsOffset]) : W1Flags{};
  // A drive that works enciphered but whose key cannot be taken from its reply cannot be
  // authenticated; nothing is sent to it.
  if (!UpdateDriveAuth(accepted)) return false;

  std::size_t passes = 1;
  bool descending = flags.descending;
  if (flags.bankWise || size == kTwoBankSize) passes = size / kBankSize;
  if (!flags.bankWise && size == kTwoBankSize) descending = true;
  // Bank passes must cover the image exactly, and every bank number must fit its byte without
  // meaning "the whole image"; an image that does not is refused before anything is sent, since
  // the bytes past the last whole bank would never reach the drive.
  const bool bankPasses = flags.bankWise || passes > 1;
  if (size == 0 || chunkSizeBytes == 0) return false;
  if (bankPasses && (passes == 0 || size % kBankSize != 0 || passes > kMaxBanks)) return false;

  bool bankEnciphered = false;
  for (std::size_t i = 1; i <= passes; ++i) {
    const int bank =
        passes == 1 ? dl::kWholeImageBank : static_cast<int>(descending ? passes - i : i - 1);
    static_cast<void>(WaitReady(dl::kReadyWaitSeconds));
    LogLine(*this, "AW1>L=%d", static_cast<int>(i));

    auth_.authEnciphered = false;
    const bool current = ReadExtendedIdentification();
    const std::optional<int> authBank =
        current ? services::BankNumber(InBuffer().first(services::kExtendedIdentificationSize))
                : std::nullopt;
    if (current && !UpdateDriveAuth(true)) return false;
    if (auth_.authEnciphered) {
      // The drive names the bank it authenticates; without one (a zero divisor), or with one past
      // the image's end, there is nothing sound to encipher and the download stops.
      if (!authBank || !BankInside(*authBank, size)) return false;
      auth_.authBank = *authBank;
      // One bank is enciphered once per download: a second pass over the same image (two banks
      // written whole-image style) sends the bank already enciphered, not enciphered twice.
      if (!bankEnciphered && (bank == auth_.authBank || !flags.bankWise)) {
        std::uint8_t* bankBytes =
            image.data() + static_cast<std::size_t>(auth_.authBank) * kBankSize;
        auth_.cipher.SetKey(auth_.authKey.data(), auth_.authIv.data(), 16, 16);
        auth_.cipher.Encipher(bankBytes, bankBytes, kBankSize, services::CRijndael::kCbc);
        services::AuthMac(auth_, bankBytes, static_cast<int>(kBankSize), auth_.authMac.data());
        bankEnciphered = true;
      }
    }

    if (!flags.noProfile) {
      static_cast<void>(SendFlashProfile(chunkSizeBytes, auth_.authKey, auth_.authIv,
                                         auth_.authEnciphered, flags.emptyProfile,
                                         externalProfile));
    }

    if (!WriteImageBody(image, bank, chunkSizeBytes)) {
      LogLine(*this, "AW1>WBTD=0>ERR=%d", downloadErrorStep);
      return false;
    }
    pump_.ProcessPending();

    std::uint32_t macLength = 0;
    if (auth_.authEnciphered) {
      macLength = dl::kMacBytes;
      std::copy(auth_.authMac.begin(), auth_.authMac.end(), OutBuffer().begin());
    }
    const bool bootPass = passes == 1 || bank == 0;
    const std::uint8_t control =
        bootCode && bootPass ? dl::kControlCommitWithBoot : dl::kControlCommit;
    const bool committed = WriteBufferChunk(0, macLength, control, bank, false);
    LogLine(*this, passes == 1 ? "AW1>WB2=%d>ERR=%d" : "AW1>WB1=%d>ERR=%d", committed ? 1 : 0,
            downloadErrorStep);
    if (!committed) return false;
  }
  return true;
}

}  // namespace zerdix::device
