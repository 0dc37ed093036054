#!/usr/bin/env bash
# A hole in the sound: the cam25 pictures labelled 1 fps and laid out HOURS (default 8)
# hours long, with 2 s of sound before them and 2 s after, so everything between is
# silence the conversion adds. Converted by the core ROUNDS times (default 3); prints
# elapsed seconds and peak memory (/usr/bin/time) per run.
# Usage: bench/sound_gap.sh [hours=8] [rounds=3]
set -euo pipefail
cd "$(dirname "$0")/.."
hours="${1:-8}"
rounds="${2:-3}"
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
  -DMIROVEX_BUILD_TESTS=OFF >/dev/null
cmake --build build-rel --target bench_core_convert -j2 >/dev/null
convert="$PWD/build-rel/bench/bench_core_convert"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-gap.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 - "$hours" tests/fixtures/cam25/video.h264 "$work/gap.h264" <<'PY'
import sys
hours, video, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
stream = open(video, 'rb').read()[1:]  # video.h264 begins with the head's stand-in byte
pictures_per_copy = 100
copies = hours * 3600 // pictures_per_copy
def audio(seconds):
    data = bytes((i * 37) & 0xFF for i in range(8000 * seconds))
    return b''.join(b'\x00\x00\x01\xfa\x0e\x00' + len(data[i:i + 4000]).to_bytes(2, 'little') +
                    data[i:i + 4000] for i in range(0, len(data), 4000))
with open(out, 'wb') as f:
    f.write(b'\x00\x00\x01\xfc\x00\x01' + bytes(10))
    f.write(audio(2))
    for _ in range(copies):
        f.write(stream)
    f.write(audio(2))
PY
ls -l "$work/gap.h264" | awk '{print "recording bytes", $5}'
cat "$work/gap.h264" >/dev/null
for ((i = 1; i <= rounds; i++)); do
  /usr/bin/time -f "gap of ${hours} h: convert %e s  %M KiB" "$convert" "$work/gap.h264" "$work/out.mp4"
  ls -l "$work/out.mp4" | awk '{print "  mp4 bytes", $5}'
done
