#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Checks the port-I/O machines of scripts/test-vm.sh and prints their table: one row per case with
# its set-up, what is expected and what was observed.
# Usage: test-vm-portio-check.py PIIX-LOG EMPTY-LOG DISK-LOG DISK-SHA-BEFORE DISK-SHA-AFTER
import re
import sys

piix = open(sys.argv[1], encoding="utf-8", errors="replace").read()
empty = open(sys.argv[2], encoding="utf-8", errors="replace").read()
disk = open(sys.argv[3], encoding="utf-8", errors="replace").read()
sha_before, sha_after = sys.argv[4], sys.argv[5]


def runs(log):
    found = {}
    for m in re.finditer(r"^@@ run (\S+) at=\S+\n(.*?)^@@ end run \1$", log, re.M | re.S):
        body = m.group(2)
        out, _, rest = body.partition("@@ exit=")
        code = re.match(r"(\d+)", rest)
        sr = re.search(r"^@@ sr: *(.*)$", rest, re.M)
        kernel = rest.partition("@@ kernel log of the run:\n")[2]
        found[m.group(1)] = dict(out=out, exit=int(code.group(1)) if code else None,
                                 sr=sr.group(1).split() if sr else None,
                                 kernel=[line for line in kernel.splitlines() if line.strip()],
                                 log="\n".join(re.findall(r"^@@ log: (.*)$", rest, re.M)))
    return found


P, E, D = runs(piix), runs(empty), runs(disk)
rows = []


def case(setup, expected, run, checks, observed):
    ok = run is not None and all(checks)
    rows.append((ok, setup, expected, observed if run is not None else "run missing"))


def refusal(r):
    m = re.search(r"^zerdix: port I/O refused: (.*)$", r["out"], re.M) if r else None
    return m.group(1) if m else ""


def drives_listed(r):
    # Every row of the port-I/O path's drive list (shown once per screen): channel base, device
    # select (A0 master, B0 slave) and identification.
    if not r:
        return []
    rows = re.findall(r"^ *>? *\d+\. \[([0-9A-F]{4})/([0-9A-F]{2})\] (.*?) *$", r["out"], re.M)
    return sorted(set(f"{base}/{select} {' '.join(text.split())}" for base, select, text in rows))


QEMU_DRIVES = ["0170/B0 QEMU QEMU DVD-ROM 4.03", "01F0/A0 QEMU QEMU DVD-ROM 4.01",
               "01F0/B0 QEMU QEMU DVD-ROM 4.02"]


def flash_results(r):
    return " ".join(re.findall(r"TD:E=1,RESULT=\d+", r["log"]))


ATA_TROUBLE = re.compile(r"ata\d.*(error|exception|reset|failed|timeout|disable)", re.I)

r = P.get("mounted")
case("PIIX, master's disc mounted on /mnt", "refused, exit 1, no kernel log line, sr0-sr2 back",
     r, [r and "sr0, which is in use (mounted on /mnt)" in refusal(r), r and r["exit"] == 1,
         r and r["kernel"] == [], r and r["sr"] == ["sr0", "sr1", "sr2"]],
     r and f"exit {r['exit']}; {refusal(r)!r}; {len(r['kernel'])} kernel lines; sr {r['sr']}")
r = P.get("held-open")
case("PIIX, sr0 held open by another process", "refused, exit 1, no kernel log line, sr0-sr2 back",
     r, [r and re.search(r"sr0, which is in use \(open in process \d+\)", refusal(r)),
         r and r["exit"] == 1, r and r["kernel"] == [], r and r["sr"] == ["sr0", "sr1", "sr2"]],
     r and f"exit {r['exit']}; {refusal(r)!r}; {len(r['kernel'])} kernel lines; sr {r['sr']}")
r = P.get("update")
case("PIIX (ata_piix bound): primary master 4.01 with disc, primary slave 4.02 empty, secondary "
     "master absent, slave 4.03; drive 1 updated",
     "controller taken (drives disabled), exactly 1F0 master 4.01, 1F0 slave 4.02, 170 slave 4.03 "
     "listed, update fails entering flash mode (result 3), exit 1, controller bound again, "
     "sr0-sr2 back",
     r, [r and drives_listed(r) == QEMU_DRIVES, r and r["exit"] == 1,
         r and "port I/O refused" not in r["out"],
         r and any("ata" in line and "disable device" in line for line in r["kernel"]),
         r and any("scsi host" in line and "ata_piix" in line for line in r["kernel"]),
         r and "Unable to flash firmware" in r["out"] and "RESULT=3" in r["log"],
         r and r["sr"] == ["sr0", "sr1", "sr2"]],
     r and f"exit {r['exit']}; listed {drives_listed(r)}; {len(r['kernel'])} kernel lines; "
           f"sr {r['sr']}; log: {flash_results(r)}")
r = P.get("no-ata-driver")
case("PIIX with no ATA driver bound (sysfs lists no drive); drive 1 updated",
     "start-up goes on, the same three drives listed from the ports, update fails, exit 1",
     r, [r and "only the port-I/O path can look further" in r["out"],
         r and drives_listed(r) == QEMU_DRIVES, r and r["exit"] == 1,
         r and "Unable to flash firmware" in r["out"], r and r["sr"] == []],
     r and f"exit {r['exit']}; listed {drives_listed(r)}; sr {r['sr']}")
r = P.get("legacy-isa")
case("ISA IDE channel at 0x1E8/0x3EE (irq 11) with drive 4.04, bound by pata_legacy probe_all=1",
     "ports learned from /proc/ioports, refused (nothing to unbind), exit 1, sr0-sr3 back",
     r, [r and "pata_legacy.0 (no driver; ports 1E8-1EF, 3EE) cannot be unbound" in refusal(r),
         r and r["exit"] == 1, r and r["kernel"] == [],
         r and r["sr"] == ["sr0", "sr1", "sr2", "sr3"]],
     r and f"exit {r['exit']}; {refusal(r)!r}; sr {r['sr']}")
r = E.get("empty-channel")
case("PIIX: primary channel empty, secondary master 4.06 alone (slave absent); drive 1 updated",
     "exactly 170 master 4.06 listed (nothing on the empty channel or the absent slave), update "
     "fails, exit 1, sr0 back",
     r, [r and drives_listed(r) == ["0170/A0 QEMU QEMU DVD-ROM 4.06"], r and r["exit"] == 1,
         r and "Unable to flash firmware" in r["out"], r and r["sr"] == ["sr0"]],
     r and f"exit {r['exit']}; listed {drives_listed(r)}; sr {r['sr']}; log: {flash_results(r)}")
r = D.get("disk-beside")
before = re.search(r"^@@ disk before: (\S+) (\S+)$", disk, re.M)
after = re.search(r"^@@ disk after: (\S+) (\S+)$", disk, re.M)
case("PIIX: IDE disk primary master, drive 4.05 secondary master",
     "refused before any register write: exit 1, no kernel log line (no ATA error or reset), "
     "disk unchanged and still on host 0, sr0 back",
     r, [r and "also carries sda (disk, ATA ZX-SYSTEM-DISK), which is not a CD/DVD drive"
         in refusal(r), r and r["exit"] == 1, r and r["kernel"] == [],
         r and not any(ATA_TROUBLE.search(line) for line in r["kernel"]),
         before and after and before.groups() == after.groups() and "/host0/" in after.group(2),
         sha_before == sha_after, r and r["sr"] == ["sr0"]],
     r and f"exit {r['exit']}; {refusal(r)!r}; {len(r['kernel'])} kernel lines; "
           f"disk {before and before.group(1)} -> {after and after.group(1)}; image "
           f"{'unchanged' if sha_before == sha_after else 'CHANGED'}; sr {r['sr']}")
ends = [re.search(r"^@@ end at", log, re.M) is not None for log in (piix, empty, disk)]
case("every machine", "ran to their end", True, ends, f"{ends}")

print("port-I/O cases (set-up | expected | observed):")
for ok, setup, expected, observed in rows:
    print(f"{'ok  ' if ok else 'FAIL'} | {setup} | {expected} | {observed}")
failed = sum(1 for row in rows if not row[0])
print("all port-I/O cases passed" if failed == 0 else f"{failed} port-I/O case(s) failed")
sys.exit(1 if failed else 0)
