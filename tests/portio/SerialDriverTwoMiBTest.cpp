// SPDX-License-Identifier: MIT
// Whole updates of 2 MiB chips (a test program of their own: each moves tens of millions of port
// accesses through the emulated registers).
#include <gtest/gtest.h>

#include "FlashCheck.h"

namespace zerdix::portio_test {
namespace {

TEST(SerialDriverFlash, TwoMiBChipsUseSectorModeAndSpareThePreservedArea) {
  const FlashCase cases[] = {
      {"family 2: SST 25VF016B", 29, SpiFamily::kSst},
      {"family 6: NX25P16", 31, SpiFamily::kWinbond},
      {"family 7: Spansion S25FL016A (JEDEC, second layout)", 28, SpiFamily::kSpansion},
      {"family 9: MX25L1605", 32, SpiFamily::kMacronix},
  };
  for (const FlashCase& c : cases) FlashAndCheck(c, false);
}

}  // namespace
}  // namespace zerdix::portio_test
