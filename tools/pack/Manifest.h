// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "data/PackageContents.h"

namespace zerdix::tools {

// Reads a package manifest (JSON; docs/PACKAGE.md describes it) and the files it names (relative
// to the manifest's folder) into package contents. Key material and scramble blocks come from the
// manifest's "seed" when it has one, else from the system's random source. 1 on success; 0 with
// `error` naming the field or file at fault.
[[nodiscard]] bool LoadManifest(const std::filesystem::path& manifestPath,
                                data::package::PackageContents& contents, std::string& error);
// The same from the manifest's text, with files taken relative to `folder`. 0 with `error` empty
// when the text is not a JSON object.
[[nodiscard]] bool ParseManifest(std::string_view text, const std::filesystem::path& folder,
                                 data::package::PackageContents& contents, std::string& error);

}  // namespace zerdix::tools
