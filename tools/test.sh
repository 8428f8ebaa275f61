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
  ctest --preset "$preset" -j "$jobs"
done
tools/fuzz-smoke.sh
