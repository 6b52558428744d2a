// SPDX-License-Identifier: MIT
#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/TextCodePage.h"

namespace zerdix::platform {

std::optional<std::string> CodePageToUtf8(std::string_view bytes, unsigned codePage) {
  // glibc names the Windows code pages "CP<number>" (CP932 is the Windows form of Shift-JIS,
  // CP950 of Big5).
  const std::string name = "CP" + std::to_string(codePage);
  const iconv_t converter = iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes);
  // A character of these code pages takes at most 2 bytes and at most 3 in UTF-8 (4 for a
  // supplementary-plane character of at least 2 bytes).
  std::vector<char> out(in.size() * 3 + 4);
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  char* outAt = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  const bool complete = done != static_cast<std::size_t>(-1) && inLeft == 0 &&
                        iconv(converter, nullptr, nullptr, &outAt, &outLeft) !=
                            static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!complete) return std::nullopt;
  return std::string(out.data(), static_cast<std::size_t>(outAt - out.data()));
}

}  // namespace zerdix::platform
