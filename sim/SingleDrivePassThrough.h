// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/ScsiPassThrough.h"

namespace zerdix::sim {

// The smallest system a test or benchmark can put one drive in: a single CD-ROM at "D:\\" whose
// commands all go to `handler`. The handler decides what the drive is (an emulated drive, a target
// that accepts everything) and may record or time each request on the way.
class SingleDrivePassThrough final : public platform::ScsiPassThrough {
 public:
  using Handler = std::function<platform::ScsiOutcome(const platform::ScsiRequest&)>;

  explicit SingleDrivePassThrough(Handler handler) : handler_(std::move(handler)) {}

  std::optional<std::vector<std::string>> ListCdromRoots() override {
    return std::vector<std::string>{"D:\\"};
  }
  platform::AddressResult QueryScsiAddress(const std::string&) override {
    return {platform::AddressQuery::kFound, {1, 0, 0, 0}, 0};
  }
  platform::OpenResult OpenRoot(const std::string&) override {
    return {std::make_unique<Handle>(handler_), 0};
  }
  platform::OpenResult OpenPath(const std::string&) override { return {}; }
  bool QueryStorageDescriptor(const std::string&,
                              std::span<std::uint8_t, platform::kStorageDescriptorBytes>) override {
    return false;
  }

 private:
  class Handle final : public platform::ScsiDevice {
   public:
    explicit Handle(Handler& handler) : handler_(handler) {}
    platform::ScsiOutcome Execute(const platform::ScsiRequest& request) override {
      return handler_(request);
    }

   private:
    Handler& handler_;
  };

  Handler handler_;
};

}  // namespace zerdix::sim
