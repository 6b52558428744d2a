// SPDX-License-Identifier: MIT
#include "sim/SimPassThrough.h"

#include <algorithm>
#include <chrono>

#include "platform/ByteOrder.h"
#include "platform/ScsiRequestBlocks.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// An open drive: commands go to its slot until the handle is destroyed.
class SimPassThrough::Handle final : public ScsiDevice {
 public:
  // Remembers the slot's generation at open time so the destructor can tell whether the drive has
  // left the system since.
  Handle(SimPassThrough& owner, Slot& slot)
      : owner_(owner), slot_(slot), generation_(slot.generation) {}
  // Decrements only while the generation is unchanged. Example: open (handles 1, generation 0),
  // detach (generation 1, handles 0), reattach, reopen (handles 1). When the old handle dies, 0
  // differs from 1, so the count stays 1 instead of dropping to 0.
  ~Handle() override {
    std::lock_guard lock(owner_.openMutex_);
    if (slot_.generation == generation_) --slot_.handles;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // No generation check here: the owner's Execute rejects a detached slot instead.
  ScsiOutcome Execute(const ScsiRequest& request) override {
    return owner_.Execute(slot_, request);
  }

 private:
  SimPassThrough& owner_;
  Slot& slot_;
  int generation_;
};

// Only the attached-to-detached change moves the generation and clears handles; a repeated detach
// or a reattach changes nothing else.
void SimPassThrough::SetAttached(std::size_t index, bool attached) {
  Slot& slot = *slots_.at(index);
  std::lock_guard lock(openMutex_);
  if (slot.attached && !attached) {
    ++slot.generation;
    slot.handles = 0;
  }
  slot.attached = attached;
}

EmulatedDrive& SimPassThrough::AddDrive(const SimDriveSetup& setup, EmulatedDriveConfig config,
                                        std::vector<FaultRule> faults) {
  // Slots live behind unique_ptr, so the returned drive reference and each handle's Slot& stay
  // valid while the vector grows.
  slots_.push_back(std::make_unique<Slot>(setup, std::move(config), std::move(faults), clock_));
  return slots_.back()->drive;
}

void SimPassThrough::Replay(std::size_t index, std::vector<RecordedCommand> commands) {
  Slot& slot = *slots_.at(index);
  slot.replay = std::make_unique<ReplayTarget>(slot.setup.root, std::move(commands), clock_);
}

std::vector<std::string> SimPassThrough::ReplayFailures(bool finished) const {
  std::vector<std::string> failures;
  for (const auto& slot : slots_) {
    if (slot->replay == nullptr) continue;
    if (auto failure = slot->replay->Failure(finished)) failures.push_back(std::move(*failure));
  }
  return failures;
}

// Detached drives are left out, and roots come in the order the drives were added.
std::optional<std::vector<std::string>> SimPassThrough::ListCdromRoots() {
  if (listingFails) return std::nullopt;
  std::vector<std::string> roots;
  for (const auto& slot : slots_) {
    if (slot->attached) roots.push_back(slot->setup.root);
  }
  return roots;
}

SimPassThrough::Slot* SimPassThrough::FindRoot(const std::string& root) {
  for (const auto& slot : slots_) {
    if (slot->attached && slot->setup.root == root) return slot.get();
  }
  return nullptr;
}

AddressResult SimPassThrough::QueryScsiAddress(const std::string& root) {
  AddressResult result;
  const Slot* slot = FindRoot(root);
  // A missing root and kNoDrive both report "not found"; kQueryFails reports unknown with no
  // system error.
  if (slot == nullptr || slot->setup.addressMode == SimDriveSetup::AddressMode::kNoDrive) {
    result.outcome = AddressQuery::kNoDrive;
    result.systemError = kErrorFileNotFound;
    return result;
  }
  if (slot->setup.addressMode == SimDriveSetup::AddressMode::kQueryFails) {
    result.outcome = AddressQuery::kUnknown;
    return result;
  }
  result.outcome = AddressQuery::kFound;
  result.address = slot->setup.address;
  return result;
}

// The order of checks matters. A missing drive returns before the lock without counting. Every
// other open counts in opens, then scripted failures are used up one per open (with openFailures
// 2, the third open succeeds). Only after that do an open handle or heldElsewhere refuse with
// kErrorBusy.
OpenResult SimPassThrough::Open(Slot* slot) {
  OpenResult result;
  if (slot == nullptr || slot->setup.addressMode == SimDriveSetup::AddressMode::kNoDrive) {
    result.systemError = kErrorFileNotFound;
    return result;
  }
  std::lock_guard lock(openMutex_);
  ++slot->opens;
  if (slot->setup.openFailures > 0) {
    --slot->setup.openFailures;
    result.systemError = kErrorFileNotFound;
    return result;
  }
  if (slot->handles > 0 || slot->heldElsewhere) {
    ++slot->busyRefusals;
    result.systemError = kErrorBusy;
    return result;
  }
  ++slot->handles;
  result.device = std::make_unique<Handle>(*this, *slot);
  return result;
}

OpenResult SimPassThrough::OpenRoot(const std::string& root) {
  return Open(FindRoot(root));
}

OpenResult SimPassThrough::OpenPath(const std::string& path) {
  for (const auto& slot : slots_) {
    // An empty path never matches, even a drive whose devicePath is empty.
    if (slot->attached && !path.empty() && (slot->setup.devicePath == path || slot->setup.root == path)) {
      return Open(slot.get());
    }
  }
  return Open(nullptr);
}

bool SimPassThrough::QueryStorageDescriptor(
    const std::string& root, std::span<std::uint8_t, kStorageDescriptorBytes> buffer) {
  const Slot* slot = FindRoot(root);
  if (slot == nullptr || slot->setup.storageQueryFails) return false;
  std::fill(buffer.begin(), buffer.end(), 0);
  // STORAGE_DEVICE_DESCRIPTOR: Version and Size, device type 5 (CD/DVD), removable media.
  WriteLe(buffer, 0, 4, kStorageDescriptorBytes);
  WriteLe(buffer, 4, 4, kStorageDescriptorBytes);
  buffer[8] = 0x05;
  buffer[10] = 1;
  WriteLe(buffer, kStorageBusTypeOffset, 4, slot->setup.busType);
  return true;
}

// The per-slot lock serializes commands to one drive while different drives run in parallel.
// Checks go in order: detached, replay, system checks, dropped no-data commands, latency, then the
// drive.
ScsiOutcome SimPassThrough::Execute(Slot& slot, const ScsiRequest& request) {
  std::lock_guard lock(slot.mutex);
  ScsiOutcome outcome;
  if (!slot.attached) {
    outcome.systemError = kErrorDeviceNotConnected;
    return outcome;
  }
  // A replayed drive answers everything as recorded, what the system refused included: the
  // recording was made above the system's checks.
  if (slot.replay != nullptr) return slot.replay->Execute(request);
  // What the system itself refuses before anything reaches the bus.
  const bool knownDirection = request.direction <= kDataNone;
  // Example: transferLength 2048 with a 2047-byte buffer is refused with kErrorInvalidParameter; a
  // no-data command ignores the buffer.
  const bool bufferFits = request.direction == kDataNone || request.transferLength == 0 ||
                          request.buffer.size() >= request.transferLength;
  if (!knownDirection || !bufferFits) {
    outcome.systemError = kErrorInvalidParameter;
    return outcome;
  }
  if (dropsNoDataCommands && request.direction == kDataNone) {
    outcome.delivered = true;
    outcome.scsiStatus = kStatusGood;
    return outcome;
  }
  // Time is taken before the latency sleep, so latency counts toward the timeout. With a 1-second
  // limit and 1,500,000 µs of latency, the command comes back late even when the drive answers
  // good.
  const std::int64_t sentNs = clock_.FallbackNanoseconds();
  if (slot.setup.commandLatencyUs > 0) {
    clock_.Sleep(std::chrono::microseconds(slot.setup.commandLatencyUs));
  }
  outcome = slot.target.Execute(request);
  // The host waits for an answer only as long as the request's limit: a drive that works longer
  // (its timing figures say so) finishes the command, but the host has given up on it by then.
  const std::int64_t limitNs = std::int64_t{request.timeoutSeconds} * 1'000'000'000;
  // A timeout of 0 means no limit. An outcome that already timed out is returned as it is, and a
  // late one replaces the drive's answer, although the drive has carried the command out.
  if (request.timeoutSeconds != 0 && !outcome.timedOut &&
      clock_.FallbackNanoseconds() - sentNs > limitNs) {
    ScsiOutcome late;
    late.timedOut = true;
    late.systemError = kErrorSemTimeout;
    return late;
  }
  return outcome;
}

}  // namespace zerdix::sim
