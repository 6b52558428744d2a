// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace zerdix::platform {

// The file seam on Linux: the files of `inner`, except the device manager's two debug traces. Their
// names are Windows paths ("C:\DEBUG.TXT", "<temporary folder>\DEBUG.TXT") that would land as
// files of those literal names in the working folder; here both go to `tracePath` when one is
// given (the console program takes it from ZERDIX_DEVMGR_TRACE) and nowhere otherwise.
class LinuxFileSystem final : public FileSystem {
 public:
  LinuxFileSystem(FileSystem& inner, std::string tracePath)
      : inner_(inner), tracePath_(std::move(tracePath)) {}

  // Whether `path` names one of the device manager's debug traces.
  [[nodiscard]] static bool IsDeviceManagerTrace(std::string_view path) {
    constexpr std::string_view kName = "\\DEBUG.TXT";
    return path.size() >= kName.size() && path.substr(path.size() - kName.size()) == kName;
  }

  std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) override {
    if (!IsDeviceManagerTrace(path)) return inner_.OpenForAppend(path);
    return tracePath_.empty() ? nullptr : inner_.OpenForAppend(tracePath_);
  }
  bool Exists(const std::string& path) override {
    if (!IsDeviceManagerTrace(path)) return inner_.Exists(path);
    return !tracePath_.empty() && inner_.Exists(tracePath_);
  }
  bool Remove(const std::string& path) override {
    if (!IsDeviceManagerTrace(path)) return inner_.Remove(path);
    return tracePath_.empty() || inner_.Remove(tracePath_);
  }
  std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& path,
                                                   std::size_t maxBytes) override {
    if (!IsDeviceManagerTrace(path)) return inner_.ReadAll(path, maxBytes);
    if (tracePath_.empty()) return std::nullopt;
    return inner_.ReadAll(tracePath_, maxBytes);
  }
  bool WriteAll(const std::string& path, std::span<const std::uint8_t> bytes) override {
    if (!IsDeviceManagerTrace(path)) return inner_.WriteAll(path, bytes);
    // No trace asked for: the lines are dropped, which is no failure.
    return tracePath_.empty() || inner_.WriteAll(tracePath_, bytes);
  }
  std::string Join(const std::string& folder, const std::string& name) override {
    return inner_.Join(folder, name);
  }

 private:
  FileSystem& inner_;
  std::string tracePath_;
};

}  // namespace zerdix::platform
