// SPDX-License-Identifier: MIT
#include "frontends/console/SessionRecording.h"

#include <utility>

#include "app/CommandLine.h"

namespace zerdix::frontends {

std::string RecordFile(std::span<const std::string> arguments, const std::string& setting) {
  // A record-file switch on the command line wins over the setting; when the switch gives an empty
  // name the setting, which may be empty too, is used.
  const std::string fromSwitch = app::RecordFileSwitch(arguments);
  return fromSwitch.empty() ? setting : fromSwitch;
}

SessionRecording::SessionRecording(std::string path, bool keepEverything,
                                   platform::ScsiPassThrough& passThrough, platform::Clock& clock)
    : path_(std::move(path)), passThrough_(passThrough) {
  // A recorder exists only for a non-empty path, so an empty path records nothing.
  if (!path_.empty()) recorder_.emplace(passThrough, clock, keepEverything);
}

bool SessionRecording::Save(const std::string& name, std::string& problem) const {
  // Without a recorder there is nothing to write and saving succeeds; `problem` is set only when
  // writing fails.
  if (!recorder_ || recorder_->SaveScenario(path_, name)) return true;
  problem = "the recording \"" + path_ + "\" could not be written";
  return false;
}

}  // namespace zerdix::frontends
