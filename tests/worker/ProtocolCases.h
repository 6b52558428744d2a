// SPDX-License-Identifier: MIT
#pragma once

// One case per download protocol the worker can choose: the drive, the image, the worker's tokens
// and where the image must land in the flash. The worker tests run every case; the session tests
// run the ones marked for a whole session.

#include <functional>
#include <string>
#include <vector>

#include "tests/worker/WorkerTestSupport.h"

namespace zerdix::app::testing {

// Where a part of the image must be found in the drive's flash.
struct FlashPart {
  std::size_t flashAddress;
  std::size_t imageOffset;
  std::size_t length;  // 0: to the end of the image
};

struct ProtocolCase {
  const char* name;
  bool session;  // also run as a whole update session
  std::function<EmulatedDriveConfig()> config;
  img::SyntheticKind kind;
  std::size_t sizeBytes;
  bool narvImage;
  bool bootCode;  // the drive runs another boot revision than the image's
  // The verify compares flash offset u with image offset u, which holds only for images laid out
  // in the flash as they are (not for NARV's header or the platform images' parts).
  bool verify;
  std::vector<std::string> tokens;  // the worker's, in a row
  std::vector<FlashPart> parts;
};

inline const std::vector<std::string> kStandardTokens = {"R3",        "BW",   "W1",        "W1:W1",
                                                         "W1:W1:W=1", "ER=0", "E_OF_PAR=1"};
inline const std::vector<std::string> kDirectTokens = {"R3", "BW", "ER=0", "E_OF_PAR=1"};
inline const std::vector<std::string> kPlatformTokens = {"R3",        "BW",   "W1",
                                                         "W1:W1:W=1", "ER=0", "E_OF_PAR=1"};

inline std::vector<ProtocolCase> ProtocolCases() {
  constexpr std::size_t kNarvSize = 36 + 3 * img::kNarvChunkSize + 4;
  constexpr std::size_t kLegacySize = 3 * img::kLegacyChunkSize + 100;
  return {
      {"W1, plain",
       false,
       [] { return ExtendedDrive(); },
       img::SyntheticKind::kW1,
       kMiB,
       false,
       false,
       true,
       kStandardTokens,
       {{0, 0, 0}}},
      {"W1, enciphered",
       true,
       [] { return ExtendedDrive(kRow5Chip, 0, kEncipheredMode); },
       img::SyntheticKind::kW1,
       kMiB,
       false,
       false,
       true,
       kStandardTokens,
       {{0, 0, 0}}},
      {"W1, bank by bank, enciphered",
       true,
       [] { return ExtendedDrive(kRow5Chip, dl::kFlagsBankWise, kEncipheredMode); },
       img::SyntheticKind::kW1,
       kMiB,
       false,
       true,
       true,
       kStandardTokens,
       {{0, 0, 0}}},
      {"131,072 bytes, chip readable: W1 in two banks",
       false,
       [] { return PlainDrive(); },
       img::SyntheticKind::kTwoBank,
       0,
       false,
       false,
       true,
       kDirectTokens,
       {{0, 0, 0}}},
      {"131,072 bytes, chip unreadable: F2",
       true,
       [] { return PlainDrive(kUnreadableChip); },
       img::SyntheticKind::kTwoBank,
       0,
       false,
       false,
       true,
       kDirectTokens,
       {{0, 0, 0}}},
      {"NARV",
       true,
       [] { return PlainDrive(); },
       img::SyntheticKind::kNarv,
       kNarvSize,
       true,
       false,
       false,
       kPlatformTokens,
       {{0, 36, 3 * img::kNarvChunkSize}}},
      {"O1, main part",
       false,
       [] { return PlatformDrive(); },
       img::SyntheticKind::kO1Main,
       0,
       false,
       false,
       false,
       kPlatformTokens,
       {{img::kMainPartAddress, 0, img::kMainPartSize}}},
      {"O1, boot and main parts",
       true,
       [] { return PlatformDrive(); },
       img::SyntheticKind::kO1Full,
       0,
       false,
       true,
       false,
       kPlatformTokens,
       {{0, 0, img::kBootPartSize},
        {img::kMainPartAddress, img::kO1FullMainOffset, img::kMainPartSize}}},
      {"R1, main part",
       true,
       [] { return PlatformDrive(); },
       img::SyntheticKind::kR1Main,
       0,
       false,
       false,
       false,
       {"R1", "BW", "W1", "W1:W1:W=1", "ER=0", "E_OF_PAR=1"},
       {{img::kMainPartAddress, 0, img::kMainPartSize}}},
      {"R1, boot and main parts",
       false,
       [] { return PlatformDrive(); },
       img::SyntheticKind::kR1Full,
       0,
       false,
       true,
       false,
       {"R2", "BW", "W1", "W1:W1:W=1", "ER=0", "E_OF_PAR=1"},
       {{0, 0, img::kBootPartSize},
        {img::kMainPartAddress, img::kR1FullMainOffset, img::kMainPartSize}}},
      {"legacy model",
       true,
       [] { return LegacyDrive(); },
       img::SyntheticKind::kLegacy,
       kLegacySize,
       false,
       false,
       true,
       kDirectTokens,
       {{0, 0, 0}}},
  };
}

}  // namespace zerdix::app::testing
