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
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)

"${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$clip_seconds" \
  -vf "noise=alls=12:allf=t" -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 50 \
  -b:v 3400k -maxrate 3400k -bufsize 6800k -f h264 "$work/clip.h264"
"${ff[@]}" -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=$clip_seconds" \
  -ac 1 -c:a pcm_alaw -f alaw "$work/clip.alaw"
mkdir "$work/clip" "$work/out"
"$make_recording" --codec h264 --fps 25 --video "$work/clip.h264" --alaw "$work/clip.alaw" \
  --out "$work/clip" >/dev/null
reps=$(((minutes * 60 + clip_seconds - 1) / clip_seconds))
head -c 16 "$work/clip/recording.h264" >"$work/full.h264"
tail -c +17 "$work/clip/recording.h264" >"$work/body"
for ((i = 0; i < reps; i++)); do cat "$work/body"; done >>"$work/full.h264"
rm -f "$work/body"

middle=$((minutes * 30))
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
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

col() { awk -v c="$1" '{ print $c }' "$work/rounds" | median; }
best() { awk -v c="$1" '{ print $c }' "$work/rounds" | sort -g | head -n1; }
ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$work/rounds" | median; }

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
