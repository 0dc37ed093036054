#!/usr/bin/env bash
# What a clip costs. Builds the same recording as convert_bench.sh (10 minutes of 1080p
# H.264 at about 4 Mbit/s, 25 fps, an audio block every 40 ms: about 300 MB) and
# measures, through the core alone (bench_core_convert), in ROUNDS interleaved rounds
# (each round runs every command once, in turn):
#   floor  dd bs=1M of the recording into the output folder (three times, the fastest)
#   whole  the whole conversion
#   clip   a 10-second clip from the middle (the scan stops soon after its end)
#   start  a 10-second clip from the first minute
# and prints each one's best and median and the ratios' medians (taken round by round).
# Usage: bench/clip_bench.sh [minutes=10] [rounds=7]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
rounds="${2:-7}"
clip_seconds=4

cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
  -DMIROVEX_BUILD_TESTS=OFF -DMIROVEX_BUILD_BENCH=ON >/dev/null
cmake --build build-rel --target bench_core_convert make_recording -j2 >/dev/null
convert="$PWD/build-rel/bench/bench_core_convert"
make_recording="$PWD/build-rel/tests/support/make_recording"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-clip-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source bench/recording_lib.sh
make_clip_recording
mkdir "$work/out"
build_recording $((minutes * 60)) "$work/full.h264"

middle=$((minutes * 30))
time_once() {
  rm -f "$work"/out/*
  local start="$EPOCHREALTIME"
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}
floor_cmd=(dd if="$work/full.h264" of="$work/out/copy.h264" bs=1M status=none)
whole_cmd=("$convert" "$work/full.h264" "$work/out/whole.mp4")
clip_cmd=("$convert" "$work/full.h264" "$work/out/clip.mp4" "$middle" "$((middle + 10))")
start_cmd=("$convert" "$work/full.h264" "$work/out/start.mp4" 30 40)

sync
cat "$work/full.h264" >/dev/null
"${whole_cmd[@]}" >/dev/null 2>&1  # warm-up
"${clip_cmd[@]}" >"$work/clip.txt"
: >"$work/rounds"
for ((r = 0; r < rounds; r++)); do
  f=$( (for _ in 1 2 3; do time_once "${floor_cmd[@]}"; done) | sort -g | head -n1)
  w=$(time_once "${whole_cmd[@]}")
  c=$(time_once "${clip_cmd[@]}")
  s=$(time_once "${start_cmd[@]}")
  echo "$f $w $c $s" >>"$work/rounds"
done


echo "date:     $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "machine:  $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "input:    ${minutes} min, $(($(stat -c %s "$work/full.h264") / 1000000)) MB; $rounds interleaved rounds"
echo "clip:     ${middle} s to $((middle + 10)) s: $(cat "$work/clip.txt")"
printf '%-44s %8s   %8s\n' "" "best" "median"
printf '%-44s %8.3f s %8.3f s\n' "floor: dd bs=1M" "$(best 1)" "$(col 1)"
printf '%-44s %8.3f s %8.3f s\n' "whole conversion" "$(best 2)" "$(col 2)"
printf '%-44s %8.3f s %8.3f s\n' "10 s clip from the middle" "$(best 3)" "$(col 3)"
printf '%-44s %8.3f s %8.3f s\n' "10 s clip from 30 s" "$(best 4)" "$(col 4)"
printf '%-44s %8.3f\n' "ratio middle clip / whole" "$(ratio 3 2)"
printf '%-44s %8.3f\n' "ratio clip from 30 s / whole" "$(ratio 4 2)"
printf '%-44s %8.2f\n' "ratio middle clip / dd" "$(ratio 3 1)"
