#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo: a W1 package for the "DVD-RW ZX-100" updated on the simulated PC of scenario.json.
# Usage: examples/demo/run.sh [zerdix arguments, e.g. /LOG]
# The final state of the simulated PC is written to build/demo/out/state.json.
exec bash "$(dirname "$0")/../run-demo.sh" demo 1048576 "DVD-RW ZX-100" zx100-1.20.bin "$@"
