#!/usr/bin/env bash
# The window's conversion of a recording it has shown in its preview, which keeps the
# preview's index, against the same conversion with nothing kept and against the floor
# (dd bs=1M of the recording), in ROUNDS interleaved rounds on the 10-minute 1080p
# recording of convert_bench.sh. Prints each one's best and median, in seconds, and the
# ratios' medians.
# Usage: bench/kept_index_bench.sh [minutes=10] [rounds=7]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
rounds="${2:-7}"
clip_seconds=4

cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
  -DMIROVEX_BUILD_TESTS=OFF -DMIROVEX_BUILD_BENCH=ON >/dev/null
cmake --build build-rel --target bench_window_convert make_recording -j2 >/dev/null
bench="$PWD/build-rel/bench/bench_window_convert"
make_recording="$PWD/build-rel/tests/support/make_recording"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-kept-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source bench/recording_lib.sh
make_clip_recording
build_recording $((minutes * 60)) "$work/full.h264"
echo "recording: $minutes min of 1080p H.264, $(stat -c %s "$work/full.h264") bytes; $(nproc) cores; load $(cut -d' ' -f1 /proc/loadavg)"

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n1; }
: >"$work/rounds"
for ((r = 0; r < rounds; r++)); do
  floor=$(seconds dd if="$work/full.h264" of="$work/dd" bs=1M status=none)
  rm -f "$work/dd"
  cold=$("$bench" "$work/full.h264" "$work/cold.mp4" cold)
  kept=$("$bench" "$work/full.h264" "$work/kept.mp4" kept)
  cmp -s "$work/cold.mp4" "$work/kept.mp4" || { echo "the MP4s differ" >&2; exit 1; }
  rm -f "$work/cold.mp4" "$work/kept.mp4"
  echo "$floor $cold $kept" >>"$work/rounds"
done
printf '%-38s %8s %8s\n' "" best median
names=("floor: dd bs=1M" "conversion, nothing kept" "conversion after the preview")
for c in 1 2 3; do printf '%-38s %8s %8s\n' "${names[c - 1]}" "$(best $c)" "$(col $c)"; done
echo "after the preview / nothing kept: $(ratio 3 2); against dd: $(ratio 2 1) nothing kept, $(ratio 3 1) after the preview (medians of the rounds' ratios)"
echo "the two conversions gave the same bytes in every round"
