// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zerdix::platform {

// Windows code pages of the 8-bit texts this program meets: a package's texts are in its
// language's, and so are the drives' as the program reads them.
inline constexpr unsigned kCodePageShiftJis = 932;  // Japanese
inline constexpr unsigned kCodePageGbk = 936;       // Simplified Chinese
inline constexpr unsigned kCodePageKorean = 949;
inline constexpr unsigned kCodePageBig5 = 950;      // Traditional Chinese
inline constexpr unsigned kCodePageWestern = 1252;  // English and Western European

// `bytes`, text in the Windows code page `codePage`, as UTF-8. Nullopt when a byte or byte
// sequence has no character in that code page, or the system has no converter for it.
// Linux: iconv (glibc); Windows: MultiByteToWideChar.
[[nodiscard]] std::optional<std::string> CodePageToUtf8(std::string_view bytes, unsigned codePage);

}  // namespace zerdix::platform
