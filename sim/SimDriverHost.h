// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/DriverHost.h"
#include "sim/SimFileSystem.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// The simulated PC's folders and attributes. A read-only file refuses to be replaced or removed
// until its attribute is cleared.
class SimDriverHost final : public DriverHost {
 public:
  explicit SimDriverHost(SimFileSystem& files) : files_(files) {}

  std::optional<std::string> TempFolder() override { return tempFolder; }
  std::optional<std::string> WindowsFolder() override { return windowsFolder; }
  std::string SystemFolder() override { return systemFolder; }
  bool ClearReadOnly(const std::string& path) override {
    if (!files_.Exists(path)) return false;
    if (readOnly.erase(path) == 1) files_.Allow(path);
    return true;
  }
  void WriteStandardOutput(std::string_view text) override { standardOutput += text; }

  // Marks a file read-only: the file system refuses to write or remove it.
  void MakeReadOnly(const std::string& path) {
    readOnly.insert(path);
    files_.Refuse(path);
  }

  std::optional<std::string> tempFolder = std::string("C:\\TEMP\\");
  std::optional<std::string> windowsFolder = std::string("C:\\WINDOWS");
  std::string systemFolder = "C:\\WINDOWS\\System32";
  std::set<std::string> readOnly;
  std::string standardOutput;

 private:
  SimFileSystem& files_;
};

}  // namespace zerdix::sim
