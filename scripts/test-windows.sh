#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows (x86_64) variant with mingw-w64 and runs its tests under Wine, in a
# throw-away Wine prefix on a virtual X display of its own (scripts/wine-env.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows
. scripts/need.sh
. scripts/wine-env.sh
need cmake ctest x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-strings wine wineserver Xvfb
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)"
# The packed demo zerdix.exe, which the UI automation test (label win32) drives.
scripts/build-windows.sh >/dev/null

# Reproducible programs: the shipped programs name no folder of the build machine.
for program in build/windows/release/zerdix.exe build/windows/release/zerdix-console.exe; do
  if x86_64-w64-mingw32-strings -a "$program" | grep -E "$PWD|host-headers|/work/|\.\./"; then
    echo "error: $program names folders of the build machine (above; a build folder configured before the cross build mapped them away needs a fresh configure: rm -rf build/windows)" >&2
    exit 1
  fi
done

# Every test runs with a display: the window tests (label win32) show real windows, drive the
# packed program through them with the keyboard and the mouse, measure every text in the fonts the
# pictures use and check that no area of a window is left unpainted.
wine_env_start

ctest --preset windows -j"$(nproc)" --output-on-failure
