// SPDX-License-Identifier: MIT
// Scenario files are outside input: every reader takes only a regular file of bounded size and
// reports whatever it cannot take as "<file>: <what>".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim/DriveScenario.h"
#include "sim/KernelDriverScenario.h"
#include "sim/SimMachine.h"
#include "tests/support/ScratchDir.h"

namespace zerdix::sim {
namespace {

namespace fs = std::filesystem;

struct Reader {
  const char* name;
  std::function<bool(const std::string& path, std::string& error)> load;
  const char* wrongScenario;  // valid JSON the reader refuses
  const char* wrongWhat;      // what it says about it
};

TEST(ScenarioFiles, EveryReaderRefusesAFileItCannotTakeInOneForm) {
  const test_support::ScratchDir dir("zerdix-scenario-files");
  fs::create_directory(dir / "folder");
  // One byte over the limit, as a sparse file.
  const fs::path large = dir / "large.json";
  std::ofstream(large).put(' ');
  fs::resize_file(large, 16u * 1024 * 1024 + 1);
  std::ofstream(dir / "cut.json") << R"({"drives": [)";

  const std::vector<Reader> readers = {
      {"machine",
       [](const std::string& path, std::string& error) {
         MachineScenario scenario;
         return LoadMachineScenarioFile(path, scenario, error);
       },
       R"({"drivs": []})", "scenario: unknown key \"drivs\""},
      {"drive",
       [](const std::string& path, std::string& error) {
         DriveScenario scenario;
         return LoadDriveScenarioFile(path, scenario, error);
       },
       R"({"drives": {}})", "drives: must be a list"},
      {"kernel driver",
       [](const std::string& path, std::string& error) {
         KernelDriverScenario scenario;
         return LoadKernelDriverScenarioFile(path, scenario, error);
       },
       R"({"drives": []})", "scenario: has no \"kernelDriver\""},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    const fs::path wrong = dir / (std::string(reader.name) + ".json");
    std::ofstream(wrong) << reader.wrongScenario;
    struct Case {
      fs::path path;
      std::string what;
    };
    std::vector<Case> cases = {
        {dir / "missing.json", "cannot be read"},
        {dir / "folder", "is not a regular file"},
        {large, "has 16777217 bytes (at most 16777216)"},
        {dir / "cut.json", "not valid JSON"},
        {wrong, reader.wrongWhat},
    };
    // Systems without /dev/zero (Windows, Wine) skip the device.
    if (fs::is_character_file("/dev/zero")) cases.push_back({"/dev/zero", "is not a regular file"});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path.string());
      std::string error;
      EXPECT_FALSE(reader.load(c.path.string(), error));
      EXPECT_EQ(error, c.path.string() + ": " + c.what);
    }
  }
}

}  // namespace
}  // namespace zerdix::sim
