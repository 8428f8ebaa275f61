#!/usr/bin/env bash
# Checks of the program's structure that the compiler does not make. Each is independent of the others and
# says what is wrong; every one runs, and the script fails if any found something.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=0

# Says what a check found, when it found anything.
report() {
  local what=$1 found=$2
  [[ -z $found ]] && return
  printf 'check-structure: %s\n%s\n' "$what" "$found" >&2
  failed=1
}

# A finished file is put in place by the atomic file alone, which removes it on every other way out and
# whose leftovers a later run sweeps.
report "a file renamed into place outside src/platform/atomic_file.cpp (write it through platform::AtomicFile):" \
  "$(grep -rnE '\b[Rr]ename(at2?|In)?[[:space:]]*\(' src --include='*.cpp' --include='*.hpp' |
    grep -v '^src/platform/atomic_file\.cpp:')"

exit "$failed"
