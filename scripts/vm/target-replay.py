#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The recorded case of scripts/test-vm-target.sh: takes the recording the VM printed, replays it on
# the simulated PC with the same packed program (its drives answer as recorded) while recording
# again, and compares both recordings command by command (random filler the program marked in
# its data out aside).
#
#   target-replay.py VM_TXT TAG CASES_FOLDER WORK
import json
import os
import subprocess
import sys

vm_txt, tag, cases, work = sys.argv[1:5]
lines = open(vm_txt, encoding="utf-8", errors="replace").read().split("\n")
begin = lines.index("@@ record-begin " + tag)
end = lines.index("@@ record-end " + tag, begin)
first = os.path.join(work, "vm-recording.json")
with open(first, "w") as f:
    f.write("\n".join(lines[begin + 1:end]) + "\n")
recorded = json.load(open(first))

package = next(line.split("|")[1] for line in open(os.path.join(cases, "cases.txt"))
               if line.startswith(tag + "|"))
program = os.path.join(cases, "pkg-" + package, "zerdix")
second = os.path.join(work, "replay-recording.json")
env = dict(os.environ, ZERDIX_SIMULATION=first, ZERDIX_RECORD=second)
run = subprocess.run([program, "/S"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                     text=True, cwd=work)
replayed = json.load(open(second)) if os.path.exists(second) else {"drives": []}

failures = []
if run.returncode != 0:
    failures.append("the replay ended with %d: %s" % (run.returncode, run.stderr.strip()))


def without_filler(command):
    """The command with the data-out bytes its host marked as random filler blanked out."""
    mask = command.get("dataOutFiller")
    if not mask:
        return command
    data = command["dataOut"]
    kept = "".join("??" if mask[i:i + 2] != "00" else data[i:i + 2] for i in range(0, len(data), 2))
    return dict(command, dataOut=kept)


a = [(d["root"], [without_filler(c) for c in d["replay"]]) for d in recorded["drives"]]
b = [(d["root"], [without_filler(c) for c in d["replay"]]) for d in replayed["drives"]]
if [r for r, _ in a] != [r for r, _ in b]:
    failures.append("drives %s recorded, %s replayed" % ([r for r, _ in a], [r for r, _ in b]))
for (root, x), (_, y) in zip(a, b):
    if x != y:
        i = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
        failures.append("%s: %d commands recorded, %d replayed, first difference at %d" %
                        (root, len(x), len(y), i))
commands = sum(len(x) for _, x in a)
print("test-vm-target: %s recorded on the kernel's drive (%d commands on %s), replayed on the "
      "simulated PC: %s" % (tag, commands, ", ".join(r for r, _ in a),
                            "the same command sequence" if not failures else "DIFFERENT"))
for failure in failures:
    print("  " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
