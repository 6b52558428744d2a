// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>

#include <chrono>
#include <string>

#include "platform/SingleInstance.h"
#include "sim/SimSingleInstance.h"

namespace zerdix::platform {
namespace {

// The contract shared by every SingleInstance: a handle from TryAcquire holds its name until the
// handle is destroyed, and each name is locked on its own.
void ExpectOneHolderAtATime(SingleInstance& instances, const std::string& name) {
  auto first = instances.TryAcquire(name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(instances.TryAcquire(name), nullptr);  // a second instance is refused
  auto other = instances.TryAcquire(name + "-other");
  EXPECT_NE(other, nullptr);  // names are independent
  first.reset();
  EXPECT_NE(instances.TryAcquire(name), nullptr);  // released with its holder
}

TEST(SingleInstance, SystemLockAdmitsOneHolder) {
  std::random_device random;
  // A random suffix keeps this system-wide lock from meeting a lock held by another run or
  // process.
  const std::string name = "zerdix-test-" + std::to_string(random()) + "-" + std::to_string(random());
  ExpectOneHolderAtATime(SystemSingleInstance(), name);
}

TEST(SingleInstance, SimulatedLockAdmitsOneHolder) {
  sim::SimSingleInstance instances;
  ExpectOneHolderAtATime(instances, "Zerdix");
  // The helper's handles are all destroyed by now, so the name is no longer held.
  EXPECT_FALSE(instances.Held("Zerdix"));
}

}  // namespace
}  // namespace zerdix::platform
