#!/usr/bin/env bash
# What the window reads of a recording it lists (facts, length, first picture), shows
# in its preview at ten times and converts, on the 10-minute 1080p recording of
# convert_bench.sh: the bytes read through read(2) over the recording's size, with the
# window's one store of indexes and with each step reading on its own (the floor is 2:
# one read to index it, one to copy it).
# Usage: bench/window_reads_bench.sh [minutes=10]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
clip_seconds=4

cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
  -DMIROVEX_BUILD_TESTS=OFF -DMIROVEX_BUILD_BENCH=ON >/dev/null
cmake --build build-rel --target bench_window_convert make_recording -j2 >/dev/null
bench="$PWD/build-rel/bench/bench_window_convert"
make_recording="$PWD/build-rel/tests/support/make_recording"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-reads-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source bench/recording_lib.sh
make_clip_recording
build_recording $((minutes * 60)) "$work/full.h264"
echo "recording: $minutes min of 1080p H.264, $(stat -c %s "$work/full.h264") bytes; $(nproc) cores; load $(cut -d' ' -f1 /proc/loadavg)"
read -r shared separate < <("$bench" "$work/full.h264" "$work/out.mp4" reads)
echo "read of the recording's size: $shared with the window's store, $separate each step on its own (floor 2)"
