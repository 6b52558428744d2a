#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Generates data/ProfileStoreData.cpp, the drive flash profile store in its stored layout.

The store holds one program per profile group, back to back; the 239-row directory of 6 bytes
(manufacturer, device, 0, platform code, size big-endian) follows it, and the group table (one
32-bit little-endian group number per row) follows from the next 4-byte boundary.

The programs made here are stand-ins: a label naming the chips the group serves, placed at byte 16,
and deterministic filler. They are not code for any drive's processor; a real build substitutes the
drive maker's store for the generated file (docs/PROFILES.md).

Usage: generate_profile_store.py [--check] [OUTPUT]
  OUTPUT defaults to ProfileStoreData.cpp beside this script. With --check the file is regenerated
  in memory and compared with OUTPUT; the exit status is 1 when they differ.
"""

import sys
from pathlib import Path

# One entry per profile group, in directory order: platform code, program size in bytes, the chips
# the program names, and the (manufacturer, device) pairs of the directory rows that share it.
# Fixed points: group 0 is row 0 (DA C8, 314 bytes) and group 1 row 1 (BF B4, 452 bytes), the two
# rows framed with a four-byte header; group 2 holds rows 2-3 (1,280 bytes); group 3 is row 4; group 4
# starts at row 5 with a 1,926-byte program; group 16 holds rows 21-25, five serial chips on platform
# 0x09 (2,050 bytes). The programs total 187,652 bytes.
GROUPS = [
    (0x00,   314, 'W29C512A', [(0xDA, 0xC8)]),
    (0x00,   452, 'SST39SF512', [(0xBF, 0xB4)]),
    (0x01,  1280, 'SST39VF020/SST39SF020', [(0xBF, 0xD6), (0xBF, 0xB6)]),
    (0x01,  1473, 'W29C040', [(0xDA, 0x46)]),
    (0x01,  1926, 'SST39VF040/SST39SF040', [(0xBF, 0xD7), (0xBF, 0xB7), (0xBF, 0x87)]),
    (0x01,  2024, 'AMIC A29002', [(0x37, 0x8C), (0x37, 0x0D)]),
    (0x01,  1645, 'W39L020', [(0xDA, 0xB5)]),
    (0x01,  2521, 'MX29LV040B', [(0xC2, 0x4F)]),
    (0x01,  1993, 'PM39LV040', [(0x9D, 0x3E)]),
    (0x01,  2118, 'SST39VF080/SST39LF080', [(0xBF, 0xD8)]),
    (0x02,  3096, 'PMC25LV010', [(0x9D, 0x7C)]),
    (0x02,  2624, 'SST25LF010', [(0xBF, 0x49)]),
    (0x02,  2118, 'SST25LF040', [(0xBF, 0x44)]),
    (0x02,  2749, 'PMC25LV040', [(0x9D, 0x7E)]),
    (0x02,  3404, 'MX25L4005', [(0xC2, 0x12), (0xC2, 0x20)]),
    (0x02,  3407, 'MX25L1005', [(0xC2, 0x10)]),
    (0x09,  2050, 'SST25LF040/SST25VF040/PMC25LV040/EN25F40/SST25LF080', [(0xBF, 0x44), (0xBF, 0x8D), (0x9D, 0x7E), (0x1C, 0x12), (0xBF, 0x80)]),
    (0x09,  2126, 'SST25VF080', [(0xBF, 0x8E), (0xBF, 0x40)]),
    (0x09,  3115, 'MX25L8005', [(0xC2, 0x13)]),
    (0x09,  2971, 'W25X80', [(0xEF, 0x13)]),
    (0x03,  1696, 'AMIC A29002/SST39VF080/SST39LF080/MX29LV081', [(0x37, 0x8C), (0x37, 0x0D), (0xBF, 0xD8), (0xC2, 0x38)]),
    (0x03,  1228, 'MX29LV040B/SST39SF020', [(0xC2, 0x4F), (0xBF, 0xB6)]),
    (0x03,  1502, 'W29C040/AMIC A29L004/W39L040P', [(0xDA, 0x46), (0x37, 0x34), (0x37, 0xB5), (0xDA, 0xB6)]),
    (0x05,  2970, 'AMIC A290021', [(0x37, 0x8C), (0x37, 0x0D)]),
    (0x05,  3126, 'MX29LV008B/AMIC A29L004/W39L040P/SST39VF020/SST39SF020', [(0xC2, 0x37), (0xC2, 0x3E), (0x37, 0x34), (0x37, 0xB5), (0xDA, 0xB6), (0xBF, 0xD6), (0xBF, 0xB6)]),
    (0x05,  3059, 'MX29LV040B', [(0xC2, 0x4F)]),
    (0x07,  3175, 'SST39VF040/SST39SF040/MX29LV040B/MX29LV008B', [(0xBF, 0xD7), (0xBF, 0xB7), (0xBF, 0x87), (0xC2, 0x4F), (0xC2, 0x37), (0xC2, 0x3E)]),
    (0x07,  2133, 'SST39SF020/W39L020/PM39LV040', [(0xBF, 0xB6), (0xDA, 0xB5), (0x9D, 0x3E)]),
    (0x07,  2108, 'W39L040P/MX29LV081/SST39VF080/SST39LF080', [(0xDA, 0xB6), (0xC2, 0x38), (0xBF, 0xD8)]),
    (0x07,  1726, 'AMIC A29L004/AMIC A29002', [(0x37, 0x34), (0x37, 0xB5), (0x37, 0x8C), (0x37, 0x0D)]),
    (0x0C,  2911, 'W29C040/AM29LV008B(B)', [(0xDA, 0x46), (0x01, 0x37), (0x01, 0x3E)]),
    (0x0C,  1655, 'MX29LV040B/PM39LV040/AMIC A29L004', [(0xC2, 0x4F), (0x9D, 0x3E), (0x37, 0x34), (0x37, 0xB5)]),
    (0x10,  2639, 'W39L020/AM29LV008B(B)/AMIC A29002', [(0xDA, 0xB5), (0x01, 0x37), (0x01, 0x3E), (0x37, 0x8C), (0x37, 0x0D)]),
    (0x10,  1872, 'SST39SF020/W39L040P', [(0xBF, 0xB6), (0xDA, 0xB6)]),
    (0x10,  1252, 'MX29LV008B/PM39LV040/MX29LV040B/W29C040', [(0xC2, 0x37), (0xC2, 0x3E), (0x9D, 0x3E), (0xC2, 0x4F), (0xDA, 0x46)]),
    (0x12,  2770, 'SST39VF080/SST39LF080/MX29LV081/W39L040P', [(0xBF, 0xD8), (0xC2, 0x38), (0xDA, 0xB6)]),
    (0x12,  1795, 'AMIC A29002/W29C040/SST39VF040/SST39SF040', [(0x37, 0x8C), (0x37, 0x0D), (0xDA, 0x46), (0xBF, 0xD7), (0xBF, 0xB7), (0xBF, 0x87)]),
    (0x15,  3259, 'M25PX16/S25FL016A/SST25VF016B/GD25Q80B', [(0x20, 0x14), (0x01, 0x14), (0xBF, 0x41), (0xC8, 0x13)]),
    (0x15,  2144, 'MX25L4005/SST25LF010/EN25P16', [(0xC2, 0x12), (0xC2, 0x20), (0xBF, 0x49), (0x1C, 0x14)]),
    (0x15,  1373, 'NX25P16/NX25B40/PMC25LV010', [(0xEF, 0x14), (0xEF, 0x32), (0xEF, 0x42), (0x9D, 0x7C)]),
    (0x18,  3080, 'PMC25LV010/SST25VF080', [(0x9D, 0x7C), (0xBF, 0x8E), (0xBF, 0x40)]),
    (0x18,  2574, 'MX25L8035/EN25Q80/MX25L1005/SST25LF040', [(0xC2, 0x13), (0x1C, 0x13), (0xC2, 0x10), (0xBF, 0x44)]),
    (0x18,  1860, 'F25L08PA/EN25P16/W25X80/MX25L4005', [(0x8C, 0x13), (0x1C, 0x14), (0xEF, 0x13), (0xC2, 0x12), (0xC2, 0x20)]),
    (0x18,  1441, 'PMC25LV040/SST25LF010/W25X16', [(0x9D, 0x7E), (0xBF, 0x49), (0xEF, 0x14)]),
    (0x1A,  2278, 'SST25LF080/SST25VF016B/MX25L8006', [(0xBF, 0x80), (0xBF, 0x41), (0xC2, 0x13)]),
    (0x1A,  1631, 'W25Q80', [(0xEF, 0x13)]),
    (0x1E,  2909, 'W25Q80/EN25Q80/EN25P16', [(0xEF, 0x13), (0x1C, 0x13), (0x1C, 0x14)]),
    (0x1E,  1853, 'MX25L4005/SST25VF016B', [(0xC2, 0x12), (0xC2, 0x20), (0xBF, 0x41)]),
    (0x21,  1917, 'PMC25LV040/SST25VF080', [(0x9D, 0x7E), (0xBF, 0x8E), (0xBF, 0x40)]),
    (0x21,  2689, 'NX25P16/SST25LF080', [(0xEF, 0x14), (0xBF, 0x80)]),
    (0x24,  2961, 'SST25LF040/F25L08PA/SST25LF080', [(0xBF, 0x44), (0x8C, 0x13), (0xBF, 0x80)]),
    (0x24,  1891, 'W25P16/MX25L8005', [(0xEF, 0x14), (0xC2, 0x13)]),
    (0x24,  2221, 'W25Q80/EN25Q80/SST25VF016B', [(0xEF, 0x13), (0x1C, 0x13), (0xBF, 0x41)]),
    (0x28,  2221, 'PMC25LV040/MX25L1005/W25X80', [(0x9D, 0x7E), (0xC2, 0x10), (0xEF, 0x13)]),
    (0x28,  2686, 'SST25VF040/M25PX16/GD25Q80B', [(0xBF, 0x8D), (0x20, 0x14), (0xC8, 0x13)]),
    (0x28,  1929, 'NX25B40/SST25LF080/MX25L8006', [(0xEF, 0x32), (0xEF, 0x42), (0xBF, 0x80), (0xC2, 0x13)]),
    (0x2B,  2339, 'MX25L1005', [(0xC2, 0x10)]),
    (0x2B,  1807, 'W25X80', [(0xEF, 0x13)]),
    (0x2B,  3151, 'EN25P16/EN25Q80/W25P16', [(0x1C, 0x14), (0x1C, 0x13), (0xEF, 0x14)]),
    (0x2B,  3053, 'MX25L8006/M25PX16', [(0xC2, 0x13), (0x20, 0x14)]),
    (0x30,  1623, 'EN25Q80/S25FL016A/SST25VF040/SST25LF010', [(0x1C, 0x13), (0x01, 0x14), (0xBF, 0x8D), (0xBF, 0x49)]),
    (0x30,  1853, 'SST25VF016B/NX25P16', [(0xBF, 0x41), (0xEF, 0x14)]),
    (0x30,  1439, 'PMC25LV010/M25PX16/F25L016A/F25L08PA', [(0x9D, 0x7C), (0x20, 0x14), (0x8C, 0x14), (0x8C, 0x13)]),
    (0x33,  2307, 'MX25L8035/MX25L1605/W25X80', [(0xC2, 0x13), (0xC2, 0x14), (0xEF, 0x13)]),
    (0x33,  2496, 'SST25VF080/F25L08PA', [(0xBF, 0x8E), (0xBF, 0x40), (0x8C, 0x13)]),
    (0x36,  2030, 'F25L016A/SST25VF016B/M25P16/MX25L1605', [(0x8C, 0x14), (0xBF, 0x41), (0x20, 0x14), (0xC2, 0x14)]),
    (0x36,  1942, 'W25P16/SST25LF080/SST25VF080', [(0xEF, 0x14), (0xBF, 0x80), (0xBF, 0x8E), (0xBF, 0x40)]),
    (0x36,  1287, 'SST25LF010', [(0xBF, 0x49)]),
    (0x3A,  2622, 'MX25L8005/SST25LF040/GD25Q80B/W25X80', [(0xC2, 0x13), (0xBF, 0x44), (0xC8, 0x13), (0xEF, 0x13)]),
    (0x3A,  2774, 'F25L016A/S25FL016A/EN25Q80/EN25P16', [(0x8C, 0x14), (0x01, 0x14), (0x1C, 0x13), (0x1C, 0x14)]),
    (0x3A,  1768, 'M25PX16/NX25B40', [(0x20, 0x14), (0xEF, 0x32), (0xEF, 0x42)]),
    (0x3D,  1923, 'SST25VF040/M25P16/F25L08PA', [(0xBF, 0x8D), (0x20, 0x14), (0x8C, 0x13)]),
    (0x3D,  1726, 'MX25L4005/S25FL016A/PMC25LV010', [(0xC2, 0x12), (0xC2, 0x20), (0x01, 0x14), (0x9D, 0x7C)]),
    (0x40,  1733, 'NX25P16/SST25VF016B', [(0xEF, 0x14), (0xBF, 0x41)]),
    (0x40,  2416, 'SST25LF080/MX25L8006/M25P16', [(0xBF, 0x80), (0xC2, 0x13), (0x20, 0x14)]),
    (0x40,  2718, 'W25X80/MX25L4005/GD25Q80B', [(0xEF, 0x13), (0xC2, 0x12), (0xC2, 0x20), (0xC8, 0x13)]),
    (0x40,  2277, 'SST25LF010', [(0xBF, 0x49)]),
    (0x43,  1942, 'PMC25LV040/NX25B40/F25L08PA', [(0x9D, 0x7E), (0xEF, 0x32), (0xEF, 0x42), (0x8C, 0x13)]),
    (0x43,  3389, 'MX25L8005/EN25F40/W25P16', [(0xC2, 0x13), (0x1C, 0x12), (0xEF, 0x14)]),
    (0x46,  2270, 'MX25L8006/EN25F40/S25FL016A/PMC25LV040', [(0xC2, 0x13), (0x1C, 0x12), (0x01, 0x14), (0x9D, 0x7E)]),
    (0x46,  1369, 'SST25LF040/EN25P16/F25L016A', [(0xBF, 0x44), (0x1C, 0x14), (0x8C, 0x14)]),
    (0x46,  2835, 'SST25LF010/GD25Q80B', [(0xBF, 0x49), (0xC8, 0x13)]),
    (0x8A,  1506, 'SST25LF010/MX25L1005/F25L08PA', [(0xBF, 0x49), (0xC2, 0x10), (0x8C, 0x13)]),
    (0x8A,  3281, 'MX25L1605/EN25P16', [(0xC2, 0x14), (0x1C, 0x14)]),
    (0x8A,  1836, 'W25X80/SST25VF080/EN25F40', [(0xEF, 0x13), (0xBF, 0x8E), (0xBF, 0x40), (0x1C, 0x12)]),
]

PROGRAMS_SIZE = 187652
DIRECTORY_ROWS = 239
LABEL_OFFSET = 16


def program_bytes(index, text, size):
    """A stand-in program: xorshift32 filler seeded by the group, with the label at LABEL_OFFSET."""
    state = (0x5EED5EED ^ (index * 0x9E3779B1)) & 0xFFFFFFFF or 1
    out = bytearray()
    while len(out) < size:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out += state.to_bytes(4, "little")
    del out[size:]
    label = f"Stand-in profile P{index:02d} for {text}".encode("ascii") + b"\0"
    assert LABEL_OFFSET + len(label) <= size, text
    out[LABEL_OFFSET:LABEL_OFFSET + len(label)] = label
    return bytes(out)


def build():
    """Returns the C++ source text."""
    programs = []
    rows = []  # (manufacturer, device, platform, size, group, first row of group)
    for group, (platform, size, text, chips) in enumerate(GROUPS):
        assert 0 < size <= 0xFFFF
        first_row = len(rows)
        programs.append((group, first_row, first_row + len(chips) - 1, size, text,
                         program_bytes(group, text, size)))
        for manufacturer, device in chips:
            rows.append((manufacturer, device, platform, size, group))
    assert len(GROUPS) == 85
    assert len(rows) == DIRECTORY_ROWS
    assert sum(size for _, size, _, _ in GROUPS) == PROGRAMS_SIZE
    keys = [(m, d, p) for m, d, p, _, _ in rows]
    assert len(set(keys)) == len(keys), "directory keys must be unique"

    out = []
    emit = out.append
    emit("// SPDX-License-Identifier: MIT")
    emit("// Generated by data/generate_profile_store.py; do not edit by hand.")
    emit("//")
    emit("// The drive flash profiles in their stored layout: the programs back to back, the 239-row")
    emit("// directory right after them and the group table from the next 4-byte boundary. These")
    emit("// programs are stand-ins (a label naming the chips, then deterministic filler), not code for")
    emit("// any drive's processor: a real build substitutes the drive maker's store for this file.")
    emit("// See docs/PROFILES.md.")
    emit("// clang-format off")
    emit('#include "data/ProfileStoreData.h"')
    emit("")
    emit("namespace zerdix::data {")
    emit("namespace {")
    emit("")
    emit("constexpr std::uint8_t kImage[] = {")
    for group, first, last, size, text, data in programs:
        emit(f"    // Program {group} (directory rows {first}-{last}), {size} bytes: {text}")
        for i in range(0, len(data), 24):
            emit("    " + "".join(f"{b}," for b in data[i:i + 24]))
    emit("    // Directory: manufacturer, device, 0, platform code, size (big-endian)")
    for row, (manufacturer, device, platform, size, group) in enumerate(rows):
        emit(f"    0x{manufacturer:02X}, 0x{device:02X}, 0x00, 0x{platform:02X}, "
             f"0x{size >> 8:02X}, 0x{size & 0xFF:02X},  // row {row}, group {group}")
    padding = -(PROGRAMS_SIZE + 6 * DIRECTORY_ROWS) % 4
    if padding:
        emit("    // Up to the next 4-byte boundary")
        emit("    " + " ".join("0x00," for _ in range(padding)))
    emit("    // Group table: one 32-bit little-endian group number per directory row")
    for row, (_, _, _, _, group) in enumerate(rows):
        word = group.to_bytes(4, "little")
        emit("    " + " ".join(f"0x{b:02X}," for b in word) + f"  // row {row}")
    emit("};")
    emit("")
    emit("}  // namespace")
    emit("")
    emit("std::span<const std::uint8_t> ProfileStoreImage() { return kImage; }")
    emit("")
    emit(f"std::size_t ProfileProgramsSizeBytes() {{ return {PROGRAMS_SIZE}; }}")
    emit("")
    emit("}  // namespace zerdix::data")
    return "\n".join(out) + "\n"


def main(argv):
    check = "--check" in argv
    paths = [a for a in argv if a != "--check"]
    output = Path(paths[0]) if paths else Path(__file__).with_name("ProfileStoreData.cpp")
    text = build()
    if check:
        current = output.read_text(encoding="ascii") if output.exists() else ""
        if current != text:
            print(f"{output} differs from what the generator makes; run {Path(__file__).name}",
                  file=sys.stderr)
            return 1
        return 0
    output.write_text(text, encoding="ascii", newline="\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
