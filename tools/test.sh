#!/usr/bin/env bash
# Installs what is missing, checks the code's shape (tools/check-structure.sh), builds, and runs every test:
# once with warnings fatal, once more under AddressSanitizer and UndefinedBehaviorSanitizer, each time with
# every unit-test binary run whole again under three shuffles of its cases; then every fuzz target briefly.
# The warnings-fatal build is checked for state kept at file scope (tools/check-state.py) before its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/check-structure.sh
jobs=$(nproc)
for preset in ci sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # One preset's objects show what the program keeps at file scope; the others hold the same.
  if [[ $preset == ci ]]; then tools/check-state.py build/ci; fi
  # Most tests spend their time waiting on a terminal, a child process or a timer rather than on a cpu.
  ctest --preset "$preset" -j "$((jobs + 4))"
  # CTest gives each case a process of its own, which hides a case that needs the ones before it.
  tools/shuffle-tests.py "$preset"
done
tools/fuzz-smoke.sh
