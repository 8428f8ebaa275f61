#!/usr/bin/env bash
# Installs what is missing, builds, and runs veldrix in DIR, or in a fresh copy of the demo pack.
#   tools/run.sh [DIR or /NOVIEWER] [--options]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
(cd "$top" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(nproc)" >/dev/null)

# veldrix looks at the first argument that is not one of its own "--" options.
first=""
for argument in "$@"; do
  case "$argument" in
    --help | --version) exec "$top/build/release/src/veldrix" "$@" ;;
    --*) ;;
    *) first=$argument; break ;;
  esac
done
if [ -z "$first" ] || [ ! -d "$first" ]; then
  # The pack is made in the build tree and copied, so the checkout stays clean and every run starts afresh.
  rm -rf "$top/build/demo-pack"
  python3 "$top/tools/make-demo-pack.py" "$top/build/demo-pack"
  pack=$(mktemp -d -t veldrix-demo.XXXXXX)
  cp -R "$top/build/demo-pack/." "$pack"
  echo "veldrix: the demo pack is in $pack" >&2
  cd "$pack"
fi
exec "$top/build/release/src/veldrix" "$@"
