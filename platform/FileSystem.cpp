// SPDX-License-Identifier: MIT
#include "platform/FileSystem.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace zerdix::platform {

namespace {

class StdAppendFile final : public AppendFile {
 public:
  explicit StdAppendFile(std::FILE* file) : file_(file) {}
  ~StdAppendFile() override { std::fclose(file_); }
  StdAppendFile(const StdAppendFile&) = delete;
  StdAppendFile& operator=(const StdAppendFile&) = delete;

  bool WriteLine(std::string_view line) override {
    std::lock_guard lock(mutex_);
    const bool written = std::fwrite(line.data(), 1, line.size(), file_) == line.size();
    return std::fflush(file_) == 0 && written;
  }

 private:
  std::mutex mutex_;
  std::FILE* file_;
};

}  // namespace

std::unique_ptr<AppendFile> RealFileSystem::OpenForAppend(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) return nullptr;
  return std::make_unique<StdAppendFile>(file);
}

bool RealFileSystem::Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool RealFileSystem::Remove(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  return !Exists(path);
}

std::optional<std::vector<std::uint8_t>> RealFileSystem::ReadAll(const std::string& path,
                                                                 std::size_t maxBytes) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > maxBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  return bytes;
}

bool RealFileSystem::WriteAll(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Write beside the target and rename over it, so a failure leaves the old file whole.
  const std::string temporary = path + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (!error) return true;
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return false;
}

std::string RealFileSystem::Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace zerdix::platform
