// SPDX-License-Identifier: MIT
#pragma once

// The maker's product data that the model rules compare drives with: customer codes, the two
// special models, the identification codes of marked images, the drives that need a power cycle
// after an update and the boot revision prefix of their old boot code. The program's rules and the
// emulated drives of the tests and the demo take every value from here, so they cannot drift.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zerdix::data::product {

// Customer codes are four characters found inside a drive's revision text.
inline constexpr std::size_t kCustomerCodeChars = 4;

// Images whose size key begins with "S": revisions holding a code of C1 or C2 are refused, and so
// are revisions holding a code of C3 on a drive whose extended version reads "-1" at marks 5-6.
inline constexpr std::array<std::string_view, 7> kCustomerCodesC1{"QA11", "QA12", "QA13", "QA14",
                                                                  "QA15", "QA16", "QA17"};
inline constexpr std::array<std::string_view, 2> kCustomerCodesC2{"QB21", "QB22"};
inline constexpr std::array<std::string_view, 4> kCustomerCodesC3{"QC31", "QC32", "QC33", "QC34"};
// Other images: a revision that is exactly the first code of C4 may carry model M1 in drive memory;
// the other codes of C4, the code C5 and the codes of C6 (with marks "-1" and "-2") are refused.
inline constexpr std::array<std::string_view, 8> kCustomerCodesC4{"QD41", "QD42", "QD43", "QD44",
                                                                  "QD45", "QD46", "QD47", "QD48"};
inline constexpr std::string_view kCustomerCodeC5{"QE51"};
inline constexpr std::array<std::string_view, 2> kCustomerCodesC6{"QF61", "QF62"};

// INQUIRY product identifications (16 characters, blank-padded as the drive reports them).
inline constexpr std::size_t kProductChars = 16;
inline constexpr std::string_view kModelM1{"DVD-RW ZX-100 M1"};
inline constexpr std::string_view kModelM2{"DVD-RW ZX-200 M2"};
static_assert(kModelM1.size() == kProductChars && kModelM2.size() == kProductChars);

// The identification block of a drive built for a marked image: its flash holds the code at the
// start of the 128 bytes read from buffer 0xF0 at 0x2FA0 (enciphered per unit when the drive
// works enciphered).
inline constexpr std::size_t kIdentificationCodeChars = 7;
inline constexpr std::string_view kIdentificationCodeA{"ZXMARKA"};
inline constexpr std::string_view kIdentificationCodeB{"ZXMARKB"};
static_assert(kIdentificationCodeA.size() == kIdentificationCodeChars &&
              kIdentificationCodeB.size() == kIdentificationCodeChars);
inline constexpr std::uint8_t kIdentificationBufferId = 0xF0;
inline constexpr std::uint32_t kIdentificationBlockOffset = 0x2FA0;
inline constexpr std::uint32_t kIdentificationBlockBytes = 128;

// Drives that need the machine powered off and on after an update when their boot code is old.
inline constexpr std::array<std::string_view, 14> kRestartModels{
    "DVD-RW ZX-501   ", "DVD-RW ZX-502   ", "DVD-RW ZX-503   ", "DVD-RW ZX-504   ",
    "DVD-RW ZX-505   ", "DVD-RW ZX-506   ", "DVD-RW ZX-507   ", "DVD-RW ZX-508   ",
    "DVD-RAM ZX-511  ", "DVD-RAM ZX-512  ", "DVD-RAM ZX-513  ", "DVD-RAM ZX-514  ",
    "BD-RE ZX-521    ", "BD-RE ZX-522    "};
// The first four characters of an old boot revision.
inline constexpr std::string_view kOldBootPrefix{"0B01"};

// The model search of the customer-code rule: drive memory read in 40 units of 128 bytes.
inline constexpr int kModelSearchReads = 40;
inline constexpr std::uint32_t kModelSearchUnitBytes = 128;

// Self-checks of the table shapes.
consteval bool AllCodesHaveWidth(const auto& codes, std::size_t width) {
  for (std::string_view code : codes) {
    if (code.size() != width) return false;
  }
  return true;
}
static_assert(AllCodesHaveWidth(kCustomerCodesC1, kCustomerCodeChars));
static_assert(AllCodesHaveWidth(kCustomerCodesC2, kCustomerCodeChars));
static_assert(AllCodesHaveWidth(kCustomerCodesC3, kCustomerCodeChars));
static_assert(AllCodesHaveWidth(kCustomerCodesC4, kCustomerCodeChars));
static_assert(AllCodesHaveWidth(kCustomerCodesC6, kCustomerCodeChars));
static_assert(kCustomerCodeC5.size() == kCustomerCodeChars);
static_assert(AllCodesHaveWidth(kRestartModels, kProductChars));
static_assert(kOldBootPrefix.size() == 4);

}  // namespace zerdix::data::product
