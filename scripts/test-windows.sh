#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows (x86_64) variant with mingw-w64 and runs its tests under Wine, in a
# throw-away Wine prefix on a virtual X display of its own (scripts/wine-env.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows
. scripts/need.sh
. scripts/wine-env.sh
need cmake ctest x86_64-w64-mingw32-g++-posix wine wineserver Xvfb
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)"
# The packed demo zerdix.exe, which the UI automation test (label win32) drives.
scripts/build-windows.sh >/dev/null

# Every test runs with a display: the window tests (label win32) show real windows, drive the
# packed program through them and measure texts in the fonts the pictures use.
wine_env_start

ctest --preset windows -j"$(nproc)"
