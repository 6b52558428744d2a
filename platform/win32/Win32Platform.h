// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/RegistryWriter.h"
#include "platform/ScsiPassThrough.h"
#include "platform/System.h"

// The real seams of a Windows system. This header names no system type, so the layers above may
// include it; the implementations behind it are the only code that talks to the system.
namespace zerdix::platform::win32 {

// SCSI pass-through on the drive letters: CreateFile on "\\.\D:" and DeviceIoControl.
[[nodiscard]] std::unique_ptr<ScsiPassThrough> MakePassThrough();
// The version, processor, registry, token, exit, power, time and folder queries.
[[nodiscard]] std::unique_ptr<System> MakeSystem();
[[nodiscard]] std::unique_ptr<RegistryWriter> MakeRegistryWriter();

// The performance counter; without one, the tick count. Sleep blocks the calling thread.
class PerformanceClock final : public Clock {
 public:
  bool Frequency(std::int64_t& ticksPerSecond) override;
  std::int64_t Counter() override;
  std::int64_t FallbackNanoseconds() override;
  void Sleep(std::chrono::nanoseconds duration) override;
};

// The ASPI library, bound by name at run time and unloaded again.
enum class AspiProbe : std::uint8_t {
  kAvailable,          // loaded, both entry points there, the manager answered "ready"
  kLibraryMissing,     // WNASPI32.DLL cannot be loaded
  kSupportInfoMissing, // no GetASPI32SupportInfo
  kSendCommandMissing, // no SendASPI32Command
  kNotReady,           // the manager answered with another status
};
struct AspiProbeResult {
  AspiProbe outcome = AspiProbe::kLibraryMissing;
  std::uint8_t supportStatus = 0;  // bits 8-15 of the support information, when it was asked
};
[[nodiscard]] AspiProbeResult ProbeAspi();

// The text the system gives for an error code, without its line end; "error N" when it has none.
[[nodiscard]] std::string SystemErrorText(std::uint32_t error);

// The Windows folder.
[[nodiscard]] std::string WindowsDirectory();
// The folder of the program's own file, with no separator at its end.
// The program file's full path.
[[nodiscard]] std::string ProgramFile();
[[nodiscard]] std::string ProgramFileFolder();

// Starts the program at `fullPath` with `arguments` and does not wait for it. Only a full path is
// accepted (a drive letter and a backslash, or a UNC path): a bare name would be looked for in the
// current folder and along the search path, where anyone may have put a program of that name.
// False, with `systemError` set, when it cannot be started.
[[nodiscard]] bool StartProgram(const std::string& fullPath, const std::string& arguments,
                                std::uint32_t& systemError);
[[nodiscard]] bool IsFullPath(const std::string& path);

}  // namespace zerdix::platform::win32
