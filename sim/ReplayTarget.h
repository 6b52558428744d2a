// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/RecordingPassThrough.h"
#include "sim/ScsiTarget.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// A drive that answers exactly as a recorded one did: the commands must arrive in the recorded
// order, each with the recorded CDB, direction, transfer length and data out; each is answered
// with the recorded status, sense, bytes and data in, after the recorded time. The first command
// that differs (or one past the end of the recording) ends the replay: it and every later command
// fail in the transport (kErrorIoDevice), and Failure() names it.
class ReplayTarget final : public ScsiTarget {
 public:
  ReplayTarget(std::string root, std::vector<RecordedCommand> commands, Clock& clock);

  [[nodiscard]] ScsiOutcome Execute(const ScsiRequest& request) override;

  // Why the replay failed: the first command that differs from the recording, or, once the
  // program is done, the recorded commands it never sent (`finished`). Nullopt while it agrees.
  [[nodiscard]] std::optional<std::string> Failure(bool finished) const;
  // Commands answered as recorded.
  [[nodiscard]] std::size_t Answered() const;

 private:
  std::string root_;
  std::vector<RecordedCommand> commands_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::size_t next_ = 0;
  std::optional<std::string> divergence_;
};

// The CDB as hex bytes with blanks ("12 00 00 00 60 00 ...").
[[nodiscard]] std::string CdbText(const Cdb& cdb);

}  // namespace zerdix::sim
