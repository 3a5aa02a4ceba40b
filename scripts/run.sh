#!/usr/bin/env bash
# Sets up, builds an optimised kivo and runs it on the bundled application
# (app/, copied beside the executable). Stop it with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target kivo
echo "kivo: running build/release/kivo; its log is in build/release/logs"
exec build/release/kivo
