// SPDX-License-Identifier: MIT
#pragma once

// A bench for the flash worker: emulated drives on a simulated PC that restart by themselves after
// a download, one AtapiDevice per drive (as the session makes them), the run log on the simulated
// file system, synthetic images scrambled the way the package holds them, and a worker run on its
// own thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/Parser.h"
#include "app/RunLog.h"
#include "app/RunLogSink.h"
#include "app/ThreadParameter.h"
#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "data/ImageScramble.h"
#include "data/SyntheticImage.h"
#include "device/AtapiDevice.h"
#include "platform/MessagePump.h"
#include "sim/EmulatedDrive.h"
#include "sim/SimFileSystem.h"
#include "sim/SimPassThrough.h"
#include "sim/SimSystem.h"
#include "sim/VirtualClock.h"

namespace zerdix::app::testing {

namespace img = data::image;
namespace dl = data::download;
using sim::EmulatedDrive;
using sim::EmulatedDriveConfig;
using sim::FaultRule;

inline constexpr const char* kOldRevision = "1.00";
inline constexpr const char* kNewRevision = "2.00";
inline constexpr std::size_t kMiB = 0x100000;

// Flash chips with a profile in the store (docs/PROFILES.md).
inline constexpr std::array<std::uint8_t, 4> kRow2Chip{0xBF, 0xD6, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 4> kRow5Chip{0xBF, 0xD7, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 4> kUnreadableChip{0x00, 0x00, 0x00, 0x00};
inline constexpr std::uint8_t kEncipheredMode = 0x81;

// A drive with the extended identification (W1 with its profile).
inline EmulatedDriveConfig ExtendedDrive(std::array<std::uint8_t, 4> chip = kRow2Chip,
                                         std::uint8_t flags = 0, std::uint8_t mode = 0) {
  EmulatedDriveConfig config;
  config.identity.revision = kOldRevision;
  config.vendor.requireUnlock = true;  // as real drives: vendor commands only once unlocked
  config.extended.present = true;
  config.extended.chipId = chip;
  config.extended.downloadFlags = flags;
  config.extended.modeByte = mode;
  config.readiness.restartsAfterDownload = true;
  return config;
}

// A drive without the extended identification whose chip-id command answers `chip`.
inline EmulatedDriveConfig PlainDrive(std::array<std::uint8_t, 4> chip = kRow2Chip) {
  EmulatedDriveConfig config;
  config.identity.revision = kOldRevision;
  config.vendor.requireUnlock = true;  // as real drives: vendor commands only once unlocked
  config.extended.chipId = chip;
  config.readiness.restartsAfterDownload = true;
  return config;
}

// A platform drive: O1 with the third platform code, R1 with the generated images' code.
inline EmulatedDriveConfig PlatformDrive() {
  EmulatedDriveConfig config = PlainDrive();
  config.flash.sizeBytes = 0x200000;
  config.download.platformCode = dl::kPlatformCodes[2];
  config.download.modeCode = img::kR1ModeCode;
  return config;
}

inline EmulatedDriveConfig LegacyDrive() {
  EmulatedDriveConfig config = PlainDrive();
  config.identity.product = std::string(img::kLegacyModelProduct);
  return config;
}

// The image's firmware identifies itself as `vendor` `product` (the synthetic default when empty).
inline std::vector<std::uint8_t> MakeImage(img::SyntheticKind kind, std::size_t sizeBytes = 0,
                                           std::uint32_t seed = 7, const std::string& vendor = "",
                                           const std::string& product = "") {
  img::SyntheticImageSpec imageSpec;
  imageSpec.kind = kind;
  if (!vendor.empty()) imageSpec.vendor = vendor;
  if (!product.empty()) imageSpec.product = product;
  imageSpec.sizeBytes = sizeBytes;
  imageSpec.revision = kNewRevision;
  imageSpec.runningRevision = kOldRevision;
  imageSpec.seed = seed;
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_TRUE(img::MakeSyntheticImage(imageSpec, image, error)) << error;
  return image;
}

// The package's scramble block of the image under test.
inline std::array<std::uint8_t, kScrambleTableBytes> ScrambleTable() {
  std::array<std::uint8_t, kScrambleTableBytes> table{};
  std::uint32_t state = 0x2545F491;
  for (auto& byte : table) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return table;
}

inline int ScrambleByteOf(const char* revision) {
  int sum = 0;
  for (int i = 0; i < 4; ++i) sum += static_cast<unsigned char>(revision[i]);
  return sum;
}

// One drive being updated: its emulated drive, the AtapiDevice the session would make for it, the
// image as the package holds it (scrambled where the worker unscrambles), and the record.
struct WorkerDrive {
  EmulatedDrive* drive = nullptr;
  std::unique_ptr<device::AtapiDevice> device;
  std::vector<std::uint8_t> original;  // what must end up in the drive
  std::vector<std::uint8_t> copy;      // the session's copy, handed to the worker
  _STRUCT_THREAD_PARAMETER record{};
  std::unique_ptr<Parser> worker;
  std::thread::id finishedOn;
  bool handlerCalled = false;
  bool prepared = false;
};

// A simulated PC with drives, the run log and workers.
class WorkerBench {
 public:
  WorkerBench() { runLog_.Open(true); }

  // Adds a drive at the next letter; the record is filled for `image` as the session would, with
  // every check of the worker asked for (revision recheck and verify).
  WorkerDrive& Add(EmulatedDriveConfig config, std::vector<std::uint8_t> image,
                   std::vector<FaultRule> faults = {}) {
    sim::SimDriveSetup setup;
    setup.root = std::string(1, static_cast<char>('D' + passThrough.DriveCount())) + ":\\";
    setup.address.target = static_cast<std::int16_t>(passThrough.DriveCount());
    auto entry = std::make_unique<WorkerDrive>();
    entry->drive = &passThrough.AddDrive(setup, std::move(config), std::move(faults));
    entry->original = std::move(image);
    entry->record.scrambleTable = table_.data();
    entry->record.scrambleByte = ScrambleByteOf(kNewRevision);
    entry->record.expectedRevision = kNewRevision;
    entry->record.recheckRevision = true;
    entry->record.verifyAfterFlash = true;
    entry->record.logEnabled = true;
    entry->record.logFile = &sink_;
    drives_.push_back(std::move(entry));
    return *drives_.back();
  }

  // Scans and opens each drive on its own AtapiDevice (unless the test made one) and puts the
  // image copies in place: the copy is scrambled exactly when the worker will unscramble it. Once
  // per drive.
  void Prepare() {
    for (std::size_t i = 0; i < drives_.size(); ++i) {
      WorkerDrive& d = *drives_[i];
      if (d.prepared) continue;
      d.prepared = true;
      if (!d.device) {
        d.device = std::make_unique<device::AtapiDevice>(
            device::AtapiEnvironment{passThrough, system, clock, platform::NoMessages()}, nullptr);
        EXPECT_TRUE(d.device->OpenDrive(static_cast<int>(i)));
      }
      d.copy = d.original;
      d.record.drive = d.device.get();
      d.record.image = d.copy.data();
      d.record.imageSize = static_cast<int>(d.copy.size());
      const bool legacy =
          d.drive->config().identity.product.find(img::kLegacyModelProduct) != std::string::npos;
      const data::scramble::UnscrambleConditions conditions{
          .imageSize = d.copy.size(),
          .platformFamilyImage = img::IsPlatformFamilyImage(d.copy),
          .legacyModel = legacy,
          .usePortIoPath = d.record.usePortIoPath,
          .bootContinuation = d.record.bootContinuation,
          .imageFromFile = d.record.imageFromFile,
          .narvImage = d.record.narvImage,
      };
      if (data::scramble::WorkerUnscrambles(conditions)) {
        data::scramble::ApplyScramble(d.copy, table_,
                                      static_cast<std::uint8_t>(d.record.scrambleByte));
      }
      d.drive->ClearHistory();
    }
  }

  // Starts every drive's worker at once, then waits for all of them.
  void RunAll() {
    Prepare();
    for (auto& d : drives_) {
      d->worker = std::make_unique<Parser>(d->record, clock);
      WorkerDrive* entry = d.get();
      ASSERT_TRUE(d->worker->Start([entry](Parser&) {
        entry->finishedOn = std::this_thread::get_id();
        entry->handlerCalled = true;
      }));
    }
    for (auto& d : drives_) d->worker->Join();
  }

  // Runs the one drive's worker and returns its result.
  int Run() {
    RunAll();
    return drives_.front()->worker->Result();
  }

  WorkerDrive& drive(std::size_t index = 0) { return *drives_.at(index); }

  // The run log's lines after START, without their " \n" ending. With `tokensOnly`, the drive's
  // own W1 lines ("AW1>...") and command traces are left out.
  [[nodiscard]] std::vector<std::string> LogLines(bool tokensOnly = true) const {
    std::vector<std::string> lines;
    const std::string text = files.Text(RunLog::kFileName).value_or("");
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == ' ') line.pop_back();
      if (line.starts_with(">>>")) continue;
      if (tokensOnly && (line.starts_with("AW1>") || line.starts_with("CDB["))) continue;
      lines.push_back(line);
    }
    return lines;
  }

  // The flash of drive `index` at [address, address + bytes.size()) equals `bytes`.
  [[nodiscard]] bool FlashHolds(std::size_t index, std::size_t address,
                                std::span<const std::uint8_t> bytes) const {
    const auto& flash = drives_.at(index)->drive->flash;
    return address + bytes.size() <= flash.size() &&
           std::equal(bytes.begin(), bytes.end(),
                      flash.begin() + static_cast<std::ptrdiff_t>(address));
  }

  // The revision drive `index` reports now, through a fresh INQUIRY.
  [[nodiscard]] std::string RevisionNow(std::size_t index = 0) {
    device::AtapiDevice& device = *drives_.at(index)->device;
    if (!device.Identify()) return {};
    return std::string(device::FieldText(device.CurrentIdentification().revision));
  }

  // Commands drive `index` received with `opcode` (and byte 1, if given).
  [[nodiscard]] int Received(std::size_t index, std::uint8_t opcode, int byte1 = -1) const {
    int count = 0;
    for (const auto& command : drives_.at(index)->drive->history()) {
      if (command.cdb[0] == opcode && (byte1 < 0 || command.cdb[1] == byte1)) ++count;
    }
    return count;
  }

  sim::VirtualClock clock;
  sim::SimSystem system;
  sim::SimPassThrough passThrough{clock};
  sim::SimFileSystem files;

 private:
  std::array<std::uint8_t, kScrambleTableBytes> table_ = ScrambleTable();
  RunLog runLog_{files, system};
  RunLogSink sink_{runLog_};
  std::vector<std::unique_ptr<WorkerDrive>> drives_;
};

}  // namespace zerdix::app::testing
