#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows (x86_64) variant with mingw-w64 and runs its tests under Wine, in a
# throw-away Wine prefix with the null graphics driver (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows
. scripts/need.sh
need cmake ctest x86_64-w64-mingw32-g++-posix wine wineserver
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)"
# The packed demo zerdix.exe, which the UI automation test (label win32) drives.
scripts/build-windows.sh >/dev/null

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"; }
trap cleanup EXIT

wine wineboot -i </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
# Start Wine's session processes with no stdio, so they do not hold ctest's output pipe.
wineserver -p
wine wineboot </dev/null >/dev/null 2>&1

ctest --preset windows -j"$(nproc)"
