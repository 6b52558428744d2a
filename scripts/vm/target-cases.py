#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The cases of scripts/test-vm-target.sh: for each, the emulated drive (a scenario file the
# handler zerdix_tcmu_drive serves, or zerdix_usb_drive for the USB rig's cases u00, ...), the package (manifest and image, packed into zerdix), the
# flash parts that must hold the image afterwards, and what the run must end with.
#
#   target-cases.py PACK ZERDIX OUT    writes OUT/<case>/..., OUT/cases.txt (read by the VM's /init)
#                                      and OUT/cases.json (read by target-check.py)
import json
import os
import subprocess
import sys

pack, zerdix, out = sys.argv[1:4]

MAIN_ADDRESS = 0x30000
MAIN_SIZE = 0x1B0000
BOOT_SIZE = 0x8000
O1_FULL_MAIN_OFFSET = 0x30000
NARV_CHUNK = 16384
LEGACY_CHUNK = 16384

ZX = {"vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.00",
      "vendorFirmware": {"requireUnlock": True}}


def drive(**keys):
    d = dict(ZX)
    d.update(keys)
    return {"drives": [d]}


W1_DRIVE = drive(extendedIdentification={"chipId": "BF D6 00 01", "bankDivisor": 1},
                 flash={"size": 0x40000})
W1_BANKS_DRIVE = drive(extendedIdentification={"chipId": "BF D7 00 01", "bankDivisor": 1,
                                               "downloadFlags": 1, "mode": "0x81"},
                       flash={"size": 0x40000})
F2_DRIVE = drive(chipId="00000000")
PLAIN_DRIVE = drive(chipId="BF D6 00 01")
PLATFORM_DRIVE = drive(chipId="BF D6 00 01", flash={"size": 0x200000},
                       download={"platformCode": "ZPFC", "r1Code": "ZRM1"})
LEGACY_DRIVE = drive(product="ZX-LEGACY-DRIVE", chipId="BF D6 00 01")


def with_faults(scenario, faults):
    s = json.loads(json.dumps(scenario))
    s["drives"][0]["faults"] = faults
    return s


# name, drive, image kind, image size, product of the package, narv, boot revision, parts
# (flash address, image offset, length; None: to the end), expected exit, revision after.
PACKAGES = {
    "w1": ("w1", 0x40000, "DVD-RW ZX-100", False, "1.00", [(0, 0, None)]),
    "w1-banks": ("w1", 0x40000, "DVD-RW ZX-100", False, "0.50", [(0, 0, None)]),
    "f2": ("two-bank", 0, "DVD-RW ZX-100", False, "1.00", [(0, 0, None)]),
    "narv": ("narv", 36 + 3 * NARV_CHUNK + 4, "DVD-RW ZX-100", True, "1.00",
             [(0, 36, 3 * NARV_CHUNK)]),
    "o1": ("o1-full", 0, "DVD-RW ZX-100", False, "0.50",
           [(0, 0, BOOT_SIZE), (MAIN_ADDRESS, O1_FULL_MAIN_OFFSET, MAIN_SIZE)]),
    "r1": ("r1-main", 0, "DVD-RW ZX-100", False, "1.00", [(MAIN_ADDRESS, 0, MAIN_SIZE)]),
    "legacy": ("legacy", 3 * LEGACY_CHUNK + 100, "ZX-LEGACY-DRIVE", False, "1.00", [(0, 0, None)]),
}

# case, package, drive scenario, expected exit, expected revision after, check the flash, what
# else the VM does ("hold": another program holds the drive open exclusively), and why the case
# cannot end in an update through the kernel's target: the target core keeps only the CDB bytes
# SCSI gives the opcode's group (10 for 0x20-0x5F and the vendor groups 0xC0-0xFF), so bytes
# 10-11 of these 12-byte commands never reach the drive. Such a case must end in a failure.
CASES = [
    ("W1 plain", "w1", W1_DRIVE, 0, "2.00", True, ""),
    ("W1 bank-wise enciphered", "w1-banks", W1_BANKS_DRIVE, 0, "2.00", True, "", "WRITE BUFFER carries the bank in byte 10"),
    ("F2", "f2", F2_DRIVE, 0, "2.00", True, "", "F2 carries its finish flag in byte 11"),
    ("NARV", "narv", PLAIN_DRIVE, 0, "2.00", True, "", "the chunk write (0xFA) carries its count in byte 11"),
    ("O1", "o1", PLATFORM_DRIVE, 0, "2.00", True, ""),
    ("R1", "r1", PLATFORM_DRIVE, 0, "2.00", True, "", "the platform write (0xCB) carries its sum in bytes 10-11"),
    ("legacy", "legacy", LEGACY_DRIVE, 0, "2.00", True, "", "the query (0xF0) carries its closing byte in byte 11"),
    ("fault: short reply (verify read)", "w1",
     with_faults(W1_DRIVE, [{"opcode": "0x3C", "occurrence": 3, "repeat": "always",
                             "shortReply": 64}]), "fail", "1.00", False, ""),
    # Every programming of the flash stores one byte wrong and reports GOOD (a single wrong data
    # write is found by the download's own read-back and sent again: that run rightly succeeds).
    ("fault: wrong bytes stored", "w1",
     dict(W1_DRIVE, drives=[dict(W1_DRIVE["drives"][0], download={"storesWrongBytes": True})]),
     "fail", None, False, ""),
    # The 66th WRITE BUFFER of the W1 run is its commit (one profile segment, 64 data chunks).
    ("fault: power loss mid-commit", "w1",
     with_faults(W1_DRIVE, [{"opcode": "0x3B", "subcode": 5, "occurrence": 66,
                             "powerLoss": True}]),
     "fail", None, False, ""),
    ("fault: command times out", "w1",
     with_faults(W1_DRIVE, [{"opcode": "0x3B", "occurrence": 3, "repeat": "always",
                             "timeout": True}]),
     "fail", "1.00", False, ""),
    ("same revision (refused)", "w1", drive(extendedIdentification={"chipId": "BF D6 00 01",
                                                                    "bankDivisor": 1},
                                            flash={"size": 0x40000}, revision="2.00"),
     "refused", "2.00", False, ""),
    ("another model and maker", "w1", drive(vendor="QR", product="BD-RE QR-900", revision="1.00"),
     3, "1.00", False, ""),
    ("drive held open by another program", "w1", W1_DRIVE, "inuse", "1.00", False, "hold"),
]


# The USB rig (zerdix_usb_drive behind usb-storage): the whole 12-byte command block reaches the
# drive, so the protocols the target cannot finish must end in a verified update here; W1 plain
# is the control.
USB_CASES = [
    ("W1 plain", "w1", W1_DRIVE),
    ("W1 bank-wise enciphered", "w1-banks", W1_BANKS_DRIVE),
    ("F2", "f2", F2_DRIVE),
    ("NARV", "narv", PLAIN_DRIVE),
    ("R1", "r1", PLATFORM_DRIVE),
    ("legacy", "legacy", LEGACY_DRIVE),
]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


os.makedirs(out, exist_ok=True)
for name, (kind, size, product, narv, boot, parts) in PACKAGES.items():
    folder = os.path.join(out, "pkg-" + name)
    os.makedirs(folder, exist_ok=True)
    image = os.path.join(folder, "image.bin")
    args = [pack, "make-image", kind, "--vendor", "ZX", "--product", product, "--revision", "2.00",
            "--running-revision", "1.00", "-o", image]
    if size:
        args += ["--size", str(size)]
    run(*args)
    data = open(image, "rb").read()
    entry = {"file": "image.bin", "newRevision": "2.00", "newBootRevision": boot,
             "slots": [{"lowestRevision": "1.00", "highestRevision": "2.00", "vendor": "ZX",
                        "product": product, "attachment": ""}]}
    if narv:
        entry["marker10"] = " "
    manifest = {"title": "Flash Program for ZX " + product, "version": "v2.00",
                "displayName": "ZX " + product, "edition": 0, "seed": 2026,
                "options": {"noticeLevel": 0, "refuseSameVersion": True, "verifyAfterFlash": True,
                            "recheckRevision": True},
                "images": [entry]}
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    run(pack, "build", os.path.join(folder, "manifest.json"), "--program", zerdix, "-o",
        os.path.join(folder, "zerdix"))
    os.remove(os.path.join(folder, "manifest.json"))
    for i, (address, offset, length) in enumerate(parts):
        part = data[offset:] if length is None else data[offset:offset + length]
        with open(os.path.join(folder, "part%d.bin" % i), "wb") as f:
            f.write(part)
    os.remove(image)

lines = []
described = []
for i, case in enumerate(CASES):
    name, package, scenario, exit_code, revision, flash, extra = case[:7]
    limited = case[7] if len(case) > 7 else ""
    tag = "c%02d" % i
    with open(os.path.join(out, tag + ".json"), "w") as f:
        json.dump(scenario, f)
    parts = PACKAGES[package][5] if flash else []
    expects = " ".join("--expect 0x%X=/zerdix/pkg-%s/part%d.bin" % (p[0], package, j)
                       for j, p in enumerate(parts))
    lines.append("%s|%s|%s|%s" % (tag, package, extra or "-", expects))
    described.append({"tag": tag, "name": name, "exit": exit_code, "revision": revision,
                      "flash": flash, "parts": len(parts), "limited": limited,
                      "faultRules": bool(scenario["drives"][0].get("faults"))})
for i, (name, package, scenario) in enumerate(USB_CASES):
    tag = "u%02d" % i
    with open(os.path.join(out, tag + ".json"), "w") as f:
        json.dump(scenario, f)
    parts = PACKAGES[package][5]
    expects = " ".join("--expect 0x%X=/zerdix/pkg-%s/part%d.bin" % (p[0], package, j)
                       for j, p in enumerate(parts))
    lines.append("%s|%s|-|%s" % (tag, package, expects))
    described.append({"tag": tag, "name": "USB: " + name, "exit": 0, "revision": "2.00",
                      "flash": True, "parts": len(parts), "limited": "", "faultRules": False})
with open(os.path.join(out, "cases.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
with open(os.path.join(out, "cases.json"), "w") as f:
    json.dump(described, f, indent=1)
