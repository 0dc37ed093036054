#!/usr/bin/env bash
# The preview's response to a key press, on 1080p H.264 with a 2-second GOP (the same
# clip the conversion benchmarks repeat, one minute of it by default), through the core
# (bench_preview), and the peak memory of the run (/usr/bin/time).
# Usage: bench/preview_bench.sh [seconds=60] [moves=200]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
moves="${2:-200}"
clip_seconds=4

cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
  -DMIROVEX_BUILD_TESTS=OFF -DMIROVEX_BUILD_BENCH=ON >/dev/null
cmake --build build-rel --target bench_preview make_recording -j2 >/dev/null
make_recording="$PWD/build-rel/tests/support/make_recording"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-preview-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source bench/recording_lib.sh
make_clip_recording
build_recording "$seconds" "$work/full.h264"
echo "recording: $((seconds)) s of 1080p H.264, GOP 2 s, $(stat -c %s "$work/full.h264") bytes; $(nproc) cores"
/usr/bin/time -f "peak memory: %M KiB" build-rel/bench/bench_preview "$work/full.h264" "$moves"
