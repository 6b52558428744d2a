// SPDX-License-Identifier: MIT
#pragma once

// Which option digit and which flag-byte bit set which RunOptions field. The package reader applies
// these tables; zerdix-pack uses the same names for its manifest and its dump.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/RunOptions.h"

namespace zerdix::app {

enum class DigitKind {
  kBoolean,  // "0" off, any other digit on
  kInteger,  // one decimal digit
};

struct OptionDigitRule {
  int digit;  // 1..30
  std::string_view name;
  DigitKind kind;
  void (*store)(RunOptions& options, int value);
};

struct FlagBitRule {
  int bit;  // 0..7
  std::string_view name;
  bool RunOptions::*field;
};

// Digits 2, 15, 24 and 30 are not read and have no row.
[[nodiscard]] std::span<const OptionDigitRule> OptionDigitRules();
// Bit 2 has no effect and has no row.
[[nodiscard]] std::span<const FlagBitRule> FlagBitRules();

[[nodiscard]] const OptionDigitRule* FindOptionDigit(std::string_view name);
[[nodiscard]] const FlagBitRule* FindFlagBit(std::string_view name);

}  // namespace zerdix::app
