#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages a build needs when they are missing.
# Usage: scripts/deps.sh [native] [windows] [windows-i686] [screenshots] [fuzz] [vm]
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(native)

pkgs=()
for g in "${groups[@]}"; do
  case "$g" in
    native) pkgs+=(build-essential cmake g++ libgtest-dev libgmock-dev libbenchmark-dev
                   nlohmann-json3-dev libcli11-dev libssl-dev python3) ;;
    # wine64 alone brings no /usr/bin/wine or wineserver on Debian 12: the wine package has them.
    # xvfb and imagemagick: the Windows program's UI automation and screenshots under Wine.
    windows) pkgs+=(cmake python3 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64 libgtest-dev libgmock-dev nlohmann-json3-dev
                    xvfb xauth imagemagick fonts-ipafont-gothic fonts-wine) ;;
    # The 32-bit Windows programs (scripts/build-windows.sh --i686).
    windows-i686) pkgs+=(g++-mingw-w64-i686 binutils-mingw-w64-i686) ;;
    # Fonts for the screenshots: the Japanese one (Wine finds it through fontconfig) and Wine's own
    # (Tahoma, and Marlett for the title bar's buttons).
    screenshots) pkgs+=(xvfb xauth imagemagick fonts-ipafont-gothic fonts-wine) ;;
    fuzz) pkgs+=(clang libclang-rt-14-dev) ;;
    # The virtual-machine tests (scripts/test-vm.sh, scripts/test-vm-target.sh; sg3-utils for the
    # latter's side-by-side bench). Their kernel, linux-image-amd64's, is fetched
    # with apt-get download and unpacked by the script itself: installing it would pull in
    # initramfs-tools and systemd upgrades the test does not need.
    vm) pkgs+=(qemu-system-x86 busybox-static cpio kmod python3 sg3-utils) ;;
    *) echo "deps.sh: unknown group '$g'" >&2; exit 2 ;;
  esac
done

# ccache makes rebuilds cheap when it is there; builds work without it.
pkgs+=(ccache)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
