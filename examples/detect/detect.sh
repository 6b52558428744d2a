#!/bin/sh
# SPDX-License-Identifier: MIT
# The detection step of a deployment tool: does this PC need the firmware package carried by the
# zerdix program? An inventory run writes nothing to any drive; its exit code answers.
# Usage: detect.sh <zerdix program> [result file]
# Prints one word and exits with 0 when the update is to be deployed here, 1 when it is not
# needed, 2 when this PC cannot take it (the tool should look at it).
program=$1
result=${2:-}
if [ -n "$result" ]; then
  "$program" --check --result="$result" >/dev/null 2>&1
else
  "$program" --check >/dev/null 2>&1
fi
code=$?
case $code in
  10) echo "needed"; exit 0 ;;        # a drive of the model would be updated
  11) echo "up-to-date"; exit 1 ;;    # drives of the model, all up to date
  12) echo "not-applicable"; exit 1 ;; # no drive of the package's model
  13) echo "cannot-run"; exit 2 ;;    # no rights, no drive path, unusable package
  *) echo "unknown-$code"; exit 2 ;;
esac
