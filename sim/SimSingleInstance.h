// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/SingleInstance.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// The simulated PC's instance locks: two program instances running on the same simulated PC (in
// one test process) see each other's locks. Must outlive the locks it hands out.
class SimSingleInstance final : public SingleInstance {
 public:
  std::unique_ptr<InstanceLock> TryAcquire(const std::string& name) override;
  [[nodiscard]] bool Held(const std::string& name) const;

 private:
  friend class SimInstanceLock;
  void Release(const std::string& name);

  mutable std::mutex mutex_;
  std::set<std::string> held_;
};

}  // namespace zerdix::sim
