#!/usr/bin/env bash
# Conversion benchmark: builds a large recording in a scratch folder (10 minutes of
# 1080p H.264 at about 4 Mbit/s, 25 fps, an audio block every 40 ms: about 300 MB)
# and measures, each run REPEAT times and reported as the median:
#   1. mirovex-convert on it
#   2. ffmpeg on the already separated streams (copying the video, encoding AAC)
#   3. cp of the recording
#   4. the peak memory of 1
#   5. 1 at a quarter, half and the full size
# Usage: bench/convert_bench.sh [minutes=10] [repeat=5]
# The scratch folder is made under $TMPDIR (default /tmp) and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
repeat="${2:-5}"
clip_seconds=4

cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
  -DMIROVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build-rel --target mirovex-convert make_recording -j2 >/dev/null
convert="$PWD/build-rel/src/cli/mirovex-convert"
make_recording="$PWD/build-rel/tests/support/make_recording"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)

# A short clip with noise in it, so that the encoder really spends about 4 Mbit/s,
# and a tone whose period fits the clip, so that the repeats join seamlessly.
"${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$clip_seconds" \
  -vf "noise=alls=12:allf=t" -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 50 \
  -b:v 3400k -maxrate 3400k -bufsize 6800k -f h264 "$work/clip.h264"
"${ff[@]}" -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=$clip_seconds" \
  -ac 1 -c:a pcm_alaw -f alaw "$work/clip.alaw"
mkdir "$work/clip"
"$make_recording" --codec h264 --fps 25 --video "$work/clip.h264" --alaw "$work/clip.alaw" \
  --out "$work/clip" >/dev/null

# Recording of `seconds`: the clip's video head once, then its frames and audio
# blocks again and again.
build_recording() {
  local seconds="$1" out="$2" reps
  reps=$(((seconds + clip_seconds - 1) / clip_seconds))
  head -c 16 "$work/clip/recording.h264" >"$out"
  tail -c +17 "$work/clip/recording.h264" >"$work/body"
  for ((i = 0; i < reps; i++)); do cat "$work/body"; done >>"$out"
  rm -f "$work/body"
}

full=$((minutes * 60))
build_recording "$full" "$work/full.h264"
build_recording $((full / 2)) "$work/half.h264"
build_recording $((full / 4)) "$work/quarter.h264"
mkdir "$work/streams" "$work/out"
"$convert" -q --extract "$work/streams" "$work/full.h264"  # the peer's inputs

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs "$@" `repeat` times after `prepare` and prints the median seconds.
measure() {
  local prepare="$1"
  shift
  for ((r = 0; r < repeat; r++)); do
    eval "$prepare"
    local start="$EPOCHREALTIME"
    "$@" >/dev/null 2>&1
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
  done | median
}

div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

clean_out='rm -f "$work"/out/*'
sync
cat "$work"/*.h264 "$work"/streams/* >/dev/null  # everything in the page cache first

conv_full=$(measure "$clean_out" "$convert" -q -j 1 -o "$work/out" "$work/full.h264")
peer=$(measure "$clean_out" ffmpeg -nostdin -y -f h264 -framerate 25 -i "$work/streams/full.h264" \
  -f alaw -ar 8000 -ac 1 -i "$work/streams/full.alaw" -c:v copy -c:a aac "$work/out/peer.mp4")
copy=$(measure "$clean_out" cp "$work/full.h264" "$work/out/copy.h264")
conv_half=$(measure "$clean_out" "$convert" -q -j 1 -o "$work/out" "$work/half.h264")
conv_quarter=$(measure "$clean_out" "$convert" -q -j 1 -o "$work/out" "$work/quarter.h264")
eval "$clean_out"
peak_kb=$(/usr/bin/time -f %M "$convert" -q -j 1 -o "$work/out" "$work/full.h264" 2>&1 >/dev/null | tail -n1)

size_mb=$(($(stat -c %s "$work/full.h264") / 1000000))
mp4_mb=$(($(stat -c %s "$work/out/full.mp4") / 1000000))
echo "date:     $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine:  $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(free -g | awk '/Mem:/ { print $2 }') GB"
echo "input:    ${minutes} min, ${size_mb} MB recording (${mp4_mb} MB MP4), medians of $repeat runs"
printf '%-34s %8.3f s\n' "1 mirovex-convert (full)" "$conv_full"
printf '%-34s %8.3f s\n' "2 ffmpeg on separated streams" "$peer"
printf '%-34s %8.3f s\n' "3 cp of the recording" "$copy"
printf '%-34s %8d KB\n' "4 peak memory of 1" "$peak_kb"
printf '%-34s %8.3f s\n' "5 mirovex-convert, quarter size" "$conv_quarter"
printf '%-34s %8.3f s\n' "5 mirovex-convert, half size" "$conv_half"
printf '%-34s %8.3f s\n' "5 mirovex-convert, full size" "$conv_full"
printf '%-34s %8.2f   (goal <= 0.5)\n' "ratio 1/2 (convert/ffmpeg)" "$(div "$conv_full" "$peer")"
printf '%-34s %8.2f   (goal <= 8)\n' "ratio 1/3 (convert/cp)" "$(div "$conv_full" "$copy")"
printf '%-34s %8.2f / %.2f / 1   (linear: 0.25 / 0.5 / 1)\n' "cost quarter / half / full" \
  "$(div "$conv_quarter" "$conv_full")" "$(div "$conv_half" "$conv_full")"
