#!/usr/bin/env bash
# What a list row costs before anything is converted. Builds the same 300 MB recording
# as convert_bench.sh (10 minutes of 1080p H.264 at about 4 Mbit/s, 25 fps, an audio
# block every 40 ms) and times with farm-bench, each against a conversion of it
# (bench_core_convert, the core alone) run in turn:
#   head   the facts from the recording's first bytes (codec, size, resolution, sound)
#   whole  the same plus the length, from every picture counted in one scan
# and the whole probe against dd bs=1M of the recording (the floor of reading it).
# Usage: bench/probe_bench.sh [minutes=10] [runs=7]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
runs="${2:-7}"
clip_seconds=4

cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
  -DMIROVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build-rel --target bench_probe bench_core_convert make_recording -j2 >/dev/null
probe="$PWD/build-rel/bench/bench_probe"
convert="$PWD/build-rel/bench/bench_core_convert"
make_recording="$PWD/build-rel/tests/support/make_recording"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-probe-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source bench/recording_lib.sh
make_clip_recording
build_recording $((minutes * 60)) "$work/full.h264"
echo "recording: $(stat -c %s "$work/full.h264") bytes"
"$probe" whole "$work/full.h264"

conv="$convert $work/full.h264 $work/out.mp4"
echo "== head probe vs conversion"
farm-bench -n "$runs" --timeout 600 --vs "$conv" -- "$probe" head "$work/full.h264"
echo "== whole probe vs conversion"
farm-bench -n "$runs" --timeout 600 --vs "$conv" -- "$probe" whole "$work/full.h264"
echo "== whole probe vs dd"
farm-bench -n "$runs" --timeout 600 --vs "dd if=$work/full.h264 of=/dev/null bs=1M status=none" \
  -- "$probe" whole "$work/full.h264"
