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
#include "device/download/DownloadProtocols.h"
#include "lowlevel/ProfileFrame.h"
#include "services/CRijndael.h"

namespace zerdix::device {

namespace {

namespace dl = data::download;
using data::image::kBankSize;
using data::image::kTwoBankSize;

static_assert(lowlevel::kLastSegmentControl == dl::kControlLastProfileSegment);

constexpr std::size_t kProfileClearBytes = 32768;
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
  DownloadSettings settings;
  settings.chunkSize = chunkSizeBytes;
  return W1Download(*this, settings)
      .SendFlashProfile(key, iv, enciphered, emptyProfile, externalProfile);
}

bool AtapiDevice::WriteImageBody(std::span<const std::uint8_t> image, int bank,
                                 std::uint32_t chunkSizeBytes) {
  DownloadSettings settings;
  settings.chunkSize = chunkSizeBytes;
  return W1Download(*this, settings).WriteImageBody(image, bank);
}

bool AtapiDevice::DownloadW1(std::span<std::uint8_t> image, LogSink* log, bool logEnabled,
                             std::span<const std::uint8_t> externalProfile,
                             std::uint32_t chunkSizeBytes, bool bootCode) {
  DownloadSettings settings;
  settings.chunkSize = chunkSizeBytes;
  settings.bootCode = bootCode;
  settings.log = logEnabled ? log : nullptr;
  return W1Download(*this, settings).Run(image, externalProfile);
}

bool W1Download::SendFlashProfile(const std::array<std::uint8_t, 16>& key,
                                  const std::array<std::uint8_t, 16>& iv, bool enciphered,
                                  bool emptyProfile,
                                  std::span<const std::uint8_t> externalProfile) {
  const std::uint32_t chunkSizeBytes = settings_.chunkSize;
  const auto out = drive_.OutBuffer();
  if (out.size() < kProfileClearBytes) return false;
  std::fill_n(out.begin(), kProfileClearBytes, 0);

  std::optional<lowlevel::ProfileFrame> frame;
  if (emptyProfile) {
    frame = lowlevel::BuildEmptyProfileFrame();
  } else {
    lowlevel::ProfileKey keyBytes{};
    if (drive_.ReadExtendedIdentification()) {
      const auto& chipId = drive_.ExtendedData()->chipId;
      static_assert(sizeof(keyBytes) == sizeof(chipId));
      std::copy(chipId.begin(), chipId.end(), keyBytes.begin());
    } else if (const auto chipId = drive_.ReadFlashChipIdBytes()) {
      keyBytes = *chipId;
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
    if (!commands_.WriteBufferSegment(segment.offset,
                                   static_cast<std::uint32_t>(segment.bytes.size()),
                                   segment.control)) {
      return false;
    }
  }
  return true;
}

bool W1Download::WriteImageBody(std::span<const std::uint8_t> image, int bank) {
  const std::uint32_t chunkSizeBytes = settings_.chunkSize;
  result_.SetStep(dl::kStepSending);
  std::span<const std::uint8_t> body = image;
  if (bank != dl::kWholeImageBank) {
    if (!BankInside(bank, image.size())) return false;
    body = image.subspan(static_cast<std::size_t>(bank) * kBankSize, kBankSize);
  }
  if (chunkSizeBytes == 0 || chunkSizeBytes > drive_.OutBuffer().size() ||
      chunkSizeBytes > drive_.InBuffer().size()) {
    return false;
  }
  const std::size_t segments = (body.size() + chunkSizeBytes - 1) / chunkSizeBytes;

  for (int pass = 0; pass < dl::kBodyPasses; ++pass) {
    bool passEqual = true;
    for (std::size_t j = 0; j < segments && passEqual; ++j) {
      const std::size_t offset = j * chunkSizeBytes;
      const std::size_t length = std::min<std::size_t>(chunkSizeBytes, body.size() - offset);
      const auto segment = body.subspan(offset, length);
      std::copy(segment.begin(), segment.end(), drive_.OutBuffer().begin());

      bool equal = false;
      for (int round = 0; round < dl::kVerifyRounds && !equal; ++round) {
        bool written = false;
        for (int call = 0; call < dl::kCallsPerStep && !written; ++call) {
          written = commands_.WriteBufferChunk(static_cast<std::uint32_t>(offset),
                                            static_cast<std::uint32_t>(length), dl::kControlData,
                                            bank, false);
        }
        if (!written) return result_.Fail(dl::kStepWriteFailed);
        bool read = false;
        for (int call = 0; call < dl::kCallsPerStep && !read; ++call) {
          read = commands_.ReadBufferChunk(static_cast<std::uint32_t>(offset),
                                        static_cast<std::uint32_t>(length));
        }
        if (!read) return result_.Fail(dl::kStepReadFailed);
        // A read-back that brought fewer bytes than the segment shows nothing of the rest: it is
        // a mismatch, whatever the buffer still holds from before.
        const auto readBack = drive_.Reply();
        equal = readBack.size() >= length &&
                std::equal(segment.begin(), segment.end(), readBack.begin());
      }
      if (!equal) {
        // Five unequal read-backs: start the body again from its first segment.
        result_.SetStep(dl::kStepMismatch);
        passEqual = false;
      }
    }
    if (passEqual) {
      result_.SetStep(dl::kStepSent);
      return true;
    }
  }
  return result_.Fail(dl::kStepMismatch);
}

bool W1Download::Run(std::span<std::uint8_t> image,
                     std::span<const std::uint8_t> externalProfile) {
  const std::uint32_t chunkSizeBytes = settings_.chunkSize;
  const bool bootCode = settings_.bootCode;
  drive_.SetLog(settings_.log);
  drive_.WriteLogLine(settings_.log, "AW1>");
  services::DriveAuth& auth = drive_.Auth();
  const std::size_t size = image.size();

  const bool accepted = drive_.ReadExtendedIdentification();
  const W1Flags flags = accepted ? FlagsOf(drive_.ExtendedData()->downloadFlags) : W1Flags{};
  // A drive that works enciphered but whose key cannot be taken from its reply cannot be
  // authenticated; nothing is sent to it.
  if (!drive_.UpdateDriveAuth(accepted)) return false;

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

  bankEnciphered_ = false;
  for (std::size_t i = 1; i <= passes; ++i) {
    const int bank =
        passes == 1 ? dl::kWholeImageBank : static_cast<int>(descending ? passes - i : i - 1);
    static_cast<void>(drive_.WaitReady(dl::kReadyWaitSeconds));
    LogLine(drive_, "AW1>L=%d", static_cast<int>(i));

    auth.authEnciphered = false;
    const bool current = drive_.ReadExtendedIdentification();
    const std::optional<int> authBank = current ? drive_.ExtendedData()->Bank() : std::nullopt;
    if (current && !drive_.UpdateDriveAuth(true)) return false;
    if (auth.authEnciphered) {
      // The drive names the bank it authenticates; without one (a zero divisor), or with one past
      // the image's end, there is nothing sound to encipher and the download stops.
      if (!authBank || !BankInside(*authBank, size)) return false;
      auth.authBank = *authBank;
      // One bank is enciphered once per download: a second pass over the same image (two banks
      // written whole-image style) sends the bank already enciphered, not enciphered twice.
      if (!bankEnciphered_ && (bank == auth.authBank || !flags.bankWise)) {
        std::uint8_t* bankBytes =
            image.data() + static_cast<std::size_t>(auth.authBank) * kBankSize;
        auth.cipher.SetKey(auth.authKey.data(), auth.authIv.data(), 16, 16);
        auth.cipher.Encipher(bankBytes, bankBytes, kBankSize, services::CRijndael::kCbc);
        services::AuthMac(auth, bankBytes, static_cast<int>(kBankSize), auth.authMac.data());
        bankEnciphered_ = true;
      }
    }

    if (!flags.noProfile) {
      static_cast<void>(SendFlashProfile(auth.authKey, auth.authIv, auth.authEnciphered,
                                         flags.emptyProfile, externalProfile));
    }

    if (!WriteImageBody(image, bank)) {
      LogLine(drive_, "AW1>WBTD=0>ERR=%d", result_.ErrorStep());
      return false;
    }
    drive_.Pump().ProcessPending();

    std::uint32_t macLength = 0;
    if (auth.authEnciphered) {
      macLength = dl::kMacBytes;
      std::copy(auth.authMac.begin(), auth.authMac.end(), drive_.OutBuffer().begin());
    }
    const bool bootPass = passes == 1 || bank == 0;
    const std::uint8_t control =
        bootCode && bootPass ? dl::kControlCommitWithBoot : dl::kControlCommit;
    const bool committed = commands_.WriteBufferChunk(0, macLength, control, bank, false);
    LogLine(drive_, passes == 1 ? "AW1>WB2=%d>ERR=%d" : "AW1>WB1=%d>ERR=%d", committed ? 1 : 0,
            result_.ErrorStep());
    if (!committed) return false;
  }
  return true;
}

}  // namespace zerdix::device
