#!/usr/bin/env bash
# Sets up, builds and runs every test on four targets:
#   asan    - native x86_64, AddressSanitizer + UndefinedBehaviorSanitizer
#   aarch64 - AArch64 cross build, run through qemu-user
#   armhf   - 32-bit ARM (ARMv7, hard float) cross build, run through qemu-user
#            (with the interpreter's switch dispatch, KIVO_VM_SWITCH)
#   fuzz    - native x86_64 with clang 14: the fuzz targets under libFuzzer
#            over their kept inputs; with KIVO_FUZZ_SECONDS set, each target
#            also fuzzes for that long (a new finding then fails the run, so
#            the default run stays repeatable; scripts/fuzz.sh runs longer)
# The four builds run in parallel, then the tests of each target: every test
# in a process of its own, and every test binary whole and shuffled (see
# cmake/KivoTests.cmake). Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# intercept_tls_get_addr=0: LeakSanitizer's own record of the threads'
# dynamic TLS blocks goes stale once glibc grows a thread's TLS vector (the
# engine's tests load more TLS modules than its first size: OGRE, Mesa,
# LLVM, SDL), and its tracer then crashes reading it at exit; without the
# record those blocks stay heap blocks that the TLS vector reaches.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# KIVO_JOBS lowers the parallelism on a shared machine.
jobs=${KIVO_JOBS:-$(nproc)}

# The four builds share one pool of compile and link slots, as many as
# there are jobs but no more than one for each 1.5 GB of free memory: a
# unit with the 3-D engine's headers takes about 1 GB to compile, and four
# ninjas of $jobs each could otherwise ask for several times the machine.
mem_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
slots=$(( mem_kb / 1536000 ))
[ "$slots" -gt "$jobs" ] && slots=$jobs
[ "$slots" -lt 2 ] && slots=2
export KIVO_BUILD_SLOTS=$slots KIVO_BUILD_SLOT_DIR="$PWD/build/.slots"
slot="$PWD/scripts/build_slot.py"

configure_and_build() {
  local name=$1; shift
  # BUILD_TARGET narrows the build to one target (and what it needs).
  { cmake -S . -B "build/$name" -G Ninja \
      -DCMAKE_C_COMPILER_LAUNCHER="$slot" -DCMAKE_CXX_COMPILER_LAUNCHER="$slot" \
      -DCMAKE_C_LINKER_LAUNCHER="$slot" -DCMAKE_CXX_LINKER_LAUNCHER="$slot" "$@" &&
    cmake --build "build/$name" -j "$jobs" ${BUILD_TARGET:+--target "$BUILD_TARGET"}; } \
    >"build/$name.log" 2>&1
}

mkdir -p build
targets=(asan aarch64 armhf fuzz)
configure_and_build asan -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=ON & pids=($!)
configure_and_build aarch64 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake & pids+=($!)
# armhf runs the interpreter's switch form, so the fallback stays tested.
configure_and_build armhf -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_VM_SWITCH=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake & pids+=($!)
# Only the fuzz targets and what they test are built here.
CC=clang-14 CXX=clang++-14 BUILD_TARGET=fuzz-targets configure_and_build fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIVO_FUZZ=ON -DKIVO_TESTS=OFF -DKIVO_FUZZ_SECONDS="${KIVO_FUZZ_SECONDS:-30}" & pids+=($!)

failed=0
for i in "${!targets[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "build ${targets[$i]} failed:"; tail -n 60 "build/${targets[$i]}.log"; failed=1
  fi
done
[ $failed -eq 0 ] || exit 1

red=()
for t in "${targets[@]}"; do
  echo "== tests on $t"
  skip=()
  [ "$t" = fuzz ] && [ -z "${KIVO_FUZZ_SECONDS:-}" ] && skip=(-E '\.run$')
  if ! ctest --test-dir "build/$t" --output-on-failure -j "$jobs" --timeout 900 "${skip[@]}"; then
    red+=("$t")
  fi
done
# A failure's output scrolls far up; name the failed tests again at the
# end, and run each once more on its own with its output, so the last
# lines of the run show what failed and whether it fails again. The run
# stays failed, save when a target's only faults are LeakSanitizer's own
# tracer (the thread that stops the others to look for leaks at exit)
# crashing after every test of the binary had passed: that binary's leak
# check never ran, so it counts once the tests pass again with it.
section() {  # the output of test $2 in target $1's last ctest log
  awk -v name="$2" '
    $0 ~ "^[0-9]+/[0-9]+ Test: " name "$" { on = 1; next }
    on && /^<end of output>/ { exit }
    on { print }
  ' "build/$1/Testing/Temporary/LastTest.log" 2>/dev/null
}
tracer_only() {  # every failed test of target $1 failed by the tracer alone
  local name out any=0
  while IFS=: read -r _ name; do
    out=$(section "$1" "$name")
    grep -q 'LeakSanitizer has encountered a fatal error' <<<"$out" || return 1
    grep -q '^\[  PASSED  \]' <<<"$out" || return 1
    grep -qE 'SUMMARY: |ERROR: [A-Za-z]*Sanitizer|runtime error|\[  FAILED  \]' <<<"$out" && return 1
    any=1
  done < <(cat "build/$1/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)
  [ $any -eq 1 ]
}
still_red=()
for t in "${red[@]}"; do
  echo "== failed on $t:"
  cat "build/$t/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true
  # What each failed test printed of its seed and failures, from ctest's log
  # of the run, since a failure that passes alone shows nothing there.
  while IFS=: read -r _ name; do
    echo "-- $name:"
    section "$t" "$name" | awk '
      /seed of|Failure|FAILED|Timeout|stalled|ERROR: |SUMMARY: |runtime error|Segmentation|Deadline|deadline|Tracer caught|LeakSanitizer has|^qemu: |Bail out|X Error|XIO: |terminate called/ { print; keep = 4; next }
      keep > 0 { print; keep-- }
    ' | head -n 40 || true
  done < <(cat "build/$t/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)
  tracer=0
  tracer_only "$t" && tracer=1
  echo "== once more, alone, on $t:"
  # The tracer's crash can come twice running: a target whose only faults
  # were the tracer's gets up to three reruns, one of which must pass with
  # its leak check.
  again=0
  tries=1
  [ $tracer -eq 1 ] && tries=3
  for _ in $(seq "$tries"); do
    if ctest --test-dir "build/$t" --rerun-failed --output-on-failure -j "$jobs" --timeout 900 >"build/$t.again.log" 2>&1; then
      again=1
      break
    fi
  done
  tail -n 30 "build/$t.again.log"
  if [ $tracer -eq 1 ] && [ $again -eq 1 ]; then
    echo "== on $t, LeakSanitizer's tracer crashed after every test had passed, and the tests pass again with their leak check: not a failure"
  else
    still_red+=("$t")
  fi
done
[ ${#still_red[@]} -eq 0 ]
