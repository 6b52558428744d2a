// SPDX-License-Identifier: MIT
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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

namespace {

// Creates `path` for writing only if no file, folder or link of that name exists (O_EXCL,
// CREATE_NEW): a link planted under the name is never followed, an existing file never truncated.
// -1 when it cannot be created.
int CreateExclusively(const std::string& path) {
#if defined(_WIN32)
  return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
#else
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
#endif
}

bool WriteWhole(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
#if defined(_WIN32)
    const int wrote = ::_write(fd, bytes.data() + done,
                               static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30)));
#else
    const ssize_t wrote = ::write(fd, bytes.data() + done, left);
    if (wrote < 0 && errno == EINTR) continue;
#endif
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

int CloseFile(int fd) {
#if defined(_WIN32)
  return ::_close(fd);
#else
  return ::close(fd);
#endif
}

// A name beside `path` that no earlier call of this process used: the process id, a counter and
// the clock. Creation is exclusive, so a name somebody else took is skipped, never reused.
std::string TemporaryName(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
  const long long process = ::_getpid();
#else
  const long long process = ::getpid();
#endif
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return path + ".tmp-" + std::to_string(process) + "-" + std::to_string(counter++) + "-" +
         std::to_string(attempt) + "-" + std::to_string(ticks & 0xFFFFFF);
}

constexpr unsigned kTemporaryNameAttempts = 16;

}  // namespace

bool RealFileSystem::WriteAll(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Only a regular file is replaced: a link, a FIFO, a device (/dev/null, /dev/stdout) or a folder
  // under the name is refused, so the rename never puts a file in the place of a special one.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return false;
  }
  // Write beside the target and rename over it, so a failure leaves the old file whole.
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
    temporary = TemporaryName(path, attempt);
    fd = CreateExclusively(temporary);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  const bool written = WriteWhole(fd, bytes);
  const bool closed = CloseFile(fd) == 0;
  if (written && closed) {
    std::filesystem::rename(temporary, path, error);
    if (!error) return true;
  }
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return false;
}

std::string RealFileSystem::Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return (std::filesystem::path(folder) / name).string();
}

}  // namespace zerdix::platform
