// SPDX-License-Identifier: MIT
// The single-instance lock on Windows: a named mutex, which the system closes with the process.
#include <windows.h>

#include <string>

#include "platform/SingleInstance.h"

namespace zerdix::platform {

namespace {

class MutexLock final : public InstanceLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexLock() override { ::CloseHandle(mutex_); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  HANDLE mutex_;
};

class Win32SingleInstance final : public SingleInstance {
 public:
  std::unique_ptr<InstanceLock> TryAcquire(const std::string& name) override {
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return nullptr;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      ::CloseHandle(mutex);
      return nullptr;
    }
    return std::make_unique<MutexLock>(mutex);
  }
};

}  // namespace

SingleInstance& SystemSingleInstance() {
  static Win32SingleInstance instance;
  return instance;
}

}  // namespace zerdix::platform
