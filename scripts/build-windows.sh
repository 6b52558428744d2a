#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows programs (zerdix.exe with windows, zerdix-console.exe) and packs the demo
# package of examples/demo into both, ready to run under Wine or on Windows:
#   build/windows/demo/zerdix.exe, build/windows/demo/zerdix-console.exe
# Run the demo on the simulated PC under Wine with
#   ZERDIX_SIMULATION=examples/demo/scenario.json wine build/windows/demo/zerdix.exe
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh native windows >&2
. scripts/need.sh
need cmake x86_64-w64-mingw32-g++-posix
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" --target zerdix zerdix-console
# zerdix-pack runs on the build machine.
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target zerdix-pack

pack=build/default/tools/pack/zerdix-pack
out=build/windows/demo
mkdir -p "$out"
"$pack" make-image w1 --size 1048576 --vendor ZX --product "DVD-RW ZX-100" --revision 1.20 \
        -o "$out/zx100-1.20.bin" >&2
cp examples/demo/manifest.json "$out/manifest.json"
"$pack" build "$out/manifest.json" --program build/windows/frontends/win32/zerdix.exe \
        -o "$out/zerdix.exe" >&2
"$pack" build "$out/manifest.json" --program build/windows/frontends/console/zerdix-console.exe \
        -o "$out/zerdix-console.exe" >&2
echo "Packed demo: $out/zerdix.exe and $out/zerdix-console.exe"
