#!/usr/bin/env bash
# Rules about the code's shape that no compiler checks: each is a grep that must find nothing, and a message
# saying what a line it finds breaks. Run from tools/test.sh before the builds.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0

# rule MESSAGE COMMAND...: the lines COMMAND prints break the rule.
rule() {
  local message=$1 found
  shift
  found=$("$@")
  if [[ -n $found ]]; then
    printf 'check-structure: %s\n%s\n' "$message" "$found" >&2
    status=1
  fi
}

rule "the displays and the machine keep time through the frame pacer's clock (src/display/frame_pacer.hpp)" \
  grep -rn steady_clock src/platform src/display/*_display.*
rule "the frame rate is the frame pacer's alone (src/display/frame_pacer.hpp)" \
  grep -rnE --exclude='frame_pacer.*' 'constexpr[^;]*(FramesPerSecond|FramePeriod)' src

# A finished file is put in place by the atomic file alone, which removes it on every other way out and whose
# leftovers a later run sweeps.
rule "a file renamed into place outside src/platform/atomic_file.cpp (write it through platform::AtomicFile)" \
  sh -c "grep -rnE '\\b[Rr]ename(at2?|In)?[[:space:]]*\\(' src --include='*.cpp' --include='*.hpp' | grep -v '^src/platform/atomic_file\\.cpp:'"

exit $status
