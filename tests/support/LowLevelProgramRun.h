// SPDX-License-Identifier: MIT
// Runs the zerdix program (console front-end) on a simulated PC from a scenario file with a
// package built in memory, and reads back its output, run log and the PC's final state.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/Package.h"
#include "frontends/console/ConsoleProgram.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ScratchDir.h"

namespace zerdix::test_support {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  nlohmann::json state;
};

// One run of the program with `scenario` as the simulated PC and `input` as its standard input.
inline ProgramRun RunProgramOn(const std::string& scenario,
                               const data::package::PackageContents& contents,
                               const std::vector<std::string>& arguments,
                               const std::string& input = "") {
  ScratchDir scratch("zerdix-lowlevel");
  const std::filesystem::path dir = scratch.path();
  std::ofstream(dir / "pc.json") << scenario;
  std::vector<std::uint8_t> block = testing::WriteBlock(contents);
  app::Package package(testing::AsBlock(block));
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const frontends::ProgramEnvironment environment{
      in, out, err, false, (dir / "pc.json").string(), (dir / "state.json").string()};
  ProgramRun run;
  run.exitCode = frontends::RunConsoleProgram(arguments, package, environment);
  run.out = out.str();
  run.err = err.str();
  std::ifstream stateFile(dir / "state.json");
  run.state = nlohmann::json::parse(stateFile, nullptr, false);
  return run;
}

// The run log the program wrote on the simulated PC ("log.txt"), or empty.
inline std::string RunLogOf(const nlohmann::json& state) {
  for (const auto& file : state["files"]) {
    if (file["path"] == "log.txt" && file.contains("text")) return file["text"];
  }
  return {};
}

}  // namespace zerdix::test_support
