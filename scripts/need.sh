# SPDX-License-Identifier: MIT
# need CMD...: stops the calling script with the name of the first command that is not installed.
need() {
  local cmd
  for cmd in "$@"; do
    if ! command -v "$cmd" >/dev/null 2>&1; then
      echo "error: '$cmd' is not installed (run scripts/deps.sh, or install it by hand)" >&2
      exit 127
    fi
  done
}
