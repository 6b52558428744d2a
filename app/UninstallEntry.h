// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "platform/RegistryWriter.h"

namespace zerdix::app {

// The uninstall entry some editions leave in the registry.
inline constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorlet";
inline constexpr std::string_view kUninstallName = "Quorlet";

// Creates the uninstall key under HKEY_LOCAL_MACHINE and writes "DisplayName" and
// "UninstallString"; the writes are not checked. Always 1.
int WriteUninstallEntry(platform::RegistryWriter& registry);

}  // namespace zerdix::app
