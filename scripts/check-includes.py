#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the include arrows of the source tree against docs/ARCHITECTURE.md's rules.

1. Inside a folder no include runs back up: the files of one top-level folder (with its sub-folders),
   taken as units (X.h and X.cpp are one unit), include each other without a circle.
2. No OS header and no `_WIN32` above platform/, the Windows front-end (frontends/win32) aside.

Prints every fault and exits 1 when there is one. Usage: check-includes.py [source root]
"""
import pathlib
import re
import sys

FOLDERS = ["platform", "data", "services", "lowlevel", "sim", "device", "ui", "app", "frontends",
           "tools"]
OS_HEADERS = {"windows.h", "winioctl.h", "setupapi.h", "commctrl.h", "unistd.h", "fcntl.h",
              "sys/ioctl.h", "sys/io.h", "scsi/sg.h", "dlfcn.h", "termios.h", "sys/stat.h",
              "sys/types.h", "cfgmgr32.h", "devguid.h", "winsvc.h", "ntddscsi.h", "shlobj.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def units_of(root, folder):
    units = {}
    for path in sorted((root / folder).rglob("*")):
        if path.suffix in (".h", ".cpp") and path.is_file():
            rel = path.relative_to(root).with_suffix("").as_posix()
            units.setdefault(rel, []).append(path)
    return units


def circles(graph):
    """The strongly connected components with more than one unit (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in graph.get(node, ()):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for folder in FOLDERS:
        if not (root / folder).is_dir():
            continue
        units = units_of(root, folder)
        graph = {}
        for unit, paths in units.items():
            for path in paths:
                text = path.read_text(encoding="utf-8", errors="replace")
                for kind, name in INCLUDE.findall(text):
                    target = str(pathlib.PurePosixPath(name).with_suffix(""))
                    if kind == '"' and target in units and target != unit:
                        graph.setdefault(unit, set()).add(target)
                    above_platform = folder != "platform" and not path.relative_to(
                        root).as_posix().startswith("frontends/win32/")
                    if above_platform and kind == "<" and name.lower() in OS_HEADERS:
                        faults.append(f"{path.relative_to(root)}: OS header <{name}> above platform/")
                if folder != "platform" and not path.relative_to(root).as_posix().startswith(
                        "frontends/win32/") and "_WIN32" in text:
                    faults.append(f"{path.relative_to(root)}: _WIN32 above platform/")
        for component in circles(graph):
            faults.append(f"{folder}/: include circle among " + ", ".join(component))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
