// SPDX-License-Identifier: MIT
#include "sim/SimFileSystem.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// An in-memory file system for the simulated PC: a map from path to bytes guarded by one mutex,
// plus a set of refused paths that writing, removing and opening for append turn down.
// SimAppendFile keeps only the path and forwards each line to Append, so its writes land in the
// shared map under the same lock.
class SimAppendFile final : public AppendFile {
 public:
  SimAppendFile(SimFileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}
  bool WriteLine(std::string_view line) override { return files_.Append(path_, line); }

 private:
  SimFileSystem& files_;
  std::string path_;
};

// A refused path gets no handle; otherwise the file exists, possibly empty, once this returns,
// even if no line is ever written.
std::unique_ptr<AppendFile> SimFileSystem::OpenForAppend(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (refused_.count(path) != 0) return nullptr;
  files_[path];  // opening for appending creates the file
  return std::make_unique<SimAppendFile>(*this, path);
}

bool SimFileSystem::Append(const std::string& path, std::string_view line) {
  std::lock_guard lock(mutex_);
  // Ignores the refused set and recreates the file if it was removed after opening; no line break
  // is added.
  auto& bytes = files_[path];
  bytes.insert(bytes.end(), line.begin(), line.end());
  return true;
}

bool SimFileSystem::Exists(const std::string& path) {
  std::lock_guard lock(mutex_);
  return files_.count(path) != 0;
}

bool SimFileSystem::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (refused_.count(path) != 0) return false;
  files_.erase(path);
  return true;
}

std::optional<std::vector<std::uint8_t>> SimFileSystem::ReadAll(const std::string& path,
                                                                std::size_t maxBytes) {
  std::lock_guard lock(mutex_);
  const auto file = files_.find(path);
  // A file larger than maxBytes reads as absent, like a missing one; one of exactly maxBytes is
  // returned.
  if (file == files_.end() || file->second.size() > maxBytes) return std::nullopt;
  return file->second;
}

bool SimFileSystem::WriteAll(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (refused_.count(path) != 0) return false;
  // As the real seam: a device is no regular file and is never replaced by one.
  if (path.starts_with("/dev/") || path.starts_with("\\\\.\\")) return false;
  files_[path].assign(bytes.begin(), bytes.end());
  return true;
}

std::string SimFileSystem::Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return (last == '\\' || last == '/') ? folder + name : folder + "\\" + name;
}

// Bypasses the refused set, so tests can seed files the code under test may not overwrite.
void SimFileSystem::Put(const std::string& path, std::string_view text) {
  std::lock_guard lock(mutex_);
  files_[path].assign(text.begin(), text.end());
}

std::optional<std::string> SimFileSystem::Text(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto file = files_.find(path);
  if (file == files_.end()) return std::nullopt;
  return std::string(file->second.begin(), file->second.end());
}

// A copy taken under the lock, safe to inspect while other threads keep writing.
std::map<std::string, std::vector<std::uint8_t>> SimFileSystem::Files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

// Refusal affects WriteAll, Remove and OpenForAppend only.
void SimFileSystem::Refuse(const std::string& path) {
  std::lock_guard lock(mutex_);
  refused_.insert(path);
}

void SimFileSystem::Allow(const std::string& path) {
  std::lock_guard lock(mutex_);
  refused_.erase(path);
}

}  // namespace zerdix::sim
