#!/usr/bin/env bash
# Installs what is missing, builds, and runs veldrix in DIR, or in a fresh copy of the demo pack.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
(cd "$top" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(nproc)" >/dev/null)
exec "$top/build/release/veldrix" "$@"
