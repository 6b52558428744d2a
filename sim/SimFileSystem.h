// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// The simulated PC's files, kept in memory by path so that a test (or the state file of a
// simulated run) can see every file the program wrote, appended to or removed. Thread-safe.
class SimFileSystem final : public FileSystem {
 public:
  std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Remove(const std::string& path) override;
  std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& path,
                                                   std::size_t maxBytes) override;
  bool WriteAll(const std::string& path, std::span<const std::uint8_t> bytes) override;
  std::string Join(const std::string& folder, const std::string& name) override;

  // Test set-up and inspection.
  void Put(const std::string& path, std::string_view text);
  [[nodiscard]] std::optional<std::string> Text(const std::string& path) const;
  [[nodiscard]] std::map<std::string, std::vector<std::uint8_t>> Files() const;
  // Paths that refuse to be opened, written or removed; Allow lifts it.
  void Refuse(const std::string& path);
  void Allow(const std::string& path);

 private:
  friend class SimAppendFile;
  bool Append(const std::string& path, std::string_view line);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::uint8_t>> files_;
  std::set<std::string> refused_;
};

}  // namespace zerdix::sim
