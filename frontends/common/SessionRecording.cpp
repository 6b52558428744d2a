// SPDX-License-Identifier: MIT
#include "frontends/common/SessionRecording.h"

#include <utility>

#include "app/CommandLine.h"

namespace zerdix::frontends {

// The switch wins; only when it yields an empty name does the environment setting apply, and that
// setting may itself be empty.
std::string RecordFile(std::span<const std::string> arguments, const std::string& setting) {
  const std::string fromSwitch = app::RecordFileSwitch(arguments);
  return fromSwitch.empty() ? setting : fromSwitch;
}

SessionRecording::SessionRecording(std::string path, bool keepEverything)
    : path_(std::move(path)), keepEverything_(keepEverything) {}

platform::ScsiPassThrough& SessionRecording::Around(platform::ScsiPassThrough& passThrough,
                                                    platform::Clock& clock) {
  // Without a file the pass-through is handed back unwrapped and recorder_ stays empty, so Save()
  // has nothing to write.
  if (path_.empty()) return passThrough;
  // emplace destroys any earlier recorder, so only the pass-through from the latest call records.
  recorder_.emplace(passThrough, clock, keepEverything_);
  return *recorder_;
}

bool SessionRecording::Save(const std::string& name, std::string& problem) const {
  if (!recorder_ || recorder_->SaveScenario(path_, name)) return true;
  problem = "the recording \"" + path_ + "\" could not be written";
  return false;
}

}  // namespace zerdix::frontends
