// SPDX-License-Identifier: MIT
#pragma once

namespace zerdix::platform {

// Whether a process's exit status reaches its caller cut to 8 bits (POSIX wait status), so that a
// program's exit codes above 255 must be mapped before they are returned.
#if defined(_WIN32)
inline constexpr bool kEightBitExitStatus = false;
#else
inline constexpr bool kEightBitExitStatus = true;
#endif

}  // namespace zerdix::platform
