// SPDX-License-Identifier: MIT
#include "app/CommandLine.h"

#include <algorithm>
#include <sstream>

#include "app/EditionRules.h"
#include "data/PackageLayout.h"
#include "platform/AsciiText.h"

namespace zerdix::app {

namespace {

constexpr std::string_view kWizardSwitch = "/KVCHECK";
constexpr std::size_t kWizardParameterCount = 3;
// "/RESULT=<file>" names the result file; the switch is matched without regard to case, the file
// name is kept as given.
constexpr std::string_view kResultSwitch = "/RESULT=";
constexpr std::string_view kRecordSwitch = "/RECORD=";

// The largest firmware file worth reading: a file with a text trailer fills at most the image
// area, any other is taken in whole KiB up to 2048 KiB with a remainder of under 1 KiB. Anything
// larger is refused by the size rules whatever its contents, so it is not read at all.
constexpr std::size_t kLargestFirmwareFile =
    std::max<std::size_t>(data::package::kImageArea.size, 2048 * 1024 + 1023);

constexpr SwitchRule kSwitchRules[] = {
    {"/S", false, [](RunOptions& o, CommandLineOutcome&) { o.silent = true; }},
    {"/DEBUG", false, [](RunOptions& o, CommandLineOutcome&) { o.unattendedMessages = false; }},
    {"/F", false,
     [](RunOptions& o, CommandLineOutcome&) {
       o.refuseSameVersion = false;
       o.forceFlash = true;
     }},
    {"/LOG", false, [](RunOptions& o, CommandLineOutcome&) { o.logEnabled = true; }},
    {"/PWR", false, [](RunOptions& o, CommandLineOutcome&) { o.powerOption = true; }},
    {"/CHECK", false, [](RunOptions& o, CommandLineOutcome&) { o.checkOnly = true; }},
    {"/?", true,
     [](RunOptions&, CommandLineOutcome& outcome) {
       outcome.showHelp = true;
       outcome.quit = true;
     }},
    {"/STAYCLOSED", true, [](RunOptions& o, CommandLineOutcome&) { o.stayClosed = true; }},
};

}  // namespace

std::span<const SwitchRule> SwitchRules() {
  return kSwitchRules;
}

bool SilentSwitchGiven(std::span<const std::string> arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& parameter) { return platform::UpperCase(parameter) == "/S"; });
}

bool CheckSwitchGiven(std::span<const std::string> arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& parameter) { return platform::UpperCase(parameter) == "/CHECK"; });
}

bool LogSwitchGiven(std::span<const std::string> arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& parameter) { return platform::UpperCase(parameter) == "/LOG"; });
}

namespace {

std::string LastFileSwitch(std::span<const std::string> arguments, std::string_view prefix) {
  std::string path;
  for (const std::string& parameter : arguments) {
    if (platform::UpperCase(parameter).starts_with(prefix)) path = parameter.substr(prefix.size());
  }
  return path;
}

}  // namespace

std::string ResultFileSwitch(std::span<const std::string> arguments) {
  return LastFileSwitch(arguments, kResultSwitch);
}

std::string RecordFileSwitch(std::span<const std::string> arguments) {
  return LastFileSwitch(arguments, kRecordSwitch);
}

CommandLineOutcome ParseCommandLine(std::span<const std::string> arguments, RunOptions& options,
                                    Package& package, platform::FileSystem& files) {
  CommandLineOutcome outcome;
  const EditionRule& edition = EditionRuleFor(options.editionCode);
  for (const std::string& parameter : arguments) {
    const std::string upper = platform::UpperCase(parameter);
    const auto rule = std::find_if(
        std::begin(kSwitchRules), std::end(kSwitchRules), [&](const SwitchRule& candidate) {
          return candidate.text == upper &&
                 (!candidate.helpSwitch || edition.helpSwitches);
        });
    if (rule != std::end(kSwitchRules)) {
      rule->apply(options, outcome);
      continue;
    }
    // The result file's switch is read by the end of the run (ResultFileSwitch); it is never a
    // firmware file, even when a previous run left that file.
    if (upper.starts_with(kResultSwitch) || upper.starts_with(kRecordSwitch)) continue;
    if (edition.wizard && arguments.size() == kWizardParameterCount &&
        arguments.front() == kWizardSwitch) {
      break;
    }
    if (!files.Exists(parameter)) continue;
    const auto bytes = files.ReadAll(parameter, kLargestFirmwareFile);
    bool loaded = false;
    if (!bytes) {
      loaded = outcome.fileStatus.Fail(PackageError::kFileOpen,
                                       "The firmware file cannot be opened or is too large.");
    } else {
      std::istringstream stream(std::string(bytes->begin(), bytes->end()));
      loaded = package.LoadImageFromStream(stream, options, outcome.fileStatus);
    }
    if (!loaded) {
      outcome.quit = true;
      break;
    }
    outcome.fileLoaded = true;
  }
  return outcome;
}

}  // namespace zerdix::app
