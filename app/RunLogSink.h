// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "app/RunLog.h"
#include "device/LogSink.h"

namespace zerdix::app {

// The run log as the drive objects and the flash workers write to it. Every Write is one whole
// line of the log (the drive objects and workers end each with " \n"), written and flushed at once,
// so lines from several workers never split; Flush has nothing left to do.
class RunLogSink final : public device::LogSink {
 public:
  explicit RunLogSink(RunLog& log) : log_(log) {}

  void Write(std::string_view text) override;
  void Flush() override {}

 private:
  RunLog& log_;
};

}  // namespace zerdix::app
