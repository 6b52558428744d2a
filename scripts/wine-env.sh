# SPDX-License-Identifier: MIT
# Sourced by the scripts that run the Windows programs under Wine (scripts/test-windows.sh,
# scripts/screenshots.sh). wine_env_start makes a throw-away Wine prefix whose programs draw on a
# virtual X display of their own (Xvfb), with the fonts the windows ask for, and removes both when
# the calling script exits. Needs Xvfb, wine and wineserver (scripts/deps.sh windows).

wine_env_scratch=""
wine_env_xvfb=""

wine_env_stop() {
  if [ -n "$wine_env_scratch" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "$wine_env_xvfb" ]; then
    kill "$wine_env_xvfb" 2>/dev/null || true
    wait "$wine_env_xvfb" 2>/dev/null || true
  fi
  [ -z "$wine_env_scratch" ] || rm -rf "$wine_env_scratch"
  wine_env_scratch=""
  wine_env_xvfb=""
}

wine_env_start() {
  wine_env_scratch="$(mktemp -d)"
  trap wine_env_stop EXIT
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$wine_env_scratch/prefix"

  # A display of its own: Xvfb picks a free number and writes it to the file. Its output goes
  # nowhere, so that it holds no pipe of the caller's.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$wine_env_scratch/display" \
       </dev/null >/dev/null 2>&1 &
  wine_env_xvfb=$!
  local _
  for _ in $(seq 100); do [ -s "$wine_env_scratch/display" ] && break; sleep 0.1; done
  if [ ! -s "$wine_env_scratch/display" ]; then
    echo "error: Xvfb did not start" >&2
    exit 1
  fi
  DISPLAY=":$(cat "$wine_env_scratch/display")"
  export DISPLAY

  wine wineboot -i </dev/null >/dev/null 2>&1
  # No window manager: Wine draws the frames itself and shows and hides windows at once.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  # Wine's own fonts (Tahoma, Marlett for the title-bar buttons, ...): a fresh prefix never opens the
  # folder Debian puts them in, and would draw every face with a coarse stand-in.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  # The faces the windows name that neither Wine nor Debian has, drawn with the closest one there
  # is: MS Sans Serif with its successor Tahoma, the fixed-pitch Courier New with DejaVu Sans Mono,
  # Arial and Verdana with DejaVu Sans; the Japanese ones with IPA Gothic.
  local replacement
  for replacement in "MS Sans Serif=Tahoma" "Courier New=DejaVu Sans Mono" "Arial=DejaVu Sans" \
                     "Verdana=DejaVu Sans" "MS Gothic=IPAGothic" "MS UI Gothic=IPAGothic" \
                     "MS PGothic=IPAGothic"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${replacement%%=*}" \
         /d "${replacement#*=}" /f </dev/null >/dev/null 2>&1
  done
  # Japanese captions in the title bars: Tahoma falls back to IPA Gothic for the glyphs it lacks.
  cp /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
       /v Tahoma /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f </dev/null >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1 || true
  # Wine's session processes start with no stdio, so they do not hold the caller's output pipe.
  wineserver -p
  wine wineboot </dev/null >/dev/null 2>&1
}
