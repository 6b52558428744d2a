#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default 20).
# Each target's lines show its coverage at the start (INITED) and end (DONE), executions per
# second and the inputs it added, so a target that stops exploring shows.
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
  # One input may run at most 20 s (a hang is a finding) and the target may hold at most 2 GiB.
  "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" "${seeds[@]}" 2>&1 |
    grep -E "^#[0-9]+ +(INITED|DONE)|stat::(number_of_executed_units|average_exec_per_sec|new_units_added)|ERROR|SUMMARY" |
    tail -n 7
  ran=$((ran + 1))
done
echo "fuzz: $ran targets ran for ${seconds}s each without a finding"
