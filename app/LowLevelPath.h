// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DriveAccess.h"
#include "app/DriveMatcher.h"
#include "app/Machine.h"
#include "app/Package.h"
#include "app/RunOptions.h"
#include "app/ThreadParameter.h"
#include "data/DriveEntry.h"
#include "device/TDevMgr.h"
#include "lowlevel/MtkDriver.h"
#include "lowlevel/SerialDriver.h"

namespace zerdix::app {

// The drive access of the kernel-driver or the port-I/O path: the engine, its drives as DriveEntry
// records in the path's order, the drive list built from them, and the choice of the engine's
// current drive. A drive is named by its id: the slot (channel x 2 + position) on the
// kernel-driver path, the device table's index on the port-I/O path.
class LowLevelPath final : public DriveAccess {
 public:
  enum class Kind : std::uint8_t { kKernelDriver, kPortIo };

  using Environment = DriveAccessEnvironment;

  // Creates the engine and lets it find the drives. Null, with the reason in `problem`, when the
  // machine offers no such path: no port library, no flash chip driver, or the driver would not
  // open.
  [[nodiscard]] static std::unique_ptr<LowLevelPath> Create(Kind kind, const Environment& env,
                                                            std::string& problem);
  ~LowLevelPath() override;
  LowLevelPath(const LowLevelPath&) = delete;
  LowLevelPath& operator=(const LowLevelPath&) = delete;

  // The error code start-up's administrator check starts from: the driver's last system error on
  // the kernel-driver path, 0 on the port-I/O path.
  [[nodiscard]] std::uint32_t LastError() const override;

  [[nodiscard]] std::vector<int> DriveIds() const override { return ids_; }
  [[nodiscard]] int FoundCount() const override { return static_cast<int>(ids_.size()); }
  [[nodiscard]] data::DriveEntry* Entry(int id) override;
  // Makes drive `id` the engine's current drive; false when the engine refuses.
  bool Select(int id);
  data::DriveEntry* Choose(int id) override {
    static_cast<void>(Select(id));
    return Entry(id);
  }
  // Puts the engine into the worker's record, with the image copy for the drive with `id`.
  void HandEngineTo(_STRUCT_THREAD_PARAMETER& record, std::vector<std::uint8_t>& imageCopy, int id);
  // The engine's current drive's entry (the session's image choice), or null.
  [[nodiscard]] data::DriveEntry* CurrentEntry();

  [[nodiscard]] DriveList FillDriveList(DriveListFormat format) override;
  // The low-level paths read no extended revision.
  [[nodiscard]] bool ReadsExtendedRevisions() const override { return false; }
  [[nodiscard]] std::string_view PathName() const override {
    return kind_ == Kind::kPortIo ? "port-io" : "kernel-driver";
  }
  // After a session: the engine looks for its drives again (the kernel-driver path re-probes only
  // the selected drive, slot 0 when none is, unless `all`); the entries are read again.
  void Redetect(bool all, std::optional<int> selectedId) override;
  // The engine keeps its drives.
  [[nodiscard]] std::optional<ReleasedDrive> ReleaseCurrentDrive() override {
    return std::nullopt;
  }
  // The engines report progress in percent.
  [[nodiscard]] int ProgressMaximum() const override { return 100; }
  [[nodiscard]] bool ProgressByTimer() const override { return false; }
  // A failed drive is reported by the engine's result code.
  [[nodiscard]] std::optional<std::string> FailureListLine(int) override { return std::nullopt; }

  [[nodiscard]] bool ChooseAutomatically(PathSteps& steps) override {
    return steps.ChooseAutomatically(*this);
  }
  void TakeChosenDrive(PathSteps& steps, int id) override { steps.TakeChosenDrive(*this, id); }
  [[nodiscard]] bool PrepareDrive(PathSteps& steps, DriveUpdate& update) override {
    return steps.PrepareDrive(*this, update);
  }

 private:
  LowLevelPath(Kind kind, const Environment& env);
  void ReadEntries();
  void MatchDrives();

  Kind kind_;
  Environment env_;
  std::unique_ptr<lowlevel::MtkDriver> mtk_;
  // The system's own CD-ROM devices the port-I/O engine uses (Linux); declared before the engine
  // so that they outlive it: the engine gives the drives back as it goes.
  std::unique_ptr<platform::CdromDevices> systemCdroms_;
  std::unique_ptr<lowlevel::TSerialDriver> serial_;
  std::vector<int> ids_;
  std::array<data::DriveEntry, lowlevel::kPortDeviceSlots> entries_{};
  std::array<std::string, lowlevel::kPortDeviceSlots> identification_{};
};

}  // namespace zerdix::app
