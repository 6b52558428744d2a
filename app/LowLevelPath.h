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

#include "app/DriveMatcher.h"
#include "app/Machine.h"
#include "app/Package.h"
#include "app/RunOptions.h"
#include "data/DriveEntry.h"
#include "device/CdromAccess.h"
#include "device/TDevMgr.h"
#include "lowlevel/MtkDriver.h"
#include "lowlevel/PortDeviceManager.h"
#include "lowlevel/SerialDriver.h"
#include "platform/CdromControl.h"

namespace zerdix::app {

// The device manager as the kernel-driver path's CD-ROM switch: the CD-ROM devices stopped for a
// run and started again after it. Without a device manager (its creation failed) it is not
// available, and the path does not open.
class DevMgrCdromControl final : public platform::CdromControl {
 public:
  explicit DevMgrCdromControl(device::TDevMgr* devMgr) : devMgr_(devMgr) {}
  bool Available() override { return devMgr_ != nullptr && devMgr_->CheckSystemSupport() == 0; }
  bool StopCdroms() override { return devMgr_ != nullptr && devMgr_->StopCdromDevices(); }
  bool StartCdroms() override { return devMgr_ != nullptr && devMgr_->StartCdromDevices(); }

 private:
  device::TDevMgr* devMgr_;
};

// The device manager as the port-I/O path needs it: the CD-ROM devices removed while the path owns
// the drives' registers and given back (controllers, then the whole tree) when it lets them go,
// also if the path never says so; and the port ranges of the disk controllers.
class DevMgrPortDevices final : public lowlevel::PortDeviceManager {
 public:
  explicit DevMgrPortDevices(device::TDevMgr& devMgr) : devMgr_(devMgr) {}
  bool RemoveCdRomInterfaces() override;
  [[nodiscard]] std::vector<std::vector<lowlevel::PortRange>> ControllerPortRanges(
      std::string_view setupClass) override;
  void ReEnumerateControllers() override;

 private:
  device::TDevMgr& devMgr_;
  std::optional<device::CdromsTakenAway> takenAway_;
};

// The drive-access object of the kernel-driver or the port-I/O path as the main window and the
// update session use it: the engine, its drives as DriveEntry records in the path's order, the
// drive list built from them, and the choice of the engine's current drive. A drive is named by
// its id: the slot (channel x 2 + position) on the kernel-driver path, the device table's index on
// the port-I/O path.
class LowLevelPath {
 public:
  enum class Kind : std::uint8_t { kKernelDriver, kPortIo };

  struct Environment {
    Machine& machine;
    device::TDevMgr* devMgr;  // null when start-up could not create it
    bool ntFamily;
    // Lines for the run log (the port-I/O backup and its digest).
    std::function<void(std::string_view)> log;
  };

  // Creates the engine and lets it find the drives. Null, with the reason in `problem`, when the
  // machine offers no such path: no port library, no flash chip driver, or the driver would not
  // open.
  [[nodiscard]] static std::unique_ptr<LowLevelPath> Create(Kind kind, const Environment& env,
                                                            std::string& problem);
  ~LowLevelPath();
  LowLevelPath(const LowLevelPath&) = delete;
  LowLevelPath& operator=(const LowLevelPath&) = delete;

  [[nodiscard]] Kind PathKind() const { return kind_; }
  [[nodiscard]] lowlevel::MtkDriver* Mtk() { return mtk_.get(); }
  [[nodiscard]] lowlevel::TSerialDriver* Serial() { return serial_.get(); }
  // The error code start-up's administrator check starts from: the driver's last system error on
  // the kernel-driver path, 0 on the port-I/O path.
  [[nodiscard]] std::uint32_t LastError() const;

  // The drives found, in the path's order, by id.
  [[nodiscard]] const std::vector<int>& DriveIds() const { return ids_; }
  [[nodiscard]] int FoundCount() const { return static_cast<int>(ids_.size()); }
  // The entry of drive `id`; null when the path has no drive there.
  [[nodiscard]] data::DriveEntry* Entry(int id);
  // Makes drive `id` the engine's current drive; false when the engine refuses.
  bool Select(int id);
  // The engine's current drive's entry (the session's image choice), or null.
  [[nodiscard]] data::DriveEntry* CurrentEntry();

  // Matches every drive against the package and lists them (the drive list of start-up).
  [[nodiscard]] DriveList FillDriveList(const Package& package, const RunOptions& options,
                                        DriveListFormat format);
  // After a session: the engine looks for its drives again (the kernel-driver path re-probes only
  // drive `selectedId` unless `all`); the entries are read again.
  void Redetect(bool all, int selectedId);

 private:
  LowLevelPath(Kind kind, const Environment& env);
  void ReadEntries();
  void MatchDrives(const Package& package, const RunOptions& options);
  [[nodiscard]] bool RecordAccepts(const data::DriveEntry& drive, const SlotRecordView& record) const;

  Kind kind_;
  Environment env_;
  std::unique_ptr<DevMgrCdromControl> cdroms_;
  std::unique_ptr<lowlevel::MtkDriver> mtk_;
  std::unique_ptr<lowlevel::TSerialDriver> serial_;
  std::vector<int> ids_;
  std::array<data::DriveEntry, lowlevel::kPortDeviceSlots> entries_{};
  std::array<std::string, lowlevel::kPortDeviceSlots> identification_{};
};

}  // namespace zerdix::app
