// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

namespace zerdix::platform {

// Held for as long as the object lives; releasing it lets another instance start.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// The machine-wide "one instance of the program" lock, by name.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Takes the lock `name`; nullptr when another instance holds it (or it cannot be taken).
  [[nodiscard]] virtual std::unique_ptr<InstanceLock> TryAcquire(const std::string& name) = 0;
};

// The lock of the system the program runs on: a named mutex on Windows, an advisory file lock in
// the runtime folder elsewhere.
[[nodiscard]] SingleInstance& SystemSingleInstance();

}  // namespace zerdix::platform
