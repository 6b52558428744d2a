// SPDX-License-Identifier: MIT
#include "sim/SimServiceControl.h"

#include <algorithm>

#include "platform/AsciiText.h"

namespace zerdix::sim {

ServiceCreateResult SimServiceControl::Create(const DriverServiceSpec& serviceSpec) {
  // Each call is logged before any check, so failed and refused calls still appear in calls() in
  // order.
  calls_.push_back("create " + serviceSpec.name);
  if (!managerWorks) return ServiceCreateResult::kFailed;
  // A service with that name keeps its first spec, which is not replaced.
  if (services_.contains(serviceSpec.name)) return ServiceCreateResult::kAlreadyExists;
  // New services always start out stopped.
  services_[serviceSpec.name] = Service{serviceSpec, false};
  return ServiceCreateResult::kCreated;
}

bool SimServiceControl::Stop(const std::string& name) {
  calls_.push_back("stop " + name);
  const auto found = services_.find(name);
  if (found == services_.end() || !found->second.running) return false;
  found->second.running = false;
  return true;
}

bool SimServiceControl::Delete(const std::string& name) {
  calls_.push_back("delete " + name);
  // A running service can also be deleted. Deleting a missing name returns false.
  return services_.erase(name) == 1;
}

bool SimServiceControl::Start(const std::string& name) {
  calls_.push_back("start " + name);
  const auto found = services_.find(name);
  if (found == services_.end() || found->second.running) return false;
  // The binary path is joined to the Windows folder and folded to lower case, so it matches a file
  // whose path differs only in case.
  const std::string binary = platform::LowerCase(files_.Join(windowsFolder_, found->second.serviceSpec.binaryPath));
  for (const auto& [path, bytes] : files_.Files()) {
    // An empty file with the right path does not count as a binary, so the service stays stopped.
    if (platform::LowerCase(path) == binary && !bytes.empty()) {
      found->second.running = true;
      return true;
    }
  }
  return false;
}

bool SimServiceControl::IsRunning(const std::string& name) const {
  const auto found = services_.find(name);
  return found != services_.end() && found->second.running;
}

}  // namespace zerdix::sim
