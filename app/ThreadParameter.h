// SPDX-License-Identifier: MIT
#pragma once

// The record the update session fills per drive for its flash worker (`Parser`), and the run
// record of the kernel-driver path that it embeds. A value-initialised record ({}) is the cleared
// record: every field the session does not set stays 0, false or null.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "data/PackageLayout.h"
#include "device/LogSink.h"
#include "lowlevel/MtkFlashParameter.h"

namespace zerdix::device {
class AtapiDevice;
class TDevMgr;
}  // namespace zerdix::device

namespace zerdix::lowlevel {
class MtkDriver;
class TSerialDriver;
}  // namespace zerdix::lowlevel

namespace zerdix::app {

class TZerdixMain;

// The low-level engines' callbacks and the kernel-driver path's run record belong to the engines.
using lowlevel::_MTKFLASH_PARAMETER;
using lowlevel::MessageCallback;
using lowlevel::ProgressCallback;

// Result codes of the command path, left in the drive object's flashResult byte.
inline constexpr std::uint8_t kFlashSucceeded = 0;
inline constexpr std::uint8_t kFlashFailed = 42;  // '*': download, revision, reset B, or no disc
inline constexpr std::uint8_t kVerifyMismatch = 208;
inline constexpr std::uint8_t kSettingsWriteRefused = 215;
inline constexpr std::uint8_t kSettingsWriteFailed = 220;
// The result a worker reports for a low-level path whose engine this build does not have.
inline constexpr int kEngineUnavailable = 255;

// Size of an image's scramble block in the package.
inline constexpr std::size_t kScrambleTableBytes = data::package::kScrambleBlockSize;

// One drive's work order, in the field order the session fills it.
struct _STRUCT_THREAD_PARAMETER {
  lowlevel::MtkDriver* mtkDriver = nullptr;         // the kernel-driver path's engine
  lowlevel::TSerialDriver* serialDriver = nullptr;  // the port-I/O path's engine
  device::AtapiDevice* drive = nullptr;             // the drive to flash (command path)
  device::TDevMgr* devMgr = nullptr;
  std::uint8_t* image = nullptr;                // the session's own copy; the worker changes it
  const std::uint8_t* scrambleTable = nullptr;  // kScrambleTableBytes bytes of the package
  int scrambleByte = 0;                         // its low byte is used
  int imageSize = 0;
  const std::uint8_t* profileData = nullptr;  // a flash-profile frame read from a file, or null
  int profileSize = 0;
  bool updateBootFirmware = false;
  bool signatureFlag = false;  // the package signature line carries the marker character
  bool useKernelDriverPath = false;
  bool usePortIoPath = false;
  bool bootContinuation = false;
  bool imageFromFile = false;
  _MTKFLASH_PARAMETER mtkParameter;
  TZerdixMain* mainForm = nullptr;
  bool verifyAfterFlash = false;
  int trayCycles = 0;
  bool narvImage = false;  // the image takes the affiliated brand's protocol
  bool recheckRevision = false;
  bool longRevisions = false;
  const char* expectedRevision = nullptr;  // the image's new-revision text
  bool postFlashResetA = false;
  bool postFlashResetB = false;
  bool skipRun = false;  // the session gave up on this drive: the worker ends at once
  bool restartClass = false;
  bool logEnabled = false;
  bool powerOption = false;
  device::LogSink* logFile = nullptr;  // the run log
};

}  // namespace zerdix::app
