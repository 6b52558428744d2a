// SPDX-License-Identifier: MIT
#include "app/LowLevelPath.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "app/VersionPolicy.h"
#include "data/PackageFields.h"
#include "data/PackageLayout.h"

namespace zerdix::app {

// The sizes the package takes its driver files at are the sizes the installs keep them at.
static_assert(data::package::kCarriedFileTable[data::package::kCarriedPortLibrary].size ==
              lowlevel::kPortLibraryBytes);
static_assert(data::package::kCarriedFileTable[data::package::kCarriedPortDriver].size ==
              lowlevel::kPortDriverBytes);
static_assert(data::package::kCarriedFileTable[data::package::kCarriedFlashDriverNt].size ==
              lowlevel::kNtDriverBytes);

namespace {


// The identification text a port-I/O drive shows when its INQUIRY timed out.
constexpr std::string_view kAbnormal = "ABNORMAL";
// The port-I/O list line shows at most this much of the identification.
constexpr int kPortIoLineChars = 28;
// After a session the port-I/O path gives the drives time to start again before it looks.
constexpr auto kPortIoRedetectPause = std::chrono::seconds(5);

std::string Short(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kShortRevisionChars)));
}

}  // namespace

// --- The path -------------------------------------------------------------------------------------

LowLevelPath::LowLevelPath(Kind kind, const Environment& env) : kind_(kind), env_(env) {}

LowLevelPath::~LowLevelPath() {
  // The engines give the drives back to the system (CD-ROMs started, controllers enumerated)
  // before the device manager they use goes.
  mtk_.reset();
  serial_.reset();
}

std::unique_ptr<LowLevelPath> LowLevelPath::Create(Kind kind, const Environment& env,
                                                   std::string& problem) {
  std::unique_ptr<LowLevelPath> path(new LowLevelPath(kind, env));
  lowlevel::LowLevelSeams* seams = env.machine.lowLevel;
  if (kind == Kind::kKernelDriver) {
    if (seams != nullptr && !seams->kernelDriverRefusal.empty()) {
      problem = seams->kernelDriverRefusal;
      return nullptr;
    }
    if (seams == nullptr || seams->driverChannel == nullptr || seams->services == nullptr ||
        seams->driverHost == nullptr) {
      problem = "this system offers no flash chip driver";
      return nullptr;
    }
    path->mtk_ = std::make_unique<lowlevel::MtkDriver>(lowlevel::MtkEnvironment{
        *seams->driverChannel, *seams->services, env.machine.files, *seams->driverHost,
        env.devMgr, env.machine.clock, env.ntFamily,
        lowlevel::MtkDriverImages{
            env.package.CarriedFile(data::package::kCarriedFlashDriverNt),
            env.package.CarriedFile(data::package::kCarriedFlashDriver9x)}});
    if (path->mtk_->Open() == 0) {
      problem = path->mtk_->OpenProblem();
      if (problem.empty()) {
        problem = "the flash chip driver did not open (system error " +
                  std::to_string(path->mtk_->LastError()) + ")";
      }
      return nullptr;
    }
  } else {
    if (seams == nullptr || (!seams->installPortLibrary && !seams->openPortLibrary)) {
      problem = "this system offers no port access";
      return nullptr;
    }
    lowlevel::SerialDriverEnvironment serialEnv;
    serialEnv.clock = &env.machine.clock;
    if (seams->installPortLibrary) {
      const lowlevel::PortLibraryFiles carried{
          env.package.CarriedFile(data::package::kCarriedPortLibrary),
          env.package.CarriedFile(data::package::kCarriedPortDriver)};
      serialEnv.openPortLibrary = [install = seams->installPortLibrary, carried](std::string& error) {
        return install(carried, error);
      };
    } else {
      serialEnv.openPortLibrary = seams->openPortLibrary;
    }
    // The system's own CD-ROM devices where it offers them (Linux), else the device manager's.
    std::string refusal;
    if (seams->openCdromDevices) {
      path->systemCdroms_ = seams->openCdromDevices(refusal);
      serialEnv.cdroms = path->systemCdroms_.get();
    } else {
      serialEnv.cdroms = env.devMgr;
    }
    serialEnv.files = &env.machine.files;
    serialEnv.log = env.log;
    path->serial_ = std::make_unique<lowlevel::TSerialDriver>(std::move(serialEnv));
    const bool loaded = path->serial_->LoadPortLibrary();
    if (!path->serial_->IsPortReady()) {
      problem = path->serial_->PortError();
      if (problem.empty()) problem = "the port library is not ready";
      return nullptr;
    }
    if (!loaded) {
      problem = refusal.empty() ? "no device manager to release the drives" : refusal;
      return nullptr;
    }
    path->serial_->DetectDevices(true);
    if (path->serial_->ReleaseFailed()) {
      problem = "the CD-ROM drives could not be taken from the system; no drive was touched";
      return nullptr;
    }
  }
  path->ReadEntries();
  return path;
}

std::uint32_t LowLevelPath::LastError() const {
  return mtk_ ? mtk_->LastError() : 0;
}

void LowLevelPath::ReadEntries() {
  ids_.clear();
  entries_ = {};
  identification_ = {};
  if (mtk_) {
    for (int slot = 0; slot < static_cast<int>(lowlevel::kMtkSlots); ++slot) {
      const data::DriveEntry* entry = mtk_->DeviceEntry(slot);
      if (entry == nullptr || !entry->present) continue;
      entries_[static_cast<std::size_t>(slot)] = *entry;
      identification_[static_cast<std::size_t>(slot)] = std::string(data::FieldText(entry->vendorProduct));
      ids_.push_back(slot);
    }
    return;
  }
  for (int index = 0; index < serial_->DeviceCount(); ++index) {
    const lowlevel::PortDeviceEntry* device = serial_->DeviceEntry(index);
    if (device == nullptr) continue;
    data::DriveEntry& entry = entries_[static_cast<std::size_t>(index)];
    data::SetField(entry.vendorProduct, device->vendor + device->product);
    data::SetField(entry.vendor, device->vendor);
    data::SetField(entry.product, device->product);
    data::SetField(entry.revision, device->revision);
    // The port base stands where the SCSI transports keep the adapter; lun 1 is the slave.
    entry.adapter = static_cast<std::int16_t>(device->ioBase);
    entry.lun = static_cast<std::int16_t>(device->position);
    entry.present = device->present != 0;
    identification_[static_cast<std::size_t>(index)] = device->identification;
    ids_.push_back(index);
  }
}

data::DriveEntry* LowLevelPath::Entry(int id) {
  if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) return nullptr;
  return &entries_[static_cast<std::size_t>(id)];
}

bool LowLevelPath::Select(int id) {
  if (mtk_) return mtk_->SelectDevice(id) != 0;
  return serial_->SelectDevice(id);
}

void LowLevelPath::HandEngineTo(_STRUCT_THREAD_PARAMETER& record,
                                std::vector<std::uint8_t>& imageCopy, int id) {
  if (mtk_) {
    _MTKFLASH_PARAMETER& param = record.mtkParameter;
    param.Image = imageCopy.data();
    param.Length = static_cast<std::uint32_t>(imageCopy.size());
    param.WriteMode = 1;
    param.ImageSize = imageCopy.size();
    // The chip's contents are saved beside the run log before anything is erased.
    param.SafetyBackupFile = "backup-slot" + std::to_string(id) + ".bin";
    record.useKernelDriverPath = true;
    record.mtkDriver = mtk_.get();
  } else {
    record.usePortIoPath = true;
    record.serialDriver = serial_.get();
  }
}

data::DriveEntry* LowLevelPath::CurrentEntry() {
  return Entry(mtk_ ? mtk_->CurrentSlot() : serial_->CurrentIndex());
}

void LowLevelPath::MatchDrives() {
  const Package& package = env_.package;
  const RunOptions& options = env_.options;
  for (const int id : ids_) {
    data::DriveEntry& drive = entries_[static_cast<std::size_t>(id)];
    drive.allowed = false;
    drive.imageIndex = 0;
    drive.driveNewer = false;
    drive.sameVersion = false;
    drive.downgradePermitted = 0;
    if (!drive.present) continue;
    if (kind_ == Kind::kPortIo) {
      std::string upper = identification_[static_cast<std::size_t>(id)];
      std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      });
      // A drive that no longer answers its INQUIRY is offered whatever it is.
      if (upper.find(kAbnormal) != std::string::npos) {
        drive.allowed = true;
        continue;
      }
    }
    for (std::size_t row = 0; row < options.imageCount && !drive.allowed; ++row) {
      bool accepted = package.Slot(row, 0).placeholder;
      for (std::size_t column = 0; column < data::package::kSlotColumns && !accepted; ++column) {
        // Revisions are compared by their first four characters: the low-level paths read no
        // extended revision. No bus type can be asked of a drive reached through its registers:
        // a record that names an attachment does not take it.
        accepted = SlotRecordAccepts(package.Slot(row, column), drive, false, nullptr);
      }
      if (!accepted) continue;
      drive.allowed = true;
      drive.imageIndex = static_cast<std::uint16_t>(row);
      // The revisions are compared as text: no drive command can tell structured revisions here.
      const int order =
          CompareText(Short(data::FieldText(drive.revision)), Short(package.NewRevision(row + 1)));
      if (order > 0) {
        drive.driveNewer = true;
        if (options.allowDowngrade) drive.downgradePermitted = 1;
      } else if (order == 0) {
        drive.sameVersion = true;
      }
    }
  }
}

DriveList LowLevelPath::FillDriveList(DriveListFormat format) {
  const RunOptions& options = env_.options;
  DriveList list;
  list.driveOfListRow.fill(0);
  MatchDrives();
  for (const int id : ids_) {
    const data::DriveEntry& drive = entries_[static_cast<std::size_t>(id)];
    if (options.listOnlyAllowed && !(drive.present && drive.allowed)) continue;
    if (static_cast<int>(list.rows.size()) >= DriveList::kRows) break;
    std::string line;
    if (kind_ == Kind::kPortIo) {
      char text[64];
      std::snprintf(text, sizeof text, "[%04X/%02X] %.*s",
                    static_cast<unsigned>(static_cast<std::uint16_t>(drive.adapter)),
                    static_cast<unsigned>(drive.lun != 0 ? lowlevel::taskfile::kSelectSlave
                                                    : lowlevel::taskfile::kSelectMaster),
                    kPortIoLineChars, identification_[static_cast<std::size_t>(id)].c_str());
      line = text;
    } else {
      line = DriveMatcher::ListLine(drive, format);
    }
    list.detectedDrivesText += line + "\n";
    list.driveOfListRow[list.rows.size()] = id;
    list.rows.push_back(line);
  }
  if (list.rows.empty()) return list;
  list.selectedRow = 0;
  for (std::size_t row = 0; row < list.rows.size(); ++row) {
    const data::DriveEntry& drive = entries_[static_cast<std::size_t>(list.driveOfListRow[row])];
    if (drive.present && drive.allowed) list.selectedRow = static_cast<int>(row);
  }
  return list;
}

void LowLevelPath::Redetect(bool all, std::optional<int> selectedId) {
  if (mtk_) {
    if (all) {
      mtk_->DetectDevices();
    } else {
      static_cast<void>(mtk_->SelectDevice(selectedId.value_or(0)));
      mtk_->RefreshCurrentDevice();
    }
  } else {
    // The drives start again from their new firmware; the CD-ROMs stay with the path.
    env_.machine.clock.Sleep(kPortIoRedetectPause);
    serial_->DetectDevices(false);
  }
  ReadEntries();
}

}  // namespace zerdix::app
