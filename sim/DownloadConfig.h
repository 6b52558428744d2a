// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "data/DownloadCodes.h"

namespace zerdix::sim {

// How an emulated drive takes firmware downloads. Which W1 flags it has, its flash chip, key and
// kept ranges come from its extended identification (ExtendedIdentityConfig).
struct DownloadConfig {
  // Read-back corruption without end.
  static constexpr int kEveryReadBack = -1;

  // W1: a flash profile must come before each body, unless the download flags say "no profile".
  bool profileRequired = true;
  // O1: the platform code the drive answers to (one of data::download::kPlatformCodes); none: the
  // drive is no O1 drive.
  std::optional<data::download::FourChars> platformCode;
  // R1: the four code bytes of its images; none: the drive is no R1 drive.
  std::optional<data::download::FourChars> modeCode;
  // NARV: the byte sum and the rotating sum are checked over the chunks received.
  bool narvChecksSums = true;
  // Read-backs of the download buffer that come back with one byte changed: a count, or
  // kEveryReadBack.
  int corruptReadBacks = 0;
  // Data is erased from the flash range it is meant for as soon as it arrives and programmed at
  // the commit, so an interrupted download leaves that range erased (0xFF), as real flash would.
  // Off: the flash changes only at a correct commit.
  bool eraseWhileStaging = false;
  // O1: the drive restarts into its new boot code once the boot part is committed (a Reset(): the
  // unlock is gone, it becomes ready again and reports its power-on), as real platform drives do.
  bool o1RestartsAfterBoot = false;
  // W1: the drive keeps only this many bytes of each data write (0: all of it); the rest of the
  // segment stays erased (0xFF), while the command still reports GOOD.
  std::uint32_t keepSegmentBytes = 0;
  // Every programming of the flash stores one byte wrong (the middle byte of what it programs)
  // while the command still reports GOOD.
  bool storesWrongBytes = false;
};

}  // namespace zerdix::sim
