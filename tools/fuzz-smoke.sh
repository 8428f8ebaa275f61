#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang, libFuzzer, ASan and UBSan) and runs each one briefly
# from its corpus in fuzz/corpus: every saved input first, then fresh mutations. Any crash, leak, sanitizer
# report or hang fails the run and leaves the input that did it under build/fuzz-smoke/NAME/.
# FUZZ_SECONDS sets the time per target (default 15).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-15}
jobs=$(nproc)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

out=build/fuzz-smoke
rm -rf "$out"
mkdir -p "$out"
targets=()
for binary in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$binary" _fuzz)
  [ -d "fuzz/corpus/$name" ] || { echo "fuzz-smoke: $name has no corpus in fuzz/corpus/$name" >&2; exit 1; }
  targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz-smoke: no fuzz targets built" >&2; exit 1; }

# New inputs go to a scratch corpus, so the tree's corpus stays as committed.
smoke() {
  local name=$1 dir=$out/$1
  mkdir -p "$dir/new"
  if build/fuzz/fuzz/"$name"_fuzz -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$dir/" "$dir/new" "fuzz/corpus/$name" >"$dir/log" 2>&1; then
    echo "fuzz-smoke: $name ok, $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" | cut -d' ' -f2) runs"
  else
    echo "fuzz-smoke: $name FAILED, see $dir/log" >&2
    tail -n 40 "$dir/log" >&2
    return 1
  fi
}
export -f smoke
export out seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'smoke {}'
