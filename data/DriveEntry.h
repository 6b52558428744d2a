// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zerdix::data {

// One drive as a drive path reports it (the command path, the kernel-driver path and the port-I/O
// path use the same record). The identification texts are NUL-terminated copies
// of the fixed-width INQUIRY fields.
struct DriveEntry {
  std::array<char, 33> vendorProduct{};    // 8-byte vendor followed by the 16-byte product
  std::array<char, 9> vendor{};            // INQUIRY bytes 8-15
  std::array<char, 17> product{};          // INQUIRY bytes 16-31
  std::array<char, 5> revision{};          // INQUIRY bytes 32-35
  std::array<char, 8> extendedRevision{};  // extended-revision mode only
  std::array<char, 17> vendorSpecific{};   // INQUIRY bytes 36-51
  std::string root;                        // "D:\" as the system lists it
  std::int16_t adapter = 0;                // port number (pass-through) or host adapter (ASPI)
  std::int16_t target = 0;
  std::int16_t lun = 0;
  std::int16_t path = 0;
  bool present = false;
  bool viaAspi = false;
  // Owned by drive discovery and the version policy.
  bool allowed = false;
  bool driveNewer = false;
  bool sameVersion = false;
  std::uint16_t imageIndex = 0;
  std::uint16_t downgradePermitted = 0;
};

// The text of a NUL-terminated identification field.
template <std::size_t N>
[[nodiscard]] std::string_view FieldText(const std::array<char, N>& field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string_view(field.data(), static_cast<std::size_t>(end - field.begin()));
}

// Stores `bytes` (at most N - 1) followed by a NUL, clearing the rest of the field.
template <std::size_t N>
void SetField(std::array<char, N>& field, std::string_view bytes) {
  field.fill('\0');
  std::copy_n(bytes.begin(), std::min(bytes.size(), N - 1), field.begin());
}

}  // namespace zerdix::data
