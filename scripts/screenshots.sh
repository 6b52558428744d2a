#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pictures of the Windows program's windows as PNG files in build/screenshots/: the main window
# before, during and after the demo update on the simulated PC, a message box, TUpdateCfm, TShowMsg,
# TReboot and the wizard's pages, each in English (-en) and Japanese (-ja), at 96 dots per inch, in a
# Wine prefix that has Wine's fonts (scripts/wine-env.sh). The window tests take
# them under Wine on a virtual X display while they check each window against its expected layout,
# so a picture is only written for a window that was checked.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows screenshots
. scripts/need.sh
. scripts/wine-env.sh
need cmake Xvfb wine wineserver convert
scripts/build-windows.sh >/dev/null
cmake --build --preset windows -j"$(nproc)" --target win32_dialog_test win32_ui_automation_test

out="$PWD/build/screenshots"
rm -rf "$out"
mkdir -p "$out"
wine_env_start

export ZERDIX_SCREENSHOT_DIR="$out"
tests=build/windows/tests/win32
status=0
wine "$tests/win32_dialog_test.exe" --gtest_filter='*ControlsFollowTheModel*' || status=1
wine "$tests/win32_ui_automation_test.exe" --gtest_filter='*DemoUpdate*:*Wizard*' || status=1

# Every picture named, each taken while its window showed what the name says.
for name in main-before main-during main-after messagebox TUpdateCfm TShowMsg TReboot \
            wizard-welcome wizard-select wizard-waiting wizard-complete; do
  for language in en ja; do
    [ -e "$out/$name-$language.bmp" ] || { echo "error: no picture $name-$language" >&2; status=1; }
  done
done
for bmp in "$out"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png"
  rm "$bmp"
done
ls -1 "$out"
[ "$status" -eq 0 ] || { echo "error: a window did not match its layout (see above)" >&2; exit 1; }
