#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The kernel-driver path's demo: a 1 MiB image packed into a package that asks for the
# kernel-driver path; on the simulated PC of scenario.json the flash chip driver erases and
# programs the drive's parallel flash chip after saving its old contents to backup-slot1.bin.
# Usage: examples/kerneldriver-demo/run.sh [zerdix arguments, e.g. /LOG or /S]
# The final state (the chip's SHA-256 among it) is written to build/kerneldriver-demo/out/state.json.
exec bash "$(dirname "$0")/../run-demo.sh" kerneldriver-demo 1048576 "DVD-RW ZX-400" zx400-1.20.bin "$@"
