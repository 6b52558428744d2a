#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The set-up the virtual-machine tests share (sourced by scripts/test-vm*.sh): Debian's kernel
# fetched and unpacked, a busybox initramfs, the programs' shared libraries and the kernel's
# modules in load order. Needs: busybox cpio dpkg-deb apt-get apt-cache depmod.

# vm_kernel CACHE: fetches linux-image-amd64's kernel into CACHE once (apt-get download, unpacked,
# depmod). Sets kpkg, kver, kdir (the unpacked package), moddir and vmlinuz.
vm_kernel() {
  local cache=$1
  kpkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  [ -n "$kpkg" ] || { echo "vm: no linux-image-amd64 in the package lists (apt-get update?)" >&2; return 1; }
  kver=${kpkg#linux-image-}
  kdir=$cache/$kpkg
  if [ ! -f "$kdir/boot/vmlinuz-$kver" ]; then
    mkdir -p "$cache"
    (cd "$cache" && apt-get download -q "$kpkg" >/dev/null 2>&1)
    dpkg-deb -x "$cache/${kpkg}"_*.deb "$kdir"
    depmod -b "$kdir" "$kver"
    rm -f "$cache/${kpkg}"_*.deb
  fi
  moddir=$kdir/lib/modules/$kver
  vmlinuz=$kdir/boot/vmlinuz-$kver
}

# vm_rootfs ROOT: an initramfs tree with busybox and its applets (the default set plus any named
# after ROOT).
vm_rootfs() {
  local rootfs=$1 tool
  shift
  mkdir -p "$rootfs"/{bin,dev,proc,sys,tmp,lib/modules,zerdix}
  cp /bin/busybox "$rootfs/bin/busybox"
  for tool in sh mount insmod sleep echo cat cut ls poweroff seq test "$@"; do
    [ -e "$rootfs/bin/$tool" ] || ln -s busybox "$rootfs/bin/$tool"
  done
}

# vm_libraries ROOT PROGRAM...: the programs' shared libraries, at the paths the loader looks for
# them.
vm_libraries() {
  local rootfs=$1 lib
  shift
  for lib in $(ldd "$@" | awk '/:$/ {next} /=>/ {print $3; next} $1 ~ /^\// {print $1}' | sort -u); do
    mkdir -p "$rootfs$(dirname "$lib")"
    cp -L "$lib" "$rootfs$lib"
  done
}

# vm_modules ROOT [-later NAME]... MODULE...: copies the modules and every module they need
# (modules.dep) to ROOT/lib/modules, and writes ROOT/zerdix/modules.sh loading them in order. A
# module named with -later is copied but left out of modules.sh (the test loads it itself, with
# its settings).
vm_modules() {
  local rootfs=$1 later=() wanted=() path base name
  shift
  while [ $# -gt 0 ]; do
    if [ "$1" = -later ]; then later+=("$2"); shift 2; else wanted+=("$1"); shift; fi
  done
  _vm_loaded=()
  _vm_order=()
  for name in "${wanted[@]}"; do _vm_add_module "$name" || return 1; done
  : > "$rootfs/zerdix/modules.sh"
  for path in "${_vm_order[@]}"; do
    case "$path" in *.ko) ;; *) echo "vm: compressed module $path" >&2; return 1 ;; esac
    base=$(basename "$path")
    cp "$moddir/$path" "$rootfs/lib/modules/$base"
    name=${base%.ko}
    case " ${later[*]:-} " in *" $name "*) continue ;; esac
    echo "insmod /lib/modules/$base" >> "$rootfs/zerdix/modules.sh"
  done
}

_vm_add_module() {
  local name=$1 line path deps dep done_path
  line=$(grep -E "/${name}\.ko(\.[a-z]+)?:" "$moddir/modules.dep" | head -1)
  [ -n "$line" ] || { echo "vm: module $name not in $kpkg" >&2; return 1; }
  path=${line%%:*}
  for done_path in "${_vm_loaded[@]:-}"; do [ "$done_path" = "$path" ] && return 0; done
  _vm_loaded+=("$path")
  deps=${line#*:}
  for dep in $deps; do _vm_add_module "$(basename "${dep%%.ko*}")" || return 1; done
  _vm_order+=("$path")
}

# vm_initramfs ROOT OUT: packs ROOT into a newc cpio archive.
vm_initramfs() {
  (cd "$1" && find . | cpio -o -H newc --quiet) > "$2"
}
