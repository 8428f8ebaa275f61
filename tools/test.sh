#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once with warnings fatal,
# once more under AddressSanitizer and UndefinedBehaviorSanitizer; then every fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
for preset in ci sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # Most tests spend their time waiting on a terminal, a child process or a timer rather than on a cpu.
  ctest --preset "$preset" -j "$((jobs + 4))"
done
tools/fuzz-smoke.sh
