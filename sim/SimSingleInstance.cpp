// SPDX-License-Identifier: MIT
#include "sim/SimSingleInstance.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// Releases its name in the owner when destroyed. It cannot be copied, so each successful acquire
// releases its name only once.
class SimInstanceLock final : public InstanceLock {
 public:
  SimInstanceLock(SimSingleInstance& owner, std::string name)
      : owner_(owner), name_(std::move(name)) {}
  ~SimInstanceLock() override { owner_.Release(name_); }
  SimInstanceLock(const SimInstanceLock&) = delete;
  SimInstanceLock& operator=(const SimInstanceLock&) = delete;

 private:
  SimSingleInstance& owner_;
  std::string name_;
};

std::unique_ptr<InstanceLock> SimSingleInstance::TryAcquire(const std::string& name) {
  // The mutex keeps acquire, query and release consistent when program instances run on different
  // threads of one test process.
  std::lock_guard lock(mutex_);
  // insert reports false when the name is already held, so a second acquirer gets nullptr until
  // the first lock is destroyed.
  if (!held_.insert(name).second) return nullptr;
  return std::make_unique<SimInstanceLock>(*this, name);
}

bool SimSingleInstance::Held(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return held_.count(name) != 0;
}

void SimSingleInstance::Release(const std::string& name) {
  std::lock_guard lock(mutex_);
  held_.erase(name);
}

}  // namespace zerdix::sim
