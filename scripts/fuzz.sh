#!/usr/bin/env bash
# The longer fuzz run, by hand: builds build/fuzz (clang 14, libFuzzer),
# runs every fuzz target in parallel for SECONDS (default 600) from its kept
# corpus, merges the new coverage into fuzz/corpus/TARGET and stores what
# failed under fuzz/crashes/TARGET/ (minimise it with the target's
# -minimize_crash=1 and keep it in fuzz/regressions/TARGET once mended).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
jobs=${KIVO_JOBS:-3}
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_FUZZ=ON \
  -DKIVO_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz-targets
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do t=$(basename "$f" _fuzz.cpp); targets+=("$t"); done
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run() {
  local t=$1 work=build/fuzz/fuzz-long/$1
  mkdir -p "$work/new" "fuzz/crashes/$t" "fuzz/regressions/$t"
  local dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  # -fork keeps going past a failure, each one stored as an artifact.
  "build/fuzz/fuzz/fuzz_$t" "${dict[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="fuzz/crashes/$t/" "$work/new" "fuzz/corpus/$t" "fuzz/regressions/$t" \
    >"$work/log" 2>&1 || true
  "build/fuzz/fuzz/fuzz_$t" -merge=1 "${dict[@]}" "fuzz/corpus/$t" "$work/new" >"$work/merge.log" 2>&1 || true
  # The fork's progress lines read "#EXECUTIONS: cov: ...".
  echo "$t: $(grep -o '^#[0-9]*:' "$work/log" | tail -n 1 | tr -d '#:') executions," \
       "$(find "fuzz/crashes/$t" -type f | wc -l) failing inputs"
}
pids=()
for t in "${targets[@]}"; do run "$t" & pids+=($!); done
for p in "${pids[@]}"; do wait "$p"; done
