// SPDX-License-Identifier: MIT
// The single-instance lock on Linux: an advisory lock on a file in the runtime folder. The kernel
// drops the lock when the process ends, however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/SingleInstance.h"

namespace zerdix::platform {

namespace {

class FileLock final : public InstanceLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

class LinuxSingleInstance final : public SingleInstance {
 public:
  std::unique_ptr<InstanceLock> TryAcquire(const std::string& name) override {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = (runtime != nullptr && *runtime != '\0') ? runtime : "/tmp";
    const std::string path = folder + "/" + name + ".lock";
    // O_NOFOLLOW: a link planted under that name in a shared folder is not followed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<FileLock>(fd);
  }
};

}  // namespace

SingleInstance& SystemSingleInstance() {
  static LinuxSingleInstance instance;
  return instance;
}

}  // namespace zerdix::platform
