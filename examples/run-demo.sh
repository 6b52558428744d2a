#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What every demo does: builds zerdix (console) and zerdix-pack, makes the demo's firmware image,
# packs the demo's manifest into a copy of zerdix and runs it on the simulated PC of the demo's
# scenario.json. The final state of the simulated PC is written to build/<demo>/out/state.json.
# Usage: examples/run-demo.sh <demo folder name> <image size> <product> <image file name>
#        [zerdix arguments, e.g. /LOG or /S]
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1 size=$2 product=$3 image=$4
shift 4
demo=examples/$name
build=build/demo
out=build/$name/out

scripts/deps.sh native >&2
echo "Building zerdix (console) and zerdix-pack in $build (log: $build/build.log) ..." >&2
mkdir -p "$out" "$build"
cmake --preset default -B "$build" -DZERDIX_BUILD_TESTS=OFF -DZERDIX_BUILD_BENCH=OFF \
      > "$build/build.log" 2>&1
cmake --build "$build" -j"$(nproc)" --target zerdix zerdix-pack >> "$build/build.log" 2>&1 ||
  { cat "$build/build.log" >&2; exit 1; }

pack="$build/tools/pack/zerdix-pack"
"$pack" make-image w1 --size "$size" --vendor ZX --product "$product" --revision 1.20 \
        -o "$out/$image" >&2
# The driver files a PC maker would supply; the demo packs the project's stand-ins.
for file in portLibrary:ntport.dll portDriver:zntport.sys flashChipDriver:MTK.SYS \
            flashChipDriver9x:MTKVXD.VXD; do
  "$pack" make-stand-in "${file%%:*}" -o "$out/${file#*:}" >&2
done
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
echo "SHA-256 of the image: $(sha256sum "$out/$image" | cut -d' ' -f1)" >&2
exit $status
