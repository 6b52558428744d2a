// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zerdix::lowlevel {

// Progress (percent 0-100) and step text of the low-level engines. They are called on the worker
// thread; whoever sets them carries their effect to the window's thread.
using ProgressCallback = std::function<void(int percent)>;
using MessageCallback = std::function<void(const std::string& text)>;
// One line for the run log.
using LogCallback = std::function<void(const std::string& line)>;

// The kernel-driver path's run record, which SetFlashParameter copies into the engine.
struct _MTKFLASH_PARAMETER {
  std::uint8_t* Image = nullptr;  // 32 pages of 32 KiB; the run may change it
  std::string BackupFile;         // the file a backup run writes
  std::uint32_t Length = 0;       // bytes to write
  std::uint8_t WriteMode = 0;     // non-zero: write the chip; zero: back it up to BackupFile
  std::uint8_t PreserveArea = 0;  // non-zero: keep [PreserveStart, +PreserveLength) as it is
  std::uint32_t PreserveStart = 0;
  std::uint32_t PreserveLength = 0;
  ProgressCallback OnProgress;
  MessageCallback OnMessage;
  // Beyond the run record of old: how many bytes Image really holds (the engine never reads past
  // them), the file that receives the chip's contents before anything is erased (required for a
  // write), and the run log.
  std::size_t ImageSize = 0;
  std::string SafetyBackupFile;
  LogCallback OnLog;
};

}  // namespace zerdix::lowlevel
