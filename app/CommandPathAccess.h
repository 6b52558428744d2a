// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "app/DriveAccess.h"
#include "device/AtapiDevice.h"

namespace zerdix::app {

// The command path's drive access: the start-up drive object (it scans the drives as it is made),
// matched against the package by DriveMatcher. A drive's id is its index in the drive table.
class CommandPathAccess final : public DriveAccess {
 public:
  CommandPathAccess(Machine& machine, const Package& package, const RunOptions& options);

  // The drive object of start-up: the session's choice and version checks use it.
  [[nodiscard]] device::AtapiDevice& Scan() { return *atapi_; }

  [[nodiscard]] std::uint32_t LastError() const override { return atapi_->LastOpenError(); }
  [[nodiscard]] std::vector<int> DriveIds() const override;
  [[nodiscard]] int FoundCount() const override { return atapi_->DriveCount(); }
  [[nodiscard]] data::DriveEntry* Entry(int id) override { return atapi_->DeviceEntry(id); }
  [[nodiscard]] DriveList FillDriveList(DriveListFormat format) override;
  data::DriveEntry* Choose(int id) override;
  [[nodiscard]] bool ReadsExtendedRevisions() const override { return true; }
  [[nodiscard]] std::string_view PathName() const override { return "command"; }
  void Redetect(bool all, std::optional<int> selectedId) override;
  [[nodiscard]] std::optional<ReleasedDrive> ReleaseCurrentDrive() override;
  [[nodiscard]] int ProgressMaximum() const override { return kBarMaximum; }
  [[nodiscard]] bool ProgressByTimer() const override { return true; }
  [[nodiscard]] std::optional<std::string> FailureListLine(int id) override;

  [[nodiscard]] bool ChooseAutomatically(PathSteps& steps) override {
    return steps.ChooseAutomatically(*this);
  }
  void TakeChosenDrive(PathSteps& steps, int id) override { steps.TakeChosenDrive(*this, id); }
  [[nodiscard]] bool PrepareDrive(PathSteps& steps, DriveUpdate& update) override {
    return steps.PrepareDrive(*this, update);
  }

  // The progress bar: 360 ticks of 100 ms, a time display.
  static constexpr int kBarMaximum = 360;
  // How long a drive may take to become ready when it is identified again after a session.
  static constexpr int kReidentifyReadySeconds = 30;

 private:
  const Package& package_;
  const RunOptions& options_;
  std::unique_ptr<device::AtapiDevice> atapi_;
};

}  // namespace zerdix::app
