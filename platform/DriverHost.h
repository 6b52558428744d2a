// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zerdix::platform {

// What installing a driver file needs of the system beyond plain file access: the folders a
// temporary copy may go to, the system folder, clearing a read-only attribute, and the program's
// standard output (the service installer reports there).
class DriverHost {
 public:
  virtual ~DriverHost() = default;
  // The user's temporary folder, the Windows folder: nullopt when the system cannot say.
  [[nodiscard]] virtual std::optional<std::string> TempFolder() = 0;
  [[nodiscard]] virtual std::optional<std::string> WindowsFolder() = 0;
  [[nodiscard]] virtual std::string SystemFolder() = 0;
  // Clears the read-only attribute of `path`; false when the file is not there or refuses.
  virtual bool ClearReadOnly(const std::string& path) = 0;
  virtual void WriteStandardOutput(std::string_view text) = 0;
};

}  // namespace zerdix::platform
