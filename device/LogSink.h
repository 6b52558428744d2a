// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace zerdix::device {

// Where the command log goes: the owner's run log, borrowed. Write() appends text as one write;
// Flush() pushes what was written out (the run log is shared by threads line by line).
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void Flush() = 0;
};

}  // namespace zerdix::device
