// SPDX-License-Identifier: MIT
#pragma once

// The commands of zerdix-pack, apart from the command line so tests can run them in-process. Each
// returns the process exit code: 0 on success, 1 after writing one "zerdix-pack: ..." line to
// `err`. No command leaves a half-written output file.

#include <filesystem>
#include <iosfwd>
#include <string>

#include "data/SyntheticImage.h"

namespace zerdix::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;

struct BuildRequest {
  std::filesystem::path manifest;
  std::filesystem::path output;
  std::filesystem::path program;  // the built zerdix program to copy; unused with blockOnly
  bool blockOnly = false;         // write the bare block instead of a packed program
  // Pack an image whose identification names another model than its slots (or none), with a
  // warning for each on `err`.
  bool allowOtherModel = false;
};

// Builds a package from the manifest into a copy of the program (or a bare block).
[[nodiscard]] int RunBuild(const BuildRequest& request, std::ostream& out, std::ostream& err);
// Prints the package of a packed program or a bare block, as text or JSON.
[[nodiscard]] int RunDump(const std::filesystem::path& file, bool json, std::ostream& out,
                          std::ostream& err);
// Prints the byte offset of the package block inside a program.
[[nodiscard]] int RunLocate(const std::filesystem::path& file, std::ostream& out,
                            std::ostream& err);
// Writes one synthetic firmware image.
[[nodiscard]] int RunMakeImage(const data::image::SyntheticImageSpec& imageSpec,
                               const std::filesystem::path& output, std::ostream& out,
                               std::ostream& err);
// Writes the project's stand-in for carried file `name` (data/StandInFiles.h): the size the file
// must have, no working content. For tests and demos; a package for a real PC carries the files
// the PC maker supplies.
[[nodiscard]] int RunMakeStandIn(const std::string& name, const std::filesystem::path& output,
                                 std::ostream& out, std::ostream& err);

}  // namespace zerdix::tools
