#!/bin/sh
# SPDX-License-Identifier: MIT
# /init of scripts/test-vm-target.sh's virtual machine: serves each case's emulated drive through
# the kernel's user-space target (configfs: a user backstore, a tcm_loop LUN), runs the packed
# zerdix on it and prints what the checks need (scripts/vm/target-check.py), then the bench.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
. /zerdix/modules.sh
mount -t configfs configfs /sys/kernel/config
C=/sys/kernel/config/target
T=$C/loopback/naa.5001405000000001/tpgt_1
mkdir -p $T
echo naa.5001405000000002 > $T/nexus
mark() { echo "@@ $* at=$(cut -d' ' -f1 /proc/uptime)"; }
H=/zerdix/zerdix_tcmu_drive
P=/zerdix/zerdix_vm_probe

n=0
# serve SCENARIO [HANDLER ARGS...]: the scenario's drive as a SCSI device; sets DEV (its /dev/srN).
serve() {
  n=$((n + 1))
  B=$C/core/user_$n/zx
  mkdir -p $B
  echo -n "dev_config=zerdix/$n" > $B/control
  echo -n "dev_size=1048576" > $B/control
  # A command the drive never answers is ended by the backstore after this many seconds.
  echo 5 > $B/attrib/cmd_time_out
  echo 1 > $B/attrib/tmr_notification 2>/dev/null
  echo 1 > $B/enable
  : > /tmp/handler.log
  $H "$@" > /tmp/handler.log 2>&1 &
  HPID=$!
  for i in $(seq 100); do grep -q TCMU-READY /tmp/handler.log && break; sleep 0.1; done
  grep -q TCMU-READY /tmp/handler.log || { echo "@@ handler-failed"; cat /tmp/handler.log; }
  mkdir $T/lun/lun_0
  ln -s $B $T/lun/lun_0/zx
  DEV=
  for i in $(seq 200); do
    for s in /sys/class/block/sr*; do test -e "$s" && DEV=/dev/${s##*/}; done
    test -n "$DEV" && test -e "$DEV" && break
    DEV=
    sleep 0.1
  done
}
unserve() {
  rm $T/lun/lun_0/zx
  rmdir $T/lun/lun_0
  kill -TERM $HPID
  wait $HPID
  grep -v '^TCMU-CMD' /tmp/handler.log
  # What the drive saw last.
  grep '^TCMU-CMD' /tmp/handler.log | tail -n ${TRACE_TAIL:-0}
  test -n "${TRACE_TAIL:-}" && grep '^TCMU-CMD' /tmp/handler.log | grep -v 'status=good' | head -n 20 | sed 's/^/REFUSED /'
  test -n "${TRACE_TAIL:-}" && grep '^TCMU-CMD' /tmp/handler.log | grep 'cdb=3B' | head -n 6 | sed 's/^/FIRST /' 
  rmdir $B
}

# The USB rig: the same drive as a USB mass-storage device (zerdix_usb_drive, a FunctionFS
# function of a configfs gadget on dummy_hcd's device controller; usb-storage and sr on the host
# side of the same kernel). Each case gets a fresh gadget and program.
U=/zerdix/zerdix_usb_drive
G=/sys/kernel/config/usb_gadget/zx
F=/tmp/ffs-zx
# serve_usb SCENARIO [PROGRAM ARGS...]: sets DEV (its /dev/srN).
serve_usb() {
  mkdir $G
  echo 0x1d6b > $G/idVendor
  echo 0x0104 > $G/idProduct
  echo 0x0200 > $G/bcdUSB
  mkdir $G/strings/0x409
  echo zerdix > $G/strings/0x409/manufacturer
  echo "emulated drive" > $G/strings/0x409/product
  echo 0001 > $G/strings/0x409/serialnumber
  mkdir $G/configs/c.1
  mkdir $G/configs/c.1/strings/0x409
  echo bulk-only > $G/configs/c.1/strings/0x409/configuration
  mkdir $G/functions/ffs.zx
  ln -s $G/functions/ffs.zx $G/configs/c.1/
  mkdir -p $F
  mount -t functionfs zx $F
  : > /tmp/handler.log
  $U "$@" --ffs $F > /tmp/handler.log 2>&1 &
  HPID=$!
  for i in $(seq 100); do grep -q USB-READY /tmp/handler.log && break; sleep 0.1; done
  grep -q USB-READY /tmp/handler.log || { echo "@@ handler-failed"; cat /tmp/handler.log; }
  ls /sys/class/udc | head -n 1 > $G/UDC
  DEV=
  for i in $(seq 300); do
    for s in /sys/class/block/sr*; do test -e "$s" && DEV=/dev/${s##*/}; done
    test -n "$DEV" && test -e "$DEV" && break
    DEV=
    sleep 0.1
  done
}
unserve_usb() {
  echo "" > $G/UDC
  for i in $(seq 100); do ls /sys/class/block/ | grep -q '^sr' || break; sleep 0.1; done
  kill -TERM $HPID
  wait $HPID
  grep -v '^USB-CMD' /tmp/handler.log | grep -v '^USB-EVENT'
  grep '^USB-CMD' /tmp/handler.log | tail -n ${TRACE_TAIL:-0}
  test -n "${TRACE_TAIL:-}" && grep '^USB-CMD' /tmp/handler.log | grep -v 'status=good' | head -n 20 | sed 's/^/REFUSED /'
  umount $F
  rm $G/configs/c.1/ffs.zx
  rmdir $G/configs/c.1/strings/0x409 $G/configs/c.1 $G/functions/ffs.zx $G/strings/0x409 $G
}

# --- What the kernel passes on, and what it answers itself -----------------------------------
echo
mark kernel
serve /zerdix/bench.json --trace
echo "@@ device=$DEV"
grep '^TCMU-' /tmp/handler.log
: > /tmp/handler.log
$P list
cat > /tmp/kernel.txt <<CMDS
k-inquiry: $DEV in 96 10 12 00 00 00 60 00
k-inquiry-long: $DEV in 252 10 12 00 00 00 FC 00
k-report-luns: $DEV in 64 10 A0 00 00 00 00 00 00 00 00 40 00 00
k-tur: $DEV none 0 10 00 00 00 00 00 00
k-vendor-12: $DEV in 16 10 F3 00 00 00 00 00 00 00 10 00 5A A5
k-request-sense: $DEV in 18 10 03 00 00 00 12 00
k-write-buffer-12: $DEV out 4096 10 3B 05 01 00 00 00 00 10 00 00 5A A5
k-read-buffer-short: $DEV in 4096 10 3C 01 01 00 00 00 00 10 00 00
k-mode-select: $DEV out 8 10 55 10 00 00 00 00 00 00 08 00
k-reserve: $DEV none 0 10 16 00 00 00 00 00
CMDS
$P batch < /tmp/kernel.txt
grep '^TCMU-CMD' /tmp/handler.log
unserve
mark kernel-end

# The same single commands through usb-storage (only when the run has USB cases).
if grep -q '^u' /zerdix/cases.txt; then
  mark usb-kernel
  serve_usb /zerdix/bench.json --trace
  echo "@@ device=$DEV"
  grep '^USB-CMD' /tmp/handler.log | sed 's/^/ATTACH /'
  : > /tmp/handler.log
  sed "s#^\([^ ]*\) [^ ]*#\1 $DEV#" /tmp/kernel.txt | $P batch
  grep '^USB-CMD' /tmp/handler.log
  unserve_usb
  mark usb-kernel-end
fi

# --- The cases -------------------------------------------------------------------------------
while IFS='|' read tag pkg extra expects; do
  test -n "$tag" || continue
  mark case $tag
  case $tag in
    u*) serve_usb /zerdix/$tag.json $expects --trace ;;
    *) serve /zerdix/$tag.json $expects --trace ;;
  esac
  echo "@@ device=$DEV"
  HOLD=
  if [ "$extra" = hold ]; then
    $P hold $DEV 600 &
    HOLD=$!
    sleep 0.5
  fi
  cd /tmp
  rm -f /tmp/result.json /tmp/log.txt
  t0=$(cut -d' ' -f1 /proc/uptime)
  # The case named in /zerdix/record-tag is recorded (ZERDIX_RECORD) and its recording printed.
  REC=
  test "$tag" = "$(cat /zerdix/record-tag 2>/dev/null)" && REC=/tmp/record.json
  ZERDIX_RECORD=$REC /zerdix/pkg-$pkg/zerdix /S /LOG /RESULT=/tmp/result.json < /dev/null > /tmp/out.txt 2>&1
  code=$?
  t1=$(cut -d' ' -f1 /proc/uptime)
  test -n "$HOLD" && kill $HOLD
  echo "@@ case=$tag exit=$code start=$t0 end=$t1"
  tail -n 5 /tmp/out.txt | sed 's/^/OUT /'
  echo "@@ result-begin $tag"
  cat /tmp/result.json 2>/dev/null
  echo
  echo "@@ result-end $tag"
  if [ -n "$REC" ]; then
    echo "@@ record-begin $tag"
    cat $REC 2>/dev/null
    echo "@@ record-end $tag"
  fi
  tail -n ${LOG_TAIL:-60} /tmp/log.txt 2>/dev/null | sed 's/^/LOG /'
  case $tag in
    u*) TRACE_TAIL=8 unserve_usb ;;
    *) TRACE_TAIL=8 unserve ;;
  esac
done < /zerdix/cases.txt

# --- Side by side with sg3_utils --------------------------------------------------------------
test -e /zerdix/no-bench && { mark bench; mark end; poweroff -f; }
mark bench
serve /zerdix/bench.json
echo "@@ device=$DEV"
now() { cut -d' ' -f1 /proc/uptime; }
for round in 1 2 3; do
  t0=$(now); sg_write_buffer --mode=5 --id=1 --bpw=4096 --in=/zerdix/bench.bin $DEV; r=$?; t1=$(now)
  echo "@@ bench tool=sg3 kind=download round=$round commands=256 rc=$r start=$t0 end=$t1"
  # Everything but the commands: start-up, reading the file, opening the drive.
  t0=$(now); sg_write_buffer --dry-run --mode=5 --id=1 --bpw=4096 --in=/zerdix/bench.bin $DEV; r=$?; t1=$(now)
  echo "@@ bench tool=sg3-dry-run kind=download round=$round commands=0 rc=$r start=$t0 end=$t1"
  t0=$(now); $P bench $DEV download /zerdix/bench.bin 4096; r=$?; t1=$(now)
  echo "@@ bench tool=zerdix kind=download round=$round commands=256 rc=$r start=$t0 end=$t1"
  t0=$(now); r=0
  for o in $(seq 0 128 6272); do
    sg_read_buffer --mode=1 --id=1 --offset=$o --length=128 --raw $DEV > /dev/null || r=1
  done
  t1=$(now)
  echo "@@ bench tool=sg3 kind=readback-processes round=$round commands=50 rc=$r start=$t0 end=$t1"
  t0=$(now); r=0
  for o in $(seq 0 128 6272); do
    sg_raw -r 128 -o /dev/null $DEV 3C 01 01 00 $(printf '%02X %02X' $((o / 256)) $((o % 256))) 00 00 80 00 2>/dev/null || r=1
  done
  t1=$(now)
  echo "@@ bench tool=sg_raw kind=readback-processes round=$round commands=50 rc=$r start=$t0 end=$t1"
  t0=$(now); r=0
  for o in $(seq 0 128 6272); do
    $P bench $DEV readback 1 > /dev/null || r=1
  done
  t1=$(now)
  echo "@@ bench tool=zerdix kind=readback-processes round=$round commands=50 rc=$r start=$t0 end=$t1"
  t0=$(now); $P bench $DEV readback 50; r=$?; t1=$(now)
  echo "@@ bench tool=zerdix kind=readback-one-process round=$round commands=50 rc=$r start=$t0 end=$t1"
done
unserve
mark end
poweroff -f
