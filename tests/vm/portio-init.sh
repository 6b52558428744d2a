#!/bin/sh
# SPDX-License-Identifier: MIT
# /init of the port-I/O machines of scripts/test-vm.sh; zerdix.case= on the kernel line names the
# machine. Every run is framed for scripts/test-vm-portio-check.py: its output, exit code, the CD/DVD
# drives sysfs lists afterwards and the kernel log lines the run added.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
. /zerdix/modules.sh
Z=/zerdix/zerdix
PIIX=/sys/bus/pci/drivers/ata_piix
mark() { echo "@@ $* at=$(cut -d' ' -f1 /proc/uptime)"; }
srs() { ls -d /sys/class/block/sr* 2>/dev/null | wc -l; }
wait_sr() { for i in $(seq 100); do [ "$(srs)" -ge "$1" ] && break; sleep 0.1; done; }
drives() { echo "@@ sr: $(cd /sys/class/block && echo $(ls -d sr* 2>/dev/null))"; }
run() {  # LABEL DRIVES-TO-WAIT-FOR [INPUT]: a silent run, or the answers INPUT with the run log
  mark "run $1"
  before=$(dmesg | wc -l)
  if [ -n "$3" ]; then
    rm -f /zerdix/log.txt /log.txt
    printf "$3" | $Z /LOG
    echo "@@ exit=$?"
    cat /zerdix/log.txt /log.txt 2>/dev/null | sed 's/^/@@ log: /'
  else
    $Z /S < /dev/null
    echo "@@ exit=$?"
  fi
  wait_sr "$2"
  drives
  echo "@@ kernel log of the run:"
  dmesg | tail -n +$((before + 1))
  echo "@@ end run $1"
}

case " $(cat /proc/cmdline) " in
*" zerdix.case=piix "*)
  wait_sr 3
  mark start
  drives
  # A mounted disc: refused.
  insmod /lib/modules/isofs.ko
  mkdir -p /mnt
  mount -t iso9660 -o ro /dev/sr0 /mnt && echo "@@ mounted sr0"
  run mounted 3
  umount /mnt
  # A drive held open by another process: refused.
  sh -c 'exec 3</dev/sr0; sleep 60' &
  holder=$!
  sleep 0.5
  run held-open 3
  kill $holder
  wait $holder 2>/dev/null
  # Every device an idle CD/DVD drive: the controller is taken, the drives found and the update
  # fails on their refusal of the vendor commands; the controller is given back.
  run update 3 '1\nu\nc\n'
  # No ATA driver bound: sysfs lists no drive, the port-I/O path still looks.
  echo 0000:00:01.1 > $PIIX/unbind
  drives
  run no-ata-driver 0 '1\nu\nc\n'
  echo 0000:00:01.1 > $PIIX/bind
  wait_sr 3
  drives
  # The legacy ISA channel at 0x1E8, bound by pata_legacy: its ports are learned from
  # /proc/ioports, and nothing can unbind it.
  insmod /lib/modules/pata_legacy.ko probe_all=1
  wait_sr 4
  grep -E "01e8|03ee" /proc/ioports | sed 's/^/@@ ioports: /'
  run legacy-isa 4
  ;;
*" zerdix.case=empty "*)
  wait_sr 1
  mark start
  drives
  run empty-channel 1 '1\nu\nc\n'
  ;;
*" zerdix.case=disk "*)
  wait_sr 1
  for i in $(seq 100); do test -e /sys/class/block/sda && break; sleep 0.1; done
  mark start
  drives
  dmesg | tail -n 8 | sed "s/^/@@ kernel before: /"
  echo "@@ disk before: $(md5sum < /dev/sda | cut -d' ' -f1) $(readlink /sys/class/block/sda)"
  run disk-beside 1
  echo "@@ disk after: $(md5sum < /dev/sda | cut -d' ' -f1) $(readlink /sys/class/block/sda)"
  ;;
esac
mark end
poweroff -f
