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

# The code as .clang-format lays it out; the version is fixed, as another one lays some lines out otherwise.
rule "the code is not laid out as .clang-format says (clang-format-14 -i the files named)" \
  sh -c "{ find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0; printf '%s\\0' tools/*.cpp; } |
    xargs -0 clang-format-14 --dry-run --Werror 2>&1 | grep -E '^[^ ].*: (error|warning):'"

exit $status
