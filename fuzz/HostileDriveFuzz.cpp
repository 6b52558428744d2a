// SPDX-License-Identifier: MIT
// A hostile drive behind the whole command set: a silent update run on a simulated PC whose one
// drive answers every command from the input. Each command takes one byte that picks the outcome
// (not delivered, CHECK CONDITION with the next 14 bytes as sense, GOOD with a reply), and a GOOD
// data-in reply takes two bytes of length and that many bytes (at most what the host asked for,
// as a transport delivers). INQUIRY, extended identification with range records and key, sense,
// event status, configuration, mode pages, settings and handshake words all come from here. The
// run must end, and never with a crash or undefined behaviour.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/AesImageEncipherer.h"
#include "app/FixedDeviceInventory.h"
#include "app/Machine.h"
#include "app/Package.h"
#include "app/ZerdixMain.h"
#include "data/PackageWriter.h"
#include "platform/ScsiPassThrough.h"
#include "sim/ScriptedUi.h"
#include "sim/SimMachine.h"

namespace {

namespace pkg = zerdix::data::package;
namespace platform = zerdix::platform;

// The input, read from the front; empty once used up.
struct Replies {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  std::uint8_t Next() { return at < size ? data[at++] : 0; }
  [[nodiscard]] bool Empty() const { return at >= size; }
};

class HostileDevice final : public platform::ScsiDevice {
 public:
  explicit HostileDevice(Replies& replies) : replies_(replies) {}
  platform::ScsiOutcome Execute(const platform::ScsiRequest& request) override {
    platform::ScsiOutcome outcome;
    if (replies_.Empty()) {
      // Used up: the drive is gone.
      outcome.systemError = platform::kErrorIoDevice;
      return outcome;
    }
    const std::uint8_t kind = replies_.Next();
    if (kind % 16 == 0) {
      outcome.timedOut = kind & 0x10;
      outcome.systemError = outcome.timedOut ? platform::kErrorSemTimeout : platform::kErrorIoDevice;
      return outcome;
    }
    outcome.delivered = true;
    if (kind % 16 == 1) {
      outcome.scsiStatus = platform::kStatusCheckCondition;
      for (std::size_t i = 0; i < 14; ++i) outcome.sense[i] = replies_.Next();
      return outcome;
    }
    if (request.direction == platform::kDataIn) {
      const std::size_t asked = std::min<std::size_t>(request.buffer.size(), request.transferLength);
      std::size_t length = (static_cast<std::size_t>(replies_.Next()) << 8) | replies_.Next();
      length = std::min(length, asked);
      for (std::size_t i = 0; i < length; ++i) request.buffer[i] = replies_.Next();
      outcome.bytesTransferred = static_cast<std::uint32_t>(length);
    } else {
      outcome.bytesTransferred = request.transferLength;
    }
    return outcome;
  }

 private:
  Replies& replies_;
};

class HostilePassThrough final : public platform::ScsiPassThrough {
 public:
  explicit HostilePassThrough(Replies& replies) : replies_(replies) {}
  std::optional<std::vector<std::string>> ListCdromRoots() override {
    return std::vector<std::string>{"D:\\"};
  }
  platform::AddressResult QueryScsiAddress(const std::string&) override {
    return {platform::AddressQuery::kFound, {1, 0, 0, 0}, 0};
  }
  platform::OpenResult OpenRoot(const std::string&) override {
    return {std::make_unique<HostileDevice>(replies_), 0};
  }
  platform::OpenResult OpenPath(const std::string&) override {
    return {std::make_unique<HostileDevice>(replies_), 0};
  }
  bool QueryStorageDescriptor(const std::string&,
                              std::span<std::uint8_t, platform::kStorageDescriptorBytes> buffer) override {
    for (auto& byte : buffer) byte = replies_.Next();
    return true;
  }

 private:
  Replies& replies_;
};

// A sealed package of one 128 KiB image that accepts every drive, verified after flashing.
std::vector<std::uint8_t> Stored() {
  pkg::PackageContents contents;
  contents.optionDigits[pkg::kImageEncipheredDigit - 1] = '1';
  pkg::PackageImage image;
  image.bytes.assign(131072, 0x5A);
  image.newRevision = "1.05";
  contents.images.push_back(image);
  std::vector<std::uint8_t> stored(pkg::kStoredSize);
  zerdix::app::AesImageEncipherer encipherer;
  pkg::PackageWriter writer(encipherer);
  pkg::PackageWriteResult result;
  if (!writer.Write(contents, std::span(stored).first(pkg::kBlockSize), result)) __builtin_trap();
  zerdix::app::Package(std::span<std::uint8_t, pkg::kStoredSize>(stored)).WriteSeal();
  return stored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> pristine = Stored();
  std::vector<std::uint8_t> stored = pristine;
  zerdix::app::Package package(std::span<std::uint8_t, pkg::kStoredSize>(stored));

  Replies replies{data, size, 0};
  zerdix::sim::MachineScenario scenario;
  scenario.name = "hostile drive";
  zerdix::sim::SimMachine pc(scenario);
  HostilePassThrough passThrough(replies);
  zerdix::sim::ScriptedUi ui(pc.clock);
  zerdix::app::FixedDeviceInventory inventory(true);
  zerdix::app::Machine machine{pc.clock,   pc.system, pc.files, pc.registry, pc.Instances(),
                               passThrough, inventory, ui,       scenario.name};
  {
    zerdix::app::TZerdixMain window(machine, package, {"/S", "/LOG"});
    window.Start();
    ui.Run(window);
    window.Destroy();
  }
  return 0;
}
