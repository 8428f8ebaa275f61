#!/usr/bin/env bash
# Installs what is missing, builds, and runs veldrix in DIR, or in the user's copy of the demo pack.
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
  # One copy per user, kept between runs (with its tags and configuration) and made afresh when it is missing
  # or the generator has changed since; outside the checkout, so that stays clean.
  cache="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/veldrix"
  pack="$cache/demo-pack"
  stamp="$cache/demo-pack.made"
  generator="$top/tools/make-demo-pack.py"
  if [ ! -d "$pack" ] || [ ! -e "$stamp" ] || [ "$generator" -nt "$stamp" ]; then
    mkdir -p "$cache"
    fresh=$(mktemp -d "$cache/demo-pack.new.XXXXXX")
    trap 'rm -rf "$fresh"' EXIT
    python3 "$generator" "$fresh"
    rm -rf "$pack"
    mv "$fresh" "$pack"
    trap - EXIT
    touch "$stamp"
    echo "veldrix: a fresh demo pack is in $pack" >&2
  else
    echo "veldrix: the demo pack is in $pack" >&2
  fi
  cd "$pack"
fi
exec "$top/build/release/src/veldrix" "$@"
