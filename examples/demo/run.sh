#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds zerdix and zerdix-pack, makes the demo's firmware image, packs the demo package into a copy
# of zerdix and runs it in the console on the simulated PC of scenario.json.
# Usage: examples/demo/run.sh [zerdix arguments, e.g. /LOG]
# The final state of the simulated PC is written to build/demo/out/state.json.
set -euo pipefail
cd "$(dirname "$0")/../.."
demo=examples/demo
build=build/demo
out=$build/out

scripts/deps.sh native >&2
echo "Building zerdix (console) and zerdix-pack in $build (log: $build/build.log) ..." >&2
mkdir -p "$out"
cmake --preset default -B "$build" -DZERDIX_BUILD_TESTS=OFF -DZERDIX_BUILD_BENCH=OFF \
      > "$build/build.log" 2>&1
cmake --build "$build" -j"$(nproc)" --target zerdix zerdix-pack >> "$build/build.log" 2>&1 ||
  { cat "$build/build.log" >&2; exit 1; }

pack="$build/tools/pack/zerdix-pack"
"$pack" make-image w1 --size 1048576 --vendor ZX --product "DVD-RW ZX-100" --revision 1.20 \
        -o "$out/zx100-1.20.bin" >&2
cp "$demo/manifest.json" "$out/manifest.json"
"$pack" build "$out/manifest.json" --program "$build/frontends/console/zerdix" \
        -o "$out/zerdix" >&2

echo "Running the packed zerdix on the simulated PC ($demo/scenario.json) ..." >&2
set +e
ZERDIX_SIMULATION="$demo/scenario.json" ZERDIX_SIMULATION_STATE="$out/state.json" \
  "$out/zerdix" "$@"
status=$?
set -e
echo "zerdix ended with exit code $status; the simulated PC's state is in $out/state.json" >&2
exit $status
