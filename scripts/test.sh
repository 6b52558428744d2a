#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and runs every test of one build preset (default: release with assertions).
# Usage: scripts/test.sh [preset]     presets: default debug asan tsan
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/deps.sh native
. scripts/need.sh
need cmake ctest g++
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)"
