# Shared by the benchmarks that need the large recording: sourced, never run.
# Expects $work (a scratch folder), $make_recording (the test tree's make_recording) and
# $clip_seconds.

bench_ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)

# A short clip with noise in it, so that the encoder really spends about 4 Mbit/s, and
# a tone whose period fits the clip, so that the repeats join seamlessly; wrapped as a
# recording in $work/clip/recording.h264.
make_clip_recording() {
  "${bench_ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$clip_seconds" \
    -vf "noise=alls=12:allf=t" -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 50 \
    -b:v 3400k -maxrate 3400k -bufsize 6800k -f h264 "$work/clip.h264"
  "${bench_ff[@]}" -f lavfi -i "sine=frequency=500:sample_rate=8000:duration=$clip_seconds" \
    -ac 1 -c:a pcm_alaw -f alaw "$work/clip.alaw"
  mkdir -p "$work/clip"
  "$make_recording" --codec h264 --fps 25 --video "$work/clip.h264" --alaw "$work/clip.alaw" \
    --out "$work/clip" >/dev/null
}

# build_recording SECONDS OUT: the clip's video head once, then its frames and audio
# blocks again and again.
build_recording() {
  local seconds="$1" out="$2" reps
  reps=$(((seconds + clip_seconds - 1) / clip_seconds))
  head -c 16 "$work/clip/recording.h264" >"$out"
  tail -c +17 "$work/clip/recording.h264" >"$work/body"
  for ((i = 0; i < reps; i++)); do cat "$work/body"; done >>"$out"
  rm -f "$work/body"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Over $work/rounds, one line a round, one column a command: a column's median and
# best, and the median of two columns' ratios taken round by round.
col() { awk -v c="$1" '{ print $c }' "$work/rounds" | median; }
best() { awk -v c="$1" '{ print $c }' "$work/rounds" | sort -g | head -n1; }
ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$work/rounds" | median; }
