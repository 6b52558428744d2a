#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bench of scripts/test-vm-target.sh: the same commands to the same drive in the same virtual
# machine, through sg3_utils and through the program's transport (zerdix_vm_probe bench). Prints,
# per kind, the median wall time of the rounds, commands per second, and the ratio
# sg3_utils time / program time (1.0 or more: the program is no slower): for whole processes (the
# program's start-up included: a probe process lists the drives in sysfs before it opens one), and
# for the download's commands alone (sg_write_buffer's time less its --dry-run, which does
# everything but send; the probe's own loop time).
#   target-bench.sh CONSOLE-LOG
set -euo pipefail
python3 - "$1" <<'PY'
import re, statistics, sys
log = open(sys.argv[1], encoding="utf-8", errors="replace").read()
runs = {}
for m in re.finditer(r"^@@ bench tool=(\S+) kind=(\S+) round=\d+ commands=(\d+) rc=(\d+) start=([\d.]+) end=([\d.]+)", log, re.M):
    tool, kind, n, rc, t0, t1 = m.groups()
    runs.setdefault((tool, kind), []).append((float(t1) - float(t0), int(n), int(rc)))
if not runs:
    print("bench: no measurements in the log"); sys.exit(1)
def median(key):
    r = runs.get(key)
    return (statistics.median(x[0] for x in r), r[0][1], all(x[2] == 0 for x in r)) if r else None
print("%-38s %10s %12s %6s" % ("bench (median of rounds)", "wall s", "commands/s", "ok"))
for key in sorted(runs):
    s, n, ok = median(key)
    print("%-38s %10.3f %12.0f %6s" % ("%s %s" % key, s, n / s if s else 0, "yes" if ok else "NO"))
# The program's own loop time (zerdix_vm_probe bench prints it), without its process start-up.
loops = {}
for m in re.finditer(r"^BENCH kind=(\S+) commands=(\d+) failed=(\d+) us=(\d+)", log, re.M):
    kind, n, failed, us = m.groups()
    if kind == "download" or int(n) > 1:
        loops.setdefault(kind, []).append(int(us) / 1e6)
for kind, times in sorted(loops.items()):
    print("%-38s %10.3f %12s %6s" % ("zerdix %s, loop only" % kind, statistics.median(times), "", ""))
bad = False
sg3, dry = median(("sg3", "download")), median(("sg3-dry-run", "download"))
if sg3 and dry and loops.get("download"):
    ours = statistics.median(loops["download"])
    print("ratio %-62s %.2f" % ("download, the commands alone (sg_write_buffer minus its dry run)",
                                (sg3[0] - dry[0]) / ours))
for label, sg3, ours in [("download (WRITE BUFFER 4 KiB x 256, one process each side)",
                          ("sg3", "download"), ("zerdix", "download")),
                         ("read-back (READ BUFFER 128 B x 50, a process per command)",
                          ("sg3", "readback-processes"), ("zerdix", "readback-processes")),
                         ("read-back, sg_raw against the program",
                          ("sg_raw", "readback-processes"), ("zerdix", "readback-processes")),
                         ("read-back, sg3_utils' processes against the program's one",
                          ("sg3", "readback-processes"), ("zerdix", "readback-one-process"))]:
    a, b = median(sg3), median(ours)
    if not a or not b:
        print("ratio %s: missing" % label); bad = True; continue
    print("ratio %-62s %.2f" % (label, a[0] / b[0]))
    bad = bad or not (a[2] and b[2])
sys.exit(1 if bad else 0)
PY
