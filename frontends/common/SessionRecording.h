// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/Clock.h"
#include "platform/RecordingPassThrough.h"
#include "platform/ScsiPassThrough.h"

namespace zerdix::frontends {

// The file a run's drive commands are recorded into: the last "/RECORD=" switch, else `setting`
// (ZERDIX_RECORD); empty for none.
[[nodiscard]] std::string RecordFile(std::span<const std::string> arguments,
                                     const std::string& setting);

// A run's recording: when a file is named, the machine's pass-through is wrapped in a recorder
// (Around() hands out the one the machine uses), and Save() writes it as a scenario of the
// simulated PC when the run ends.
class SessionRecording {
 public:
  SessionRecording(std::string path, bool keepEverything);

  // The pass-through the machine uses: `passThrough` itself, or a recorder around it.
  [[nodiscard]] platform::ScsiPassThrough& Around(platform::ScsiPassThrough& passThrough,
                                                  platform::Clock& clock);
  // Writes the recording, named `name`; false (with the reason in `problem`) when it cannot.
  // Without a recording there is nothing to do and it answers true.
  [[nodiscard]] bool Save(const std::string& name, std::string& problem) const;

 private:
  std::string path_;
  bool keepEverything_;
  std::optional<platform::RecordingPassThrough> recorder_;
};

}  // namespace zerdix::frontends
