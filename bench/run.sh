#!/usr/bin/env bash
# The benchmark runner: sets up, builds the release kivo and runs the
# programs of bench/programs in Kivo, Lua 5.4 and OCaml bytecode, then the
# load, load-scaling, idle and main-loop latency measurements. Arguments go to runner.py
# (--runs N, --load-runs N, or the names of the rows to run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_TESTS=OFF -DKIVO_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target kivo kivo_main_loop_latency >/dev/null
exec python3 bench/runner.py --kivo build/release/kivo --latency build/release/bench/kivo_main_loop_latency "$@"
