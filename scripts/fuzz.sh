#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"

scripts/deps.sh native fuzz
. scripts/need.sh
need cmake clang++
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

shopt -s nullglob
ran=0
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  echo "== $name (${seconds}s)"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -n 3
  ran=$((ran + 1))
done
echo "fuzz: $ran targets ran for ${seconds}s each without a finding"
