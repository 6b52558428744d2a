// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// Letter case and trimming of the texts the program compares and shows: names of the system,
// the package and the drives. ASCII only, whatever the locale.
namespace zerdix::platform {

[[nodiscard]] constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
[[nodiscard]] constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}
[[nodiscard]] inline std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// Blanks: space, tab, carriage return and line feed.
inline constexpr std::string_view kBlanks = " \t\r\n";

// `text` without the characters of `blanks` at its two ends.
[[nodiscard]] constexpr std::string_view Trim(std::string_view text,
                                              std::string_view blanks = kBlanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace zerdix::platform
