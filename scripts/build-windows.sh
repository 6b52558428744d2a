#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows programs (zerdix.exe with windows, zerdix-console.exe) and packs the demo
# package of examples/demo into both, ready to run under Wine or on Windows:
#   build/windows/demo/zerdix.exe, build/windows/demo/zerdix-console.exe
# and, for the window tests and the screenshots, the same demo packed in Japanese (demo/ja/) and for
# the edition whose wizard replaces the main window (demo/wizard/, demo/wizard-ja/).
# With --i686 it also builds the 32-bit programs and packs the demo into them:
#   build/windows-i686/demo/zerdix.exe, build/windows-i686/demo/zerdix-console.exe
# The programs packed are stripped copies (build/windows/release/), their symbols beside them.
# Run the demo on the simulated PC under Wine with
#   ZERDIX_SIMULATION=examples/demo/scenario.json wine build/windows/demo/zerdix.exe
set -euo pipefail
cd "$(dirname "$0")/.."

i686=0
for arg in "$@"; do
  case "$arg" in
    --i686) i686=1 ;;
    *) echo "usage: $0 [--i686]" >&2; exit 2 ;;
  esac
done

groups=(native windows)
[ "$i686" -eq 0 ] || groups+=(windows-i686)
scripts/deps.sh "${groups[@]}" >&2
. scripts/need.sh
need cmake python3 x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objcopy
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" --target zerdix zerdix-console
if [ "$i686" -eq 1 ]; then
  need i686-w64-mingw32-g++-posix
  cmake --preset windows-i686 >/dev/null
  cmake --build --preset windows-i686 -j"$(nproc)" --target zerdix zerdix-console
fi
# zerdix-pack runs on the build machine.
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target zerdix-pack
pack=build/default/tools/pack/zerdix-pack

# strip_program BUILD NAME: BUILD/release/NAME.exe without symbols, for shipping; the symbols go to
# BUILD/release/NAME.exe.debug, which the stripped program names (debuggers find them there).
strip_program() {
  local build=$1 name=$2 objcopy
  case "$build" in
    *i686*) objcopy=i686-w64-mingw32-objcopy ;;
    *) objcopy=x86_64-w64-mingw32-objcopy ;;
  esac
  local program
  program=$(find "$build/frontends" -name "$name.exe" -print -quit)
  mkdir -p "$build/release"
  "$objcopy" --only-keep-debug "$program" "$build/release/$name.exe.debug"
  "$objcopy" --strip-all --add-gnu-debuglink="$build/release/$name.exe.debug" \
             "$program" "$build/release/$name.exe"
}

# pack_demo BUILD FOLDER [LANGUAGE EDITION]: packs the demo (with the package's language and edition
# changed when given) into BUILD's two programs, in BUILD/demo/FOLDER.
pack_demo() {
  local build=$1 folder=$2 language=${3:-} edition=${4:-}
  local out="$build/demo${folder:+/$folder}"
  mkdir -p "$out"
  "$pack" make-image w1 --size 1048576 --vendor ZX --product "DVD-RW ZX-100" --revision 1.20 \
          -o "$out/zx100-1.20.bin" >&2
  if [ -z "$language" ]; then
    cp examples/demo/manifest.json "$out/manifest.json"
  else
    python3 - examples/demo/manifest.json "$out/manifest.json" "$language" "$edition" <<'EOF'
import json, sys
manifest = json.load(open(sys.argv[1]))
manifest["options"]["language"] = int(sys.argv[3])
manifest["edition"] = int(sys.argv[4])
json.dump(manifest, open(sys.argv[2], "w"), indent=2)
EOF
  fi
  "$pack" build "$out/manifest.json" --program "$build/release/zerdix.exe" \
          -o "$out/zerdix.exe" >&2
  "$pack" build "$out/manifest.json" --program "$build/release/zerdix-console.exe" \
          -o "$out/zerdix-console.exe" >&2
}

for program in zerdix zerdix-console; do strip_program build/windows $program; done
[ "$i686" -eq 0 ] || for program in zerdix zerdix-console; do strip_program build/windows-i686 $program; done
# Language 2 is Japanese; edition 2 is the one with the wizard.
pack_demo build/windows ""
pack_demo build/windows ja 2 0
pack_demo build/windows wizard 0 2
pack_demo build/windows wizard-ja 2 2
echo "Packed demo: build/windows/demo/zerdix.exe and build/windows/demo/zerdix-console.exe"
if [ "$i686" -eq 1 ]; then
  pack_demo build/windows-i686 ""
  echo "Packed 32-bit demo: build/windows-i686/demo/zerdix.exe and zerdix-console.exe"
fi
