// SPDX-License-Identifier: MIT
#pragma once

namespace zerdix::platform {

// Whether the process's standard output is an interactive terminal (not a pipe or a file): a
// console front-end then redraws its progress line in place.
[[nodiscard]] bool StandardOutputIsTerminal();

}  // namespace zerdix::platform
