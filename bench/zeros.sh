#!/usr/bin/env bash
# Zero padding: a 4-second recording followed by MB (default 256) MiB of zeros, and the
# same followed by as many bytes of other data (no 0x00 or 0x01), each converted by the
# core and read by dd bs=1M, ROUNDS times (default 3). Prints elapsed seconds and peak
# memory (/usr/bin/time) per run.
# Usage: bench/zeros.sh [MB=256] [rounds=3]
set -euo pipefail
cd "$(dirname "$0")/.."
mb="${1:-256}"
rounds="${2:-3}"
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
  -DMIROVEX_BUILD_TESTS=OFF -DMIROVEX_BUILD_BENCH=ON >/dev/null
cmake --build build-rel --target bench_core_convert -j2 >/dev/null
convert="$PWD/build-rel/bench/bench_core_convert"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-zeros.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fixture=tests/fixtures/cam25/recording.h264
{ cat "$fixture"; head -c $((mb << 20)) /dev/zero; } >"$work/zeros.h264"
{ cat "$fixture"; head -c $((mb << 20)) /dev/urandom | tr '\000\001' '\002\003'; } \
  >"$work/other.h264"
for file in zeros other; do
  cat "$work/$file.h264" >/dev/null  # in the page cache for every run alike
  for ((i = 1; i <= rounds; i++)); do
    /usr/bin/time -f "$file dd      %e s  %M KiB" dd if="$work/$file.h264" of=/dev/null bs=1M 2>&1 |
      grep "^$file"
    /usr/bin/time -f "$file convert %e s  %M KiB" "$convert" "$work/$file.h264" "$work/out.mp4"
    ls -l "$work/out.mp4" | awk '{print "  mp4 bytes", $5}'
  done
done
