#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Checks the console log of scripts/test-vm-target.sh against its cases (target-cases.py) and
# prints the table: case x expected x observed, with each run's time. Also prints what the kernel
# did with the commands the probe sent (the commands it answers itself never reach the handler).
import json
import re
import sys

cases = json.load(open(sys.argv[1]))
log = open(sys.argv[2], encoding="utf-8", errors="replace").read()
# A command never answered ends through the backstore's time-out (5 s) or the program's own
# limits: a run that fails may take no longer than this. A whole O1 update (about 15,000
# commands) takes 115 s on an idle machine under TCG; a run that updates has twice that again.
CASE_LIMIT_S = 200
UPDATE_LIMIT_S = 400
failures = []


def section(tag):
    m = re.search(r"^@@ case %s .*?(?=^@@ case |^@@ bench|^@@ end|\Z)" % tag, log, re.M | re.S)
    return m.group(0) if m else ""


print("What the kernel did with single commands (label: kernel's answer | what reached the drive):")
kernel = re.search(r"@@ kernel at=.*?^@@ kernel-end", log, re.M | re.S)
kernel = kernel.group(0) if kernel else ""
for m in re.finditer(r"^CMD label=(\S+) (.*)\n(?:RAW (.*)\n)?(?:RESULT (.*)|OPEN (.*))$", kernel, re.M):
    print("  %-22s %s | %s" % (m.group(1), (m.group(3) or "").strip(), (m.group(4) or m.group(5) or "").strip()[:90]))
for line in re.findall(r"^TCMU-CMD .*$", kernel, re.M):
    print("  drive saw: " + line[9:])

usb = re.search(r"@@ usb-kernel at=.*?^@@ usb-kernel-end", log, re.M | re.S)
if usb:
    print()
    print("The same through usb-storage (what reached the drive, whole command blocks):")
    for line in re.findall(r"^(?:ATTACH )?USB-CMD .*$", usb.group(0), re.M):
        print("  " + line)

rows = []
for c in cases:
    text = section(c["tag"])
    m = re.search(r"^@@ case=%s exit=(\d+) start=([\d.]+) end=([\d.]+)" % c["tag"], text, re.M)
    end = re.search(r"^(?:TCMU|USB)-END revision=(\S*) answered=(\d+) unanswered=(\d+) faults=(\d+)(.*)$",
                    text, re.M)
    result_text = re.search(r"^@@ result-begin \S+\n(.*?)^@@ result-end", text, re.M | re.S)
    result = {}
    if result_text:
        try:
            result = json.loads(result_text.group(1))
        except ValueError:
            result = {}
    drives = result.get("drives", [])
    d = drives[0] if drives else {}
    exit_code = int(m.group(1)) if m else None
    seconds = float(m.group(3)) - float(m.group(2)) if m else None
    revision = end.group(1) if end else None
    flash = re.findall(r"flash@(0x[0-9A-F]+)=(\S+)", end.group(5)) if end else []
    faults = int(end.group(4)) if end else 0
    vendor = re.search(r" vendor=(\d+)", end.group(5)) if end else None
    vendor = int(vendor.group(1)) if vendor else None
    observed = "exit %s, %s%s, revision %s, %d cmds" % (
        exit_code, d.get("outcome", "no result file"),
        {True: " verified", False: " unverified"}.get(d.get("verified"), ""),
        revision, int(end.group(2)) if end else 0)
    if end and int(end.group(3)):
        observed += " (%s unanswered)" % end.group(3)
    if flash:
        observed += ", flash " + ("= image" if all(v == "ok" for _, v in flash)
                                  else " ".join(a + ":" + v for a, v in flash))
    if faults:
        observed += ", %d fault(s) hit" % faults
    if vendor == 0:
        observed += ", no vendor opcode"

    limit = UPDATE_LIMIT_S if c["exit"] == 0 and not c["limited"] else CASE_LIMIT_S
    ok = m is not None and end is not None and seconds is not None and seconds < limit
    want = c["exit"]
    if c["limited"]:
        # The update cannot reach its end through this target (the CDB bytes it needs are
        # dropped); what must hold is that the run says so: no success, no new revision.
        expected = "update; CDB bytes 10-11 dropped by the target: no success"
        ok = ok and exit_code not in (0, 104) and d.get("outcome") != "updated" \
            and revision != c["revision"] and result.get("exitCode") not in (0, 3010, None)
        observed += "  [not shown here: %s]" % c["limited"]
    elif want == 0:
        expected = "exit 0, updated verified, 2.00, flash = image"
        ok = ok and exit_code == 0 and d.get("outcome") == "updated" and d.get("verified") is True \
            and revision == c["revision"] and len(flash) == c["parts"] \
            and all(v == "ok" for _, v in flash) and result.get("exitCode") == 0
    elif want == "fail":
        expected = "no success (exit not 0/3010), within %d s" % CASE_LIMIT_S
        ok = ok and exit_code not in (0, 104) and d.get("outcome") != "updated" \
            and result.get("exitCode") not in (0, 3010, None)
        if c["faultRules"]:
            ok = ok and faults > 0
        if c["revision"]:
            ok = ok and revision == c["revision"]
    elif want == "inuse":
        expected = "exit 1, in use (named), revision stays"
        ok = ok and exit_code == 1 and d.get("outcome") == "in use" \
            and "in use by another program" in (d.get("reason") or "") \
            and revision == c["revision"] and result.get("exitCode") == 1
    elif want == "refused":
        expected = "refused, exit not 0, revision stays"
        ok = ok and exit_code not in (0, 104) and d.get("outcome") == "refused" \
            and revision == c["revision"]
    else:
        # Another model's drive: vendor opcodes mean something else on it, so it gets none.
        expected = "exit %d, revision stays, no vendor opcode" % want
        ok = ok and exit_code == want and revision == c["revision"] \
            and result.get("exitCode") == want and vendor == 0
    rows.append((c["name"], expected, observed, seconds, ok))
    if not ok:
        failures.append(c["name"])

print()
width = max(len(r[0]) for r in rows)
print("%-*s | %-48s | %-s | %s" % (width, "protocol or fault", "expected", "time", "observed"))
print("-" * (width + 120))
for name, expected, observed, seconds, ok in rows:
    print("%-*s | %-48s | %5s s | %s%s" % (width, name, expected,
                                           "%.1f" % seconds if seconds is not None else "?",
                                           observed, "" if ok else "   <-- FAIL"))
total = re.search(r"@@ kernel at=([\d.]+)", log), re.search(r"^@@ bench at=([\d.]+)", log, re.M)
if total[0] and total[1]:
    print("cases: %.1f s of the virtual machine's clock" % (float(total[1].group(1)) - float(total[0].group(1))))
limited = sum(1 for c in cases if c["limited"])
print("%d of %d cases as expected (%d of them protocols that cannot reach their end through the "
      "kernel's target, checked for an honest failure)" % (len(rows) - len(failures), len(rows),
                                                           limited))
sys.exit(1 if failures else 0)
