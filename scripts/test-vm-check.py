#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Checks the console log of scripts/test-vm.sh: what the probe and zerdix printed inside the
# virtual machine against what its drives are known to answer. Prints one line per check.
import re
import sys

log = open(sys.argv[1], encoding="utf-8", errors="replace").read()
failures = []


def check(name, ok, detail=""):
    print(("ok    " if ok else "FAIL  ") + name + ("" if ok else "  <- " + detail))
    if not ok:
        failures.append(name)


# --- What the probe printed -------------------------------------------------------------------
drives = {}
for m in re.finditer(r"^DRIVE root=(\S+) address=(\S+) found=(\d) bus=(\S+) busType=(\d+) sg=(\S+) max=(\d+)",
                     log, re.M):
    drives[m.group(1)] = dict(address=m.group(2), found=m.group(3) == "1", bus=m.group(4),
                              busType=int(m.group(5)), sg=m.group(6), max=int(m.group(7)))

results = {}
for m in re.finditer(r"^CMD label=(\S+) .*\n(?:RAW (.*)\n)?(?:RESULT (.*)|OPEN (.*))$", log, re.M):
    fields = {}
    for part in (m.group(3) or "", m.group(4) or ""):
        for key, value in re.findall(r"(\w+)=(\S*)", part):
            fields.setdefault(key, value)
    if m.group(2):
        raw = dict(re.findall(r"(\w+)=(\S*)", m.group(2)))
        fields["raw"] = raw
    results[m.group(1)] = fields


def result(label):
    return results.get(label, {})


def data(label):
    return bytes.fromhex(result(label).get("data", ""))


def good(label, nbytes=None):
    r = result(label)
    ok = r.get("delivered") == "1" and r.get("status") == "00"
    if nbytes is not None:
        ok = ok and r.get("bytes") == str(nbytes)
    return ok


def check_condition(label, sense):
    r = result(label)
    return r.get("delivered") == "1" and r.get("status") == "02" and r.get("sense") == sense


def inquiry(label):
    d = data(label)
    if len(d) < 36:
        return None
    return (d[0] & 0x1F, d[8:16].decode("ascii", "replace").rstrip(" \0"),
            d[16:32].decode("ascii", "replace").rstrip(" \0"),
            d[32:36].decode("ascii", "replace").rstrip(" \0"))


# Discovery: addresses as host:channel:target:lun, bus types, the queue's transfer limit.
ide = drives.get("/dev/sr0", {})
ahci = drives.get("/dev/sr1", {})
dbg = drives.get("/dev/sr2", {})
check("discovery: IDE drive /dev/sr0 at 1:0:0:0 (secondary channel, master), bus ATA, storage bus type 2",
      ide.get("address") == "1:0:0:0" and ide.get("found") and ide.get("bus") == "ATA"
      and ide.get("busType") == 2, str(ide))
check("discovery: AHCI drive /dev/sr1 at 2:0:0:0 (first AHCI port), bus SATA, storage bus type 11",
      ahci.get("address") == "2:0:0:0" and ahci.get("found") and ahci.get("bus") == "SATA"
      and ahci.get("busType") == 11, str(ahci))
check("discovery: scsi_debug drive /dev/sr2 at N:0:0:0, bus SCSI, storage bus type 1",
      re.fullmatch(r"\d+:0:0:0", dbg.get("address", "")) is not None and dbg.get("bus") == "SCSI"
      and dbg.get("busType") == 1, str(dbg))
check("discovery: generic nodes and transfer limits from the queue",
      ide.get("sg") == "sg0" and ahci.get("sg") == "sg1" and ide.get("max", 0) >= 65536
      and ahci.get("max", 0) >= 65536, f"{ide} {ahci}")

# Identification as the virtual drives report it.
check("identification: IDE drive QEMU / QEMU DVD-ROM / 1.02, peripheral type 5",
      inquiry("ide-inquiry") == (5, "QEMU", "QEMU DVD-ROM", "1.02"), str(inquiry("ide-inquiry")))
check("identification: AHCI drive QEMU / QEMU DVD-ROM / 2.05, peripheral type 5",
      inquiry("ahci-inquiry") == (5, "QEMU", "QEMU DVD-ROM", "2.05"), str(inquiry("ahci-inquiry")))
check("identification: scsi_debug ZXDEBUG / ZX-SG-DEBUG / 0.42, peripheral type 5",
      inquiry("dbg-inquiry") == (5, "ZXDEBUG", "ZX-SG-DEBUG", "0.42"), str(inquiry("dbg-inquiry")))

# TEST UNIT READY and the no-medium sense.
check("TEST UNIT READY with a disc: GOOD", good("ahci-tur", 0), str(result("ahci-tur")))
check("TEST UNIT READY without a disc: CHECK CONDITION, sense 2/3A/00 through the kernel's sense",
      check_condition("ide-tur", "2/3A/00") and result("ide-tur")["raw"].get("driver") == "08",
      str(result("ide-tur")))

# Event status and configuration replies.
ev_disc, ev_empty = data("ahci-events"), data("ide-events")
check("GET EVENT STATUS (media class): disc present on the AHCI drive, nothing on the empty one",
      good("ahci-events", 8) and ev_disc[2] == 0x04 and ev_disc[5] == 0x02
      and good("ide-events", 8) and ev_empty[2] == 0x04 and ev_empty[5] == 0x00,
      f"{ev_disc.hex()} {ev_empty.hex()}")
cfg_disc, cfg_empty = data("ahci-config"), data("ide-config")
check("GET CONFIGURATION: current profile 0008 (CD-ROM) with the disc, 0000 without",
      good("ahci-config", 8) and cfg_disc[6:8] == b"\x00\x08"
      and good("ide-config", 8) and cfg_empty[6:8] == b"\x00\x00",
      f"{cfg_disc.hex()} {cfg_empty.hex()}")
caps = data("ide-caps")
check("MODE SENSE(10) page 2A: 28 bytes, page code 2A after an 8-byte header",
      good("ide-caps", 28) and caps[8] & 0x3F == 0x2A and caps[0:2] == b"\x00\x1c", caps.hex())

# Tray.
check("tray: eject GOOD, then event status says tray open and TEST UNIT READY no medium",
      good("tray-open") and data("tray-open-events")[5:6] == b"\x01"
      and check_condition("tray-open-tur", "2/3A/00"),
      f"{result('tray-open')} {data('tray-open-events').hex()} {result('tray-open-tur')}")
check("tray: load GOOD, then event status says medium present again",
      good("tray-close") and data("tray-closed-events")[5:6] == b"\x02",
      f"{result('tray-close')} {data('tray-closed-events').hex()}")
check("tray: locked (PREVENT) eject refused with 2/53/00 while the drive stays open, unlock GOOD",
      good("tray-lock") and check_condition("tray-open-locked", "2/53/00") and good("tray-unlock"),
      f"{result('tray-lock')} {result('tray-open-locked')} {result('tray-unlock')}")

# Refused commands: the drive's sense reaches the caller, once.
check("refused READ BUFFER (IDE): delivered, CHECK CONDITION 5/20/00",
      check_condition("ide-refused", "5/20/00"), str(result("ide-refused")))
check("refused vendor opcode D8 (AHCI): delivered, CHECK CONDITION 5/20/00",
      check_condition("ahci-refused", "5/20/00"), str(result("ahci-refused")))
raw = result("dbg-refused-descriptor").get("raw", {})
check("refused vendor opcode (scsi_debug, descriptor-format sense 72h): decoded as 5/20/00",
      check_condition("dbg-refused-descriptor", "5/20/00") and raw.get("sense", "").startswith("72"),
      str(result("dbg-refused-descriptor")))

# Data out.
check("data out: WRITE BUFFER mode 5 with 32 KiB to scsi_debug is GOOD, 32768 bytes moved",
      good("dbg-download", 32768), str(result("dbg-download")))

# Time-out.
to = result("dbg-timeout")
check("time-out: an unanswered command ends as not delivered, timed out, error 121 (host 03)",
      to.get("delivered") == "0" and to.get("timedOut") == "1" and to.get("error") == "121"
      and to.get("raw", {}).get("host") == "03", str(to))
check("time-out: waited about the 2 s asked (kernel rounding and error handling, under 15 s)",
      2000 <= int(to.get("raw", {}).get("ms", "0")) < 15000, str(to))
check("time-out: nothing retried, and the drive answers the next command",
      len(re.findall(r"^CMD label=dbg-timeout .*\nRAW", log, re.M)) == 1 and good("dbg-after-timeout"),
      str(result("dbg-after-timeout")))

# --- zerdix -----------------------------------------------------------------------------------
root_run = re.search(r"^@@ zerdix-root[^\n]*\n(.*?)^@@ exit=(\d+)", log, re.M | re.S)
root_out, root_exit = (root_run.group(1), root_run.group(2)) if root_run else ("", "")
check("zerdix as root: lists both real drives with their addresses and identification",
      re.search(r"1-0-0-0 (/dev/sr0 +)?QEMU +QEMU DVD-ROM +1\.02", root_out) is not None
      and re.search(r"2-0-0-0 (/dev/sr1 +)?QEMU +QEMU DVD-ROM +2\.05", root_out) is not None, root_out)
check("zerdix as root: its package fits neither revision, so no match and exit code 3",
      "No matched drive detected" in root_out and root_exit == "3", f"exit {root_exit}: {root_out}")
nobody = re.search(r"^@@ zerdix-nobody[^\n]*\n(.*?)^@@ exit=(\d+)", log, re.M | re.S)
nobody_out, nobody_exit = (nobody.group(1), nobody.group(2)) if nobody else ("", "")
check("zerdix without root: says root rights are needed, exit code 5",
      "root rights are needed" in nobody_out and nobody_exit == "5",
      f"exit {nobody_exit}: {nobody_out}")

check("the machine ran to its end", re.search(r"^@@ end", log, re.M) is not None)

total = len(failures)
print(f"{'all checks passed' if total == 0 else str(total) + ' check(s) failed'}")
sys.exit(1 if failures else 0)
