// SPDX-License-Identifier: MIT
// A scratch folder of its own for one test, removed when the test ends. Its name is drawn at random
// and the folder is created only if it did not exist, so tests running at once (parallel ctest, two
// checkouts) never share one.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zerdix::test_support {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate = base / (prefix + "-" + std::to_string(random()) + "-" +
                                                std::to_string(random()));
      std::error_code code;
      if (std::filesystem::create_directory(candidate, code) && !code) {
        path_ = std::move(candidate);
        return;
      }
    }
    throw std::runtime_error("no unique scratch folder under " + base.string());
  }
  ~ScratchDir() {
    std::error_code code;
    std::filesystem::remove_all(path_, code);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zerdix::test_support
