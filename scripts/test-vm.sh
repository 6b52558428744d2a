#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Linux pass-through against a real kernel: boots Debian's kernel under QEMU (no KVM needed)
# with an empty CD-ROM on the IDE controller, one with a disc on an AHCI port and the kernel's
# scsi_debug posing as a CD/DVD drive, runs zerdix and a probe inside, and checks their answers.
# Then three more machines run zerdix's port-I/O path against QEMU's own IDE controllers and print
# a table of those cases (scripts/test-vm-portio-check.py).
#
# Usage: scripts/test-vm.sh
#   ZERDIX_VM_BUILD  build folder with zerdix and zerdix_vm_probe (default build/default, built
#                    with the default preset when it is that one)
#   ZERDIX_VM_CACHE  where the unpacked kernel is kept (default ~/.cache/zerdix-vm)
#   ZERDIX_VM_KEEP   set to keep the work folder (the console log is vm.log in it)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/need.sh
need qemu-system-x86_64 busybox cpio dpkg-deb apt-get apt-cache depmod python3 cmake

start=$SECONDS
build=${ZERDIX_VM_BUILD:-build/default}
cache=${ZERDIX_VM_CACHE:-$HOME/.cache/zerdix-vm}

if [ "$build" = build/default ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j2 --target zerdix zerdix_vm_probe zerdix-pack >/dev/null
fi
zerdix=$build/frontends/console/zerdix
probe=$build/tests/vm/zerdix_vm_probe
pack=$build/tools/pack/zerdix-pack
for f in "$zerdix" "$probe" "$pack"; do [ -x "$f" ] || { echo "test-vm: $f missing" >&2; exit 1; }; done

built=$SECONDS
# --- The kernel: Debian's, unpacked rather than installed -----------------------------------------
source scripts/vm/common.sh
vm_kernel "$cache"
kernel_ready=$SECONDS

work=$(mktemp -d "${TMPDIR:-/tmp}/zerdix-vm.XXXXXX")
[ -n "${ZERDIX_VM_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
rootfs=$work/root

# --- The initramfs ----------------------------------------------------------------------------------
vm_rootfs "$rootfs"
cp "$probe" "$rootfs/zerdix/"
# zerdix with a package for a later model revision (3.00 to 3.09) than either drive has.
"$pack" make-image w1 --size 1048576 --vendor QEMU --product "QEMU DVD-ROM" --revision 3.10 \
        -o "$work/qemu-3.10.bin" >/dev/null
cp tests/vm/manifest.json "$work/manifest.json"
"$pack" build "$work/manifest.json" --program "$zerdix" -o "$rootfs/zerdix/zerdix" >/dev/null
vm_libraries "$rootfs" "$zerdix" "$probe"
# Modules in load order; scsi_debug, pata_legacy and isofs are loaded later, where needed.
vm_modules "$rootfs" -later scsi_debug -later pata_legacy -later isofs \
  ata_piix ahci sr_mod sd_mod sg scsi_debug pata_legacy isofs

# The commands, labelled for the checks (scripts/test-vm-check.py).
cat > "$rootfs/zerdix/drives.txt" <<'EOF'
ide-inquiry: /dev/sr0 in 96 10 12 00 00 00 60 00
ide-tur: /dev/sr0 none 0 10 00 00 00 00 00 00
ide-events: /dev/sr0 in 8 10 4A 01 00 00 10 00 00 00 08 00
ide-config: /dev/sr0 in 8 10 46 00 00 00 00 00 00 00 08 00
ide-caps: /dev/sr0 in 28 10 5A 00 2A 00 00 00 00 00 1C 00
ide-refused: /dev/sr0 in 252 10 3C 03 00 00 00 00 00 00 FC 00
ahci-inquiry: /dev/sr1 in 96 10 12 00 00 00 60 00
ahci-tur: /dev/sr1 none 0 10 00 00 00 00 00 00
ahci-events: /dev/sr1 in 8 10 4A 01 00 00 10 00 00 00 08 00
ahci-config: /dev/sr1 in 8 10 46 00 00 00 00 00 00 00 08 00
ahci-caps: /dev/sr1 in 28 10 5A 00 2A 00 00 00 00 00 1C 00
ahci-refused: /dev/sr1 none 0 10 D8 00 00 00 00 00
tray-open: /dev/sr1 none 0 10 1B 00 00 00 02 00
tray-open-events: /dev/sr1 in 8 10 4A 01 00 00 10 00 00 00 08 00
tray-open-tur: /dev/sr1 none 0 10 00 00 00 00 00 00
tray-close: /dev/sr1 none 0 10 1B 00 00 00 03 00
tray-closed-events: /dev/sr1 in 8 10 4A 01 00 00 10 00 00 00 08 00
tray-lock: /dev/sr1 none 0 10 1E 00 00 00 01 00
tray-open-locked: /dev/sr1 none 0 10 1B 00 00 00 02 00
tray-unlock: /dev/sr1 none 0 10 1E 00 00 00 00 00
EOF
cat > "$rootfs/zerdix/debug.txt" <<'EOF'
dbg-inquiry: /dev/sr2 in 96 10 12 00 00 00 60 00
dbg-tur: /dev/sr2 none 0 10 00 00 00 00 00 00
dbg-download: /dev/sr2 out 32768 30 3B 05 00 00 00 00 00 80 00 00
EOF
cat > "$rootfs/zerdix/dsense.txt" <<'EOF'
dbg-refused-descriptor: /dev/sr2 none 0 10 D8 00 00 00 00 00
EOF
cat > "$rootfs/zerdix/timeout.txt" <<'EOF'
dbg-generic-tur: /dev/sg2 none 0 10 00 00 00 00 00 00
dbg-timeout: /dev/sg2 none 0 2 00 00 00 00 00 00
dbg-after-timeout: /dev/sg2 none 0 10 00 00 00 00 00 00
EOF

cat > "$rootfs/init" <<'EOF'
#!/bin/sh
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
. /zerdix/modules.sh
for i in $(seq 100); do test -e /dev/sr1 && break; sleep 0.1; done
P=/zerdix/zerdix_vm_probe
Z=/zerdix/zerdix
mark() { echo "@@ $* at=$(cut -d' ' -f1 /proc/uptime)"; }

mark discovery
$P list
mark drives
$P batch < /zerdix/drives.txt

# zerdix on the two drives (its package fits neither), as root and as nobody.
mark zerdix-root
$Z < /dev/null
echo "@@ exit=$?"
mark zerdix-nobody
$P as-user 65534 $Z < /dev/null
echo "@@ exit=$?"

# scsi_debug as a CD/DVD drive: a download (data out), sense in descriptor format, a time-out.
insmod /lib/modules/scsi_debug.ko ptype=5 removable=1 dev_size_mb=1 inq_vendor=ZXDEBUG inq_product=ZX-SG-DEBUG inq_rev=0.42
for i in $(seq 100); do test -e /dev/sr2 && break; sleep 0.1; done
mark discovery-debug
$P list
mark debug
$P batch < /zerdix/debug.txt
D=/sys/bus/pseudo/drivers/scsi_debug
echo 1 > $D/dsense
$P batch < /zerdix/dsense.txt
echo 0 > $D/dsense
# Through the generic node (no media polling there): every second command goes unanswered from
# here on, which is our second; the error handling's own check after it is answered again.
echo 2 > $D/every_nth
echo 4 > $D/opts
$P batch < /zerdix/timeout.txt
echo 0 > $D/opts
echo 0 > $D/every_nth
mark end
poweroff -f
EOF
chmod +x "$rootfs/init"
vm_initramfs "$rootfs" "$work/initramfs.cpio"

# --- The machine --------------------------------------------------------------------------------
# A 4 MiB disc image with a pattern; the drive takes any raw file as a CD.
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)) * 16384)" > "$work/disc.iso"
boot_start=$SECONDS
echo "test-vm: build $((built - start)) s, kernel $((kernel_ready - built)) s, initramfs $((boot_start - kernel_ready)) s; booting $kpkg under QEMU (TCG) ..."
timeout 170 qemu-system-x86_64 -machine pc -accel tcg -m 512 -smp 1 \
  -nodefaults -nographic -serial stdio -no-reboot \
  -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet loglevel=1" \
  -device ide-cd,bus=ide.1,unit=0,model=ZX-IDE-EMPTY,ver=1.02,serial=ZXIDE0 \
  -device ahci,id=ahci \
  -drive if=none,id=disc,file="$work/disc.iso",format=raw,media=cdrom,readonly=on \
  -device ide-cd,bus=ahci.0,drive=disc,model=ZX-AHCI-DISC,ver=2.05,serial=ZXAHCI0 \
  > "$work/vm.log" 2>&1 || true
vm_seconds=$((SECONDS - boot_start))
tr -d '\r' < "$work/vm.log" > "$work/vm.txt"

python3 scripts/test-vm-check.py "$work/vm.txt" || {
  echo "test-vm: FAILED; console log follows" >&2
  cat "$work/vm.txt" >&2
  exit 1
}
echo "test-vm: pass-through passed in $((SECONDS - start)) s (virtual machine $vm_seconds s)"

# --- The port-I/O path against QEMU's own IDE controllers ------------------------------------------
# Three machines with the same initramfs and another /init: "piix" (drives as master, slave and
# absent, with and without a disc, a mounted disc, a drive held open, no ATA driver, then a legacy
# ISA channel at 0x1E8 bound by pata_legacy), "empty" (an empty channel beside a lone master) and
# "disk" (an IDE disk on the drive's controller). zerdix's package matches every
# drive (revisions 4.00 to 4.09); QEMU's drives refuse the vendor commands, so an update fails.
portio_start=$SECONDS
"$pack" make-image w1 --size 524288 --vendor QEMU --product "QEMU DVD-ROM" --revision 4.10 \
        -o "$work/qemu-4.10.bin" >/dev/null
cp tests/vm/manifest-portio.json "$work/manifest-portio.json"
"$pack" build "$work/manifest-portio.json" --program "$zerdix" -o "$rootfs/zerdix/zerdix" >/dev/null
python3 tests/vm/make-iso.py "$work/disc.iso9660"
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)) * 4096 * 8)" > "$work/disk.img"
sha_before=$(sha256sum "$work/disk.img" | cut -d' ' -f1)
for tool in dmesg umount md5sum wc mkdir grep tail head readlink kill sed; do ln -sf busybox "$rootfs/bin/$tool"; done
cp tests/vm/portio-init.sh "$rootfs/init"
chmod +x "$rootfs/init"
(cd "$rootfs" && find . | cpio -o -H newc --quiet) > "$work/initramfs-portio.cpio"

boot_portio() {  # NAME QEMU-DEVICE-ARGUMENTS...
  local name=$1; shift
  local t0=$SECONDS
  timeout 300 qemu-system-x86_64 -machine pc -accel tcg -m 512 -smp 2 \
    -nodefaults -nographic -serial stdio -no-reboot \
    -kernel "$kdir/boot/vmlinuz-$kver" -initrd "$work/initramfs-portio.cpio" \
    -append "console=ttyS0 panic=-1 quiet loglevel=1 zerdix.case=$name" "$@" \
    > "$work/portio-$name.log" 2>&1 || true
  tr -d '\r' < "$work/portio-$name.log" > "$work/portio-$name.txt"
  echo "test-vm: machine $name $((SECONDS - t0)) s"
}
boot_portio piix \
  -drive if=none,id=disc1,file="$work/disc.iso9660",format=raw,media=cdrom,readonly=on \
  -device ide-cd,bus=ide.0,unit=0,drive=disc1,ver=4.01,model=ZX-PIO-MASTER,serial=ZXP0 \
  -device ide-cd,bus=ide.0,unit=1,ver=4.02,model=ZX-PIO-SLAVE,serial=ZXP1 \
  -device ide-cd,bus=ide.1,unit=1,ver=4.03,model=ZX-PIO-LONE-SLAVE,serial=ZXP2 \
  -device isa-ide,id=isaide,iobase=0x1e8,iobase2=0x3ee,irq=11 \
  -device ide-cd,bus=isaide.0,unit=0,ver=4.04,model=ZX-PIO-ISA,serial=ZXP3
boot_portio empty \
  -device ide-cd,bus=ide.1,unit=0,ver=4.06,model=ZX-PIO-ALONE,serial=ZXP5
boot_portio disk \
  -drive if=none,id=disk,file="$work/disk.img",format=raw \
  -device ide-hd,bus=ide.0,unit=0,drive=disk,model=ZX-SYSTEM-DISK,serial=ZXD0 \
  -device ide-cd,bus=ide.1,unit=0,ver=4.05,model=ZX-PIO-BESIDE-DISK,serial=ZXP4
sha_after=$(sha256sum "$work/disk.img" | cut -d' ' -f1)
python3 scripts/test-vm-portio-check.py "$work/portio-piix.txt" "$work/portio-empty.txt" \
        "$work/portio-disk.txt" \
        "$sha_before" "$sha_after" || {
  echo "test-vm: port-I/O FAILED; console logs follow" >&2
  cat "$work/portio-piix.txt" "$work/portio-empty.txt" "$work/portio-disk.txt" >&2
  exit 1
}
echo "test-vm: port I/O passed in $((SECONDS - portio_start)) s; all passed in $((SECONDS - start)) s"
