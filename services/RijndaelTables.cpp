// SPDX-License-Identifier: MIT
#include "services/RijndaelTables.h"

namespace zerdix::services {

namespace {
constexpr RijndaelTables kTables = BuildRijndaelTables();

// FIPS-197 figure 7 and 14 spot checks, so a wrong derivation fails the build.
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED &&
              kTables.sbox[0xFF] == 0x16);
static_assert(kTables.invSbox[0x63] == 0x00 && kTables.invSbox[0xED] == 0x53);
static_assert(kTables.rcon[9] == 0x36 && kTables.rcon[10] == 0x6C);
}  // namespace

const RijndaelTables& StaticRijndaelTables() {
  return kTables;
}

}  // namespace zerdix::services
