#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package of a build folder: cpack builds it, dpkg-deb shows what it holds and dpkg
# installs it into a scratch root and removes it again, leaving nothing behind.
# Usage: debian_package_test.sh <build folder> <cpack>
set -euo pipefail
build=$1 cpack=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zerdix-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(find "$scratch/out" -maxdepth 1 -name 'zerdix_*.deb' | head -n 1)
[ -n "$deb" ] || { cat "$scratch/cpack.log"; echo "FAIL: no package"; exit 1; }
echo "package: $(basename "$deb")"

fail() { echo "FAIL: $*"; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = zerdix ] || fail "package name"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/zerdix ./usr/bin/zerdix-pack ./usr/share/man/man1/zerdix.1; do
  grep -qx "$file" <<<"$contents" || fail "$file missing from the package"
done
# Only /usr, nothing outside it.
if grep -v '^\./usr/' <<<"$contents" | grep -qvx '\./\|\./usr/'; then
  fail "files outside /usr: $(grep -v '^\./usr/' <<<"$contents")"
fi

# Installed into a scratch root: an empty dpkg database there, the runtime dependencies taken as
# present (they are not in the scratch root's database).
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: > "$root/var/lib/dpkg/status"
: > "$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-depends --force-not-root \
                   --force-script-chrootless "$@"; }
dpkg_root --install "$deb" > "$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "install"; }
[ -x "$root/usr/bin/zerdix" ] || fail "zerdix not installed"
[ -x "$root/usr/bin/zerdix-pack" ] || fail "zerdix-pack not installed"
[ -s "$root/usr/share/man/man1/zerdix.1" ] || fail "zerdix.1 not installed"
"$root/usr/bin/zerdix" --version | grep -q '^zerdix ' || fail "installed zerdix --version"
dpkg_root --status zerdix | grep -q '^Status: install ok installed' || fail "status after install"

dpkg_root --purge zerdix > "$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log"; fail "remove"; }
left=$(find "$root/usr" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "files left after removal: $left"
if dpkg_root --status zerdix 2>/dev/null | grep -q '^Status: install ok installed'; then
  fail "still installed after removal"
fi
echo "PASS: built, inspected, installed and removed"
