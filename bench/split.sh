#!/usr/bin/env bash
# Release build of the split benchmark, then one run on a recording in /tmp.
# Usage: bench/split.sh [megabytes=256]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF -DMIROVEX_BUILD_TESTS=OFF \
  -DMIROVEX_BUILD_BENCH=ON >/dev/null
cmake --build build-rel --target bench_split -j2 >/dev/null
build-rel/bench/bench_split "${1:-256}" /tmp
