#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole updates through the real Linux SCSI stack: boots Debian's kernel under QEMU, serves the
# simulated PC's emulated drive as a SCSI CD/DVD drive through the kernel's user-space target
# (target_core_user over uio, behind the tcm_loop initiator; configured through configfs by /init
# itself), and runs the packed zerdix on it, without simulation, once per protocol, fault and user
# case. A second rig serves the same drive as a USB mass-storage device (zerdix_usb_drive, a
# FunctionFS function of a configfs gadget on dummy_hcd, driven by usb-storage; cases u00, ...),
# where the whole 12-byte command block reaches the drive. Then sg3_utils and the program's transport send the same download and read-back commands
# to the same drive (scripts/vm/target-bench.sh prints the ratio). Prints a table and the time.
#
# Usage: scripts/test-vm-target.sh
#   ZERDIX_VM_BUILD  build folder (default build/default, built with the default preset)
#   ZERDIX_VM_CACHE  where the unpacked kernel is kept (default ~/.cache/zerdix-vm)
#   ZERDIX_VM_KEEP   set to keep the work folder (the console log is vm.txt in it)
#   ZERDIX_VM_ONLY   a regular expression: only the cases whose tag (c00, c01, ... on the kernel's
#                    target, u00, u01, ... on the USB rig) matches, and
#                    the bench only if "bench" matches
#   ZERDIX_VM_RECORD a case whose session is recorded (ZERDIX_RECORD) in the VM and replayed on
#                    the simulated PC afterwards, which must send the same commands (default c00,
#                    W1 plain; "none" for no recording)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/need.sh
need qemu-system-x86_64 busybox cpio dpkg-deb apt-get apt-cache depmod python3 cmake \
     sg_write_buffer sg_read_buffer sg_raw
source scripts/vm/common.sh

start=$SECONDS
build=${ZERDIX_VM_BUILD:-build/default}
cache=${ZERDIX_VM_CACHE:-$HOME/.cache/zerdix-vm}
if [ "$build" = build/default ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default -j2 --target zerdix zerdix_vm_probe zerdix-pack zerdix_tcmu_drive \
    zerdix_usb_drive >/dev/null
fi
zerdix=$build/frontends/console/zerdix
probe=$build/tests/vm/zerdix_vm_probe
pack=$build/tools/pack/zerdix-pack
handler=$build/tests/vm/zerdix_tcmu_drive
usbdrive=$build/tests/vm/zerdix_usb_drive
for f in "$zerdix" "$probe" "$pack" "$handler" "$usbdrive"; do [ -x "$f" ] || { echo "test-vm-target: $f missing" >&2; exit 1; }; done
built=$SECONDS

vm_kernel "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/zerdix-vm-target.XXXXXX")
[ -n "${ZERDIX_VM_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
rootfs=$work/root
vm_rootfs "$rootfs" kill rm rmdir mkdir ln dd grep date wc head sed
python3 scripts/vm/target-cases.py "$pack" "$zerdix" "$rootfs/zerdix"
if [ -n "${ZERDIX_VM_ONLY:-}" ]; then
  grep -E "^(${ZERDIX_VM_ONLY})\|" "$rootfs/zerdix/cases.txt" > "$work/only.txt" || true
  mv "$work/only.txt" "$rootfs/zerdix/cases.txt"
  [[ bench =~ ${ZERDIX_VM_ONLY} ]] || touch "$rootfs/zerdix/no-bench"
  python3 - "$rootfs/zerdix" <<'PY'
import json, sys
folder = sys.argv[1]
tags = {line.split("|")[0] for line in open(folder + "/cases.txt") if line.strip()}
cases = [c for c in json.load(open(folder + "/cases.json")) if c["tag"] in tags]
json.dump(cases, open(folder + "/cases.json", "w"), indent=1)
PY
fi
cp "$probe" "$handler" "$usbdrive" "$rootfs/zerdix/"
record_tag=${ZERDIX_VM_RECORD:-c00}
echo "$record_tag" > "$rootfs/zerdix/record-tag"
for tool in sg_write_buffer sg_read_buffer sg_raw; do cp "$(command -v $tool)" "$rootfs/bin/"; done
vm_libraries "$rootfs" "$zerdix" "$probe" "$handler" "$usbdrive" "$rootfs/bin/sg_raw" "$rootfs/bin/sg_write_buffer"
vm_modules "$rootfs" -later usb-storage sr_mod sg uio target_core_mod target_core_user tcm_loop \
  dummy_hcd libcomposite usb_f_fs usb-storage
# usb-storage scans a new device at once, not after its default second.
echo "insmod /lib/modules/usb-storage.ko delay_use=0" >> "$rootfs/zerdix/modules.sh"
# The bench's drive: takes W1 data without a profile, answers read-backs.
cat > "$rootfs/zerdix/bench.json" <<'JSON'
{"drives": [{"vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.00",
  "extendedIdentification": {"chipId": "BF D6 00 01"}, "download": {"profileRequired": false}}]}
JSON
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7) & 255 for i in range(1048576)))" \
  > "$rootfs/zerdix/bench.bin"
cp scripts/vm/target-init.sh "$rootfs/init"
chmod +x "$rootfs/init"
vm_initramfs "$rootfs" "$work/initramfs.cpio"
prepared=$SECONDS

echo "test-vm-target: build $((built - start)) s, kernel and initramfs $((prepared - built)) s; booting $kpkg under QEMU (TCG, 2 cores) ..."
timeout 1500 qemu-system-x86_64 -machine pc -accel tcg -m 1024 -smp 2 \
  -nodefaults -nographic -serial stdio -no-reboot \
  -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet loglevel=1" \
  > "$work/vm.log" 2>&1 || true
vm_seconds=$((SECONDS - prepared))
tr -d '\r' < "$work/vm.log" > "$work/vm.txt"

status=0
if [ -s "$rootfs/zerdix/cases.txt" ]; then
  python3 scripts/vm/target-check.py "$rootfs/zerdix/cases.json" "$work/vm.txt" || status=1
fi
[ -e "$rootfs/zerdix/no-bench" ] || bash scripts/vm/target-bench.sh "$work/vm.txt" || status=1
# The recorded case: its session on the kernel's drive, replayed on the simulated PC by the same
# packed program, must send the same commands.
if grep -q "^@@ record-begin $record_tag\$" "$work/vm.txt"; then
  python3 scripts/vm/target-replay.py "$work/vm.txt" "$record_tag" "$rootfs/zerdix" "$work" ||
    status=1
elif [ "$record_tag" != none ] && grep -q "^$record_tag|" "$rootfs/zerdix/cases.txt"; then
  echo "test-vm-target: the recording of $record_tag is missing from the console log" >&2
  status=1
fi
if [ $status -ne 0 ]; then
  echo "test-vm-target: FAILED; console log follows" >&2
  cat "$work/vm.txt" >&2
  exit 1
fi
echo "test-vm-target: passed in $((SECONDS - start)) s (virtual machine $vm_seconds s)"
