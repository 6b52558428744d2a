#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pictures of the Windows program's windows as PNG files in build/screenshots/: the main window
# before, during and after the demo update on the simulated PC, a message box, TUpdateCfm, TShowMsg,
# TReboot and the wizard's pages, each in English (-en) and Japanese (-ja). The window tests take
# them under Wine on a virtual X display while they check each window against its expected layout,
# so a picture is only written for a window that was checked.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows screenshots
. scripts/need.sh
need cmake Xvfb wine wineserver convert
scripts/build-windows.sh >/dev/null
cmake --build --preset windows -j"$(nproc)" --target win32_dialog_test win32_ui_automation_test

out="$PWD/build/screenshots"
rm -rf "$out"
mkdir -p "$out"
scratch="$(mktemp -d)"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$scratch/prefix"
xvfb=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "error: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$scratch/display")"

wine wineboot -i </dev/null >/dev/null 2>&1
# No window manager: Wine draws the frames itself and shows and hides windows at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
# The Japanese faces the windows ask for, drawn with the IPA Gothic font.
for face in "MS Gothic" "MS UI Gothic" "MS PGothic"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "IPAGothic" /f \
       </dev/null >/dev/null 2>&1
done
wineserver -k >/dev/null 2>&1 || true
wineserver -p
wine wineboot </dev/null >/dev/null 2>&1

export ZERDIX_SCREENSHOT_DIR="$out"
tests=build/windows/tests/win32
status=0
wine "$tests/win32_dialog_test.exe" --gtest_filter='*ControlsFollowTheModel*' || status=1
wine "$tests/win32_ui_automation_test.exe" --gtest_filter='*DemoUpdate*:*Wizard*' || status=1

for bmp in "$out"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png"
  rm "$bmp"
done
ls -1 "$out"
[ "$status" -eq 0 ] || { echo "error: a window did not match its layout (see above)" >&2; exit 1; }
