#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The port-I/O path's demo: a 512 KiB image packed into a package that asks for the port-I/O path;
# on the simulated PC of scenario.json the drive's SPI flash chip is programmed through its IDE
# registers.
# Usage: examples/portio-demo/run.sh [zerdix arguments, e.g. /LOG or /S]
# The final state (the chip's SHA-256 among it) is written to build/portio-demo/out/state.json.
exec bash "$(dirname "$0")/../run-demo.sh" portio-demo 524288 "DVD-RW ZX-300" zx300-1.20.bin "$@"
