// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/System.h"

namespace zerdix::app {

// The run log "log.txt" in the current directory, written only when the run asked for it. The
// window, the flash workers and the drive objects share one open log; each line is one write and a
// flush, so lines from several threads never split.
class RunLog {
 public:
  static constexpr char kFileName[] = "log.txt";

  RunLog(platform::FileSystem& files, platform::System& system) : files_(files), system_(system) {}

  // With `enabled`, opens the log for appending and writes the START line; a log that cannot be
  // opened is no error, the run goes on without one.
  void Open(bool enabled);
  // Appends `text`, a blank and a line feed; nothing when the log is not open.
  void Line(std::string_view text);
  // Writes the END line with `exitCode` and closes the log.
  void Close(int exitCode);
  [[nodiscard]] bool IsOpen() const { return file_ != nullptr; }

 private:
  platform::FileSystem& files_;
  platform::System& system_;
  std::unique_ptr<platform::AppendFile> file_;
};

// The result file "setup.log" beside the program: "[ResponseResult]" and "ResultCode =<code>".
// False when it could not be written.
[[nodiscard]] bool WriteResultFile(platform::FileSystem& files, const std::string& programFolder,
                                   int exitCode);
// Removes a result file left by an earlier run.
void RemoveResultFile(platform::FileSystem& files, const std::string& programFolder);

}  // namespace zerdix::app
