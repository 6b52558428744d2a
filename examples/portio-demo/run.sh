#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The port-I/O path's demo: builds zerdix and zerdix-pack, makes a 512 KiB firmware image, packs a
# package that asks for the port-I/O path into a copy of zerdix and runs it in the console on the
# simulated PC of scenario.json, whose drive's SPI flash chip is programmed through its IDE
# registers.
# Usage: examples/portio-demo/run.sh [zerdix arguments, e.g. /LOG or /S]
# The final state of the simulated PC (the chip's SHA-256 among it) is written to
# build/portio-demo/out/state.json; the image is build/portio-demo/out/zx300-1.20.bin.
set -euo pipefail
cd "$(dirname "$0")/../.."
demo=examples/portio-demo
build=build/demo
out=build/portio-demo/out

scripts/deps.sh native >&2
echo "Building zerdix (console) and zerdix-pack in $build (log: $build/build.log) ..." >&2
mkdir -p "$out" "$build"
cmake --preset default -B "$build" -DZERDIX_BUILD_TESTS=OFF -DZERDIX_BUILD_BENCH=OFF \
      > "$build/build.log" 2>&1
cmake --build "$build" -j"$(nproc)" --target zerdix zerdix-pack >> "$build/build.log" 2>&1 ||
  { cat "$build/build.log" >&2; exit 1; }

pack="$build/tools/pack/zerdix-pack"
"$pack" make-image w1 --size 524288 --vendor ZX --product "DVD-RW ZX-300" --revision 1.20 \
        -o "$out/zx300-1.20.bin" >&2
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
echo "SHA-256 of the image: $(sha256sum "$out/zx300-1.20.bin" | cut -d' ' -f1)" >&2
exit $status
