#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes the smallest ISO 9660 image the kernel mounts (an empty root folder), so that the
# virtual-machine test can mount a disc without an ISO tool: make-iso.py OUT.
import struct
import sys

SECTOR = 2048
SECTORS = 32


def both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


def both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def record(extent, name):
    body = (both32(extent) + both32(SECTOR) + bytes(7) + bytes([2, 0, 0]) + both16(1)
            + bytes([1]) + name)
    return bytes([33 + len(name), 0]) + body


image = bytearray(SECTOR * SECTORS)
pvd = bytearray(SECTOR)
pvd[0:7] = b"\x01CD001\x01"
pvd[8:40] = b"LINUX".ljust(32)
pvd[40:72] = b"ZERDIX_VM".ljust(32)
pvd[80:88] = both32(SECTORS)
pvd[120:124] = both16(1)
pvd[124:128] = both16(1)
pvd[128:132] = both16(SECTOR)
pvd[132:140] = both32(10)
pvd[140:144] = struct.pack("<I", 18)
pvd[148:152] = struct.pack(">I", 19)
pvd[156:190] = record(20, b"\x00")
pvd[881] = 1
image[16 * SECTOR:17 * SECTOR] = pvd
image[17 * SECTOR:17 * SECTOR + 7] = b"\xffCD001\x01"
image[18 * SECTOR:18 * SECTOR + 10] = bytes([1, 0]) + struct.pack("<I", 20) + struct.pack("<H", 1) + b"\x00\x00"
image[19 * SECTOR:19 * SECTOR + 10] = bytes([1, 0]) + struct.pack(">I", 20) + struct.pack(">H", 1) + b"\x00\x00"
root = record(20, b"\x00") + record(20, b"\x01")
image[20 * SECTOR:20 * SECTOR + len(root)] = root
open(sys.argv[1], "wb").write(image)
