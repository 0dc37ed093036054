#!/usr/bin/env bash
# Junk that never ends a picture: the 4-second cam25 fixture followed by MB (default
# 2560, past the 2 GiB an int holds) MiB of bytes without 0x00 and 0x01, converted by the
# command-line converter with -v. Prints elapsed seconds, peak memory (maximum resident
# set, /usr/bin/time -v) and what the conversion said. Goal: peak under 64 MB whatever MB.
# Usage: bench/junk.sh [MB=2560]; CONVERT=path uses that converter instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."
mb="${1:-2560}"
convert="${CONVERT:-}"
if [[ -z "$convert" ]]; then
  cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DMIROVEX_BUILD_GUI=OFF \
    -DMIROVEX_BUILD_TESTS=OFF >/dev/null
  cmake --build build-rel --target mirovex-convert -j2 >/dev/null
  convert="$PWD/build-rel/src/cli/mirovex-convert"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/mirovex-junk.XXXXXX")"
trap 'rm -rf "$work"' EXIT
{ cat tests/fixtures/cam25/recording.h264; head -c $((mb << 20)) /dev/urandom | tr '\000\001' '\002\003'; } \
  >"$work/junk.h264"
/usr/bin/time -v "$convert" -y -j 1 -v -o "$work/out.mp4" "$work/junk.h264" 2>"$work/time.txt" |
  grep -v '^$' || true
grep -E "Elapsed|Maximum resident" "$work/time.txt"
grep -E "damage|converted" "$work/time.txt" || true
ls -l "$work/out.mp4" | awk '{print "mp4 bytes", $5}'
