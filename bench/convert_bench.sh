#!/usr/bin/env bash
# Conversion benchmark. Builds a large recording in a scratch folder (10 minutes of
# 1080p H.264 at about 4 Mbit/s, 25 fps, an audio block every 40 ms: about 300 MB) and
# measures, in ROUNDS interleaved rounds (each round runs every command once, in turn,
# so a drift of the machine's speed hits all of them alike):
#   floor  dd bs=1M of the recording into the output folder
#   faac   FAAC alone on the recording's A-law, with the conversion's settings (the other
#          floor: the conversion's goal is the larger of the two)
#   read   dd bs=1M of the recording to /dev/null (reading it once, a clip's floor)
#   conv   mirovex-convert -j 1 on the recording
#   two    the same on two cores (taskset -c 0,1)
#   clip   a 10 s clip from the middle (--from 5:00 --to 5:10 on the 10-minute recording)
#   peer   ffmpeg on the separated streams: copying the video, encoding AAC natively
#   fast   mirovex-convert --faststart
#   tiny   mirovex-convert of a one-second recording (the fixed cost of a file)
# and prints each one's median, the ratios' medians (taken round by round), the peak
# memory (maximum resident set, /usr/bin/time) of one conversion and of a -j 2 batch,
# and the fixed cost per file inside a batch of 40 one-second recordings.
# With BASELINE=/path/to/another/mirovex-convert (an older build), that build converts the
# same recording and the same batch in the same rounds, and the two MP4s are compared.
# dd runs three times a round and the round keeps its fastest (dd has spikes here);
# the build and the baseline swap places each round.
# Needs strace (to count the bytes read) and taskset.
# Usage: [BASELINE=...] bench/convert_bench.sh [minutes=10] [rounds=7]
# The scratch folder is made under $TMPDIR (default /tmp) and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
rounds="${2:-7}"
clip_seconds=4

cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
  -DMIROVEX_BUILD_TESTS=OFF -DMIROVEX_BUILD_BENCH=ON >/dev/null
cmake --build build-rel --target mirovex-convert make_recording bench_faac_alone -j2 >/dev/null
convert="$PWD/build-rel/src/cli/mirovex-convert"
faac_alone="$PWD/build-rel/bench/bench_faac_alone"
make_recording="$PWD/build-rel/tests/support/make_recording"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)

source bench/recording_lib.sh
make_clip_recording

mkdir "$work/in" "$work/streams" "$work/out" "$work/batch" "$work/tiny"
build_recording $((minutes * 60)) "$work/in/full.h264"
build_recording $((minutes * 15)) "$work/batch/a.h264"
cp "$work/batch/a.h264" "$work/batch/b.h264"
# A one-second recording: the first 25 pictures of the clip and their sound.
"${ff[@]}" -i "$work/clip.h264" -frames:v 25 -c copy -f h264 "$work/one.h264"
head -c 8000 "$work/clip.alaw" >"$work/one.alaw"
mkdir "$work/one"
"$make_recording" --codec h264 --fps 25 --video "$work/one.h264" --alaw "$work/one.alaw" \
  --out "$work/one" >/dev/null
for ((i = 0; i < 40; i++)); do cp "$work/one/recording.h264" "$work/tiny/t$i.h264"; done
"$convert" -q --extract "$work/streams" "$work/in/full.h264"  # the peer's inputs

clean_out() { rm -rf "$work/out" && mkdir "$work/out"; }

# Seconds of one run of "$@", after emptying the output folder.
time_once() {
  clean_out
  local start="$EPOCHREALTIME"
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}

floor_cmd=(dd if="$work/in/full.h264" of="$work/out/copy.h264" bs=1M status=none)
conv_cmd=("$convert" -q -j 1 -o "$work/out" "$work/in/full.h264")
peer_cmd=(ffmpeg -nostdin -y -loglevel error -f h264 -framerate 25 -i "$work/streams/full.h264"
  -f alaw -ar 8000 -ac 1 -i "$work/streams/full.alaw" -c:v copy -c:a aac "$work/out/peer.mp4")
fast_cmd=("$convert" -q -j 1 --faststart -o "$work/out" "$work/in/full.h264")
faac_cmd=("$faac_alone" "$work/streams/full.alaw" "$work/out/alone.aac")
read_cmd=(dd if="$work/in/full.h264" of=/dev/null bs=1M status=none)
two_cmd=(taskset -c 0,1 "${conv_cmd[@]}")
middle=$((minutes * 30))
clip_cmd=("$convert" -q -j 1 --from "$middle" --to "$((middle + 10))" -o "$work/out" "$work/in/full.h264")
tiny_cmd=("$convert" -q -j 1 -o "$work/out" "$work/one/recording.h264")
baseline="${BASELINE:-}"
base_cmd=("${baseline:-true}" -q -j 1 -o "$work/out" "$work/in/full.h264")

sync
cat "$work"/in/* "$work"/streams/* >/dev/null  # everything in the page cache first
"${conv_cmd[@]}" >/dev/null 2>&1 || true         # warm-up
: >"$work/rounds"
for ((r = 0; r < rounds; r++)); do
  f=$( (for _ in 1 2 3; do time_once "${floor_cmd[@]}"; done) | sort -g | head -n1)
  # The build and its baseline take turns at coming first, after dd.
  if ((r % 2 == 0)); then
    c=$(time_once "${conv_cmd[@]}")
    b=$(time_once "${base_cmd[@]}")
  else
    b=$(time_once "${base_cmd[@]}")
    c=$(time_once "${conv_cmd[@]}")
  fi
  p=$(time_once "${peer_cmd[@]}")
  s=$(time_once "${fast_cmd[@]}")
  t=$(time_once "${tiny_cmd[@]}")
  a=$(time_once "${faac_cmd[@]}")
  k=$(time_once "${clip_cmd[@]}")
  d=$( (for _ in 1 2 3; do time_once "${read_cmd[@]}"; done) | sort -g | head -n1)
  w=$(time_once "${two_cmd[@]}")
  echo "$f $c $p $s $t $b $a $k $d $w" >>"$work/rounds"
done

peak() { clean_out; /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n1; }

peak_one=$(peak "${conv_cmd[@]}")
peak_batch=$(peak "$convert" -q -j 2 -o "$work/out" "$work/batch")
clean_out
batch_start="$EPOCHREALTIME"
"$convert" -q -j 1 -o "$work/out" "$work/tiny" >/dev/null 2>&1
per_file=$(awk -v a="$batch_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", (b - a) / 40 }')
if [[ -n "$baseline" ]]; then
  # The batch, both builds in turn, five times each; and the same MP4 bytes.
  : >"$work/batches"
  for ((r = 0; r < 5; r++)); do
    n=$(time_once "$convert" -q -j 1 -o "$work/out" "$work/tiny")
    o=$(time_once "$baseline" -q -j 1 -o "$work/out" "$work/tiny")
    echo "$n $o" >>"$work/batches"
  done
  clean_out
  mkdir "$work/out/new" "$work/out/old"
  "$convert" -q -j 1 -o "$work/out/new" "$work/in/full.h264"
  "$baseline" -q -j 1 -o "$work/out/old" "$work/in/full.h264"
  same=$(cmp -s "$work/out/new/full.mp4" "$work/out/old/full.mp4" && echo "the same bytes" || echo "DIFFERENT")
fi

size_mb=$(($(stat -c %s "$work/in/full.h264") / 1000000))
# Bytes a conversion reads (every read and pread of the process), against the
# recording's size: the index once and the copy once.
bytes_read() {
  clean_out
  strace -f -qq -e trace=read,pread64 -o "$work/trace" "$@" >/dev/null 2>&1
  awk '{ n = $NF; if (n ~ /^[0-9]+$/) s += n } END { printf "%.0f", s }' "$work/trace"
}
size_bytes=$(stat -c %s "$work/in/full.h264")
whole_read=$(bytes_read "${conv_cmd[@]}")
clip_read=$(bytes_read "${clip_cmd[@]}")
# The floor round by round: the larger of dd and FAAC alone.
awk '{ m = ($1 > $7) ? $1 : $7; print $0, m }' "$work/rounds" >"$work/rounds.floor"
mv "$work/rounds.floor" "$work/rounds"
echo "date:     $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "machine:  $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(free -g | awk '/Mem:/ { print $2 }') GB"
echo "input:    ${minutes} min, ${size_mb} MB recording; medians of $rounds interleaved rounds"
printf '%-40s %8s   %8s\n' "" "best" "median"
printf '%-40s %8.3f s %8.3f s\n' "floor: dd bs=1M" "$(best 1)" "$(col 1)"
printf '%-40s %8.3f s %8.3f s\n' "floor: FAAC alone on the A-law" "$(best 7)" "$(col 7)"
printf '%-40s %8.3f s %8.3f s\n' "read once: dd bs=1M to /dev/null" "$(best 9)" "$(col 9)"
printf '%-40s %8.3f s %8.3f s\n' "mirovex-convert" "$(best 2)" "$(col 2)"
printf '%-40s %8.3f s %8.3f s\n' "peer: ffmpeg copy + native AAC" "$(best 3)" "$(col 3)"
printf '%-40s %8.3f s %8.3f s\n' "mirovex-convert on two cores (taskset)" "$(best 10)" "$(col 10)"
printf '%-40s %8.3f s %8.3f s\n' "mirovex-convert, 10 s from the middle" "$(best 8)" "$(col 8)"
printf '%-40s %8.3f s %8.3f s\n' "mirovex-convert --faststart" "$(best 4)" "$(col 4)"
printf '%-40s %8.3f s %8.3f s\n' "mirovex-convert, one 1-second recording" "$(best 5)" "$(col 5)"
if [[ -n "$baseline" ]]; then
  printf '%-40s %8.3f s %8.3f s\n' "baseline build" "$(best 6)" "$(col 6)"
  printf '%-40s %8.2f\n' "ratio baseline / dd" "$(ratio 6 1)"
  printf '%-40s %8.3f\n' "ratio convert / baseline" "$(ratio 2 6)"
  printf '%-40s %8.4f s / %.4f s per file (median of 5 batches each)\n' "batch of 40: convert / baseline" \
    "$(awk '{ print $1 / 40 }' "$work/batches" | median)" "$(awk '{ print $2 / 40 }' "$work/batches" | median)"
  printf '%-40s %s\n' "MP4 of convert and baseline" "$same"
fi
printf '%-40s %8.4f s\n' "per file in a batch of 40 (-j 1)" "$per_file"
printf '%-40s %8d KB\n' "peak memory, one recording" "$peak_one"
printf '%-40s %8d KB\n' "peak memory, -j 2 batch of two" "$peak_batch"
printf '%-40s %8.2f\n' "ratio convert / dd" "$(ratio 2 1)"
printf '%-40s %8.2f   (goal <= 1.25)\n' "ratio convert / max(dd, FAAC)" "$(ratio 2 11)"
printf '%-40s %8.2f   (goal <= 1.25)\n' "ratio two cores / max(dd, FAAC)" "$(ratio 10 11)"
printf '%-40s %8.3f   (goal <= 0.1)\n' "ratio convert / ffmpeg" "$(ratio 2 3)"
printf '%-40s %8.2f   (goal <= 2)\n' "ratio 10 s clip / read once" "$(ratio 8 9)"
printf '%-40s %8.2f x the recording (%s bytes)\n' "bytes read, whole conversion" \
  "$(awk -v a="$whole_read" -v b="$size_bytes" 'BEGIN { print a / b }')" "$whole_read"
printf '%-40s %8.2f x the recording (%s bytes)\n' "bytes read, 10 s clip" \
  "$(awk -v a="$clip_read" -v b="$size_bytes" 'BEGIN { print a / b }')" "$clip_read"
printf '%-40s %8.2f\n' "ratio --faststart / plain" "$(ratio 4 2)"
