// SPDX-License-Identifier: MIT
#include <windows.h>

#include <string>

#include "platform/TextCodePage.h"

namespace zerdix::platform {

// Empty input returns an empty string at once, because the API treats a zero-length conversion as
// an error. MB_ERR_INVALID_CHARS makes bytes that are invalid in the code page fail the call, so
// such input gives nullopt instead of replacement characters.
std::optional<std::string> CodePageToUtf8(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return std::string();
  const int size = static_cast<int>(bytes.size());
  const int wide = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                                         nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(),
                            wide) != wide) {
    return std::nullopt;
  }
  // Each step runs twice: first to learn the length, then to fill a buffer of exactly that size.
  const int utf8 = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr,
                                         nullptr);
  if (utf8 <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(utf8), '\0');
  if (::WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data(), utf8, nullptr, nullptr) !=
      utf8) {
    return std::nullopt;
  }
  return out;
}

}  // namespace zerdix::platform
