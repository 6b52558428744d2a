// SPDX-License-Identifier: MIT
// The zerdix program with the console front-end.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/EmbeddedPackage.h"
#include "app/ExitCodes.h"
#include "app/Package.h"
#include "app/RunResult.h"
#include "frontends/console/ConsoleOptions.h"
#include "frontends/console/ConsoleProgram.h"
#include "platform/ExitStatus.h"
#include "platform/PortIo.h"
#include "platform/Terminal.h"

namespace {

static_assert(zerdix::frontends::kUsageExitCode == zerdix::app::kExitUsage,
              "the console's usage code is the table's");

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zerdix;
  // Before anything is loaded at run time: on Windows, libraries by name come from the system
  // folder only.
  platform::UseSystemLibrarySearchOrder();
  const std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Help, version and a mistyped option are answered before the package, a drive or the rights
  // are looked at, so they work the same on every machine.
  const frontends::ConsoleCommandLine line = frontends::ReadConsoleCommandLine(parameters);
  switch (line.action) {
    case frontends::ConsoleAction::kHelp:
      frontends::WriteHelp(std::cout);
      return 0;
    case frontends::ConsoleAction::kVersion:
      std::cout << "zerdix " << app::ProgramVersion() << "\n";
      return 0;
    case frontends::ConsoleAction::kUsageError:
      std::cerr << "zerdix: " << line.error << "\nTry 'zerdix --help' for more information.\n";
      return frontends::kUsageExitCode;
    case frontends::ConsoleAction::kRun:
      break;
  }
  const std::vector<std::string>& arguments = line.arguments;
  app::Package package(app::EmbeddedPackageBlock());
  const frontends::ProgramEnvironment environment{
      std::cin,
      std::cout,
      std::cerr,
      platform::StandardOutputIsTerminal(),
      Setting("ZERDIX_SIMULATION"),
      Setting("ZERDIX_SIMULATION_STATE"),
      Setting("ZERDIX_RECORD"),
      Setting("ZERDIX_RECORD_ALL") == "1",
  };
  const int exitCode = frontends::RunConsoleProgram(arguments, package, environment);
  return frontends::ProcessStatus(exitCode, platform::kEightBitExitStatus, std::cout);
}
