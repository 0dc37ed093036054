#!/usr/bin/env bash
# Makes the Debian package of a Release build and checks what a distribution checks:
# hardened, stripped programs without compiler notes, the licence and the changelog in
# place, and lintian --pedantic (when installed) with no error and no warning.
# Usage: check_package.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/mirovex-package-XXXXXX")
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
case "$build_type" in
  Release | MinSizeRel) ;;
  *) echo "check_package: $build is a '$build_type' build; packages come from Release builds" >&2
     exit 1 ;;
esac

if ! (cd "$stage" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$stage/out" >"$stage/cpack.log" 2>&1); then
  cat "$stage/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
debs=("$stage"/out/*.deb)
deb=${debs[0]}
dpkg-deb -x "$deb" "$stage/root" || { echo "FAIL: dpkg-deb -x" >&2; exit 1; }
usr="$stage/root/usr"

for f in share/doc/mirovex/copyright share/doc/mirovex/changelog.gz; do
  [ -f "$usr/$f" ] || fail "package lacks /usr/$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libfaac0 libavformat59 libqt6widgets6; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# The distribution's hardening, and nothing a stripped Debian binary would not carry.
for exe in mirovex mirovex-convert; do
  bin="$usr/bin/$exe"
  [ -f "$bin" ] || { fail "package lacks /usr/bin/$exe"; continue; }
  file -b "$bin" | grep -q ', stripped$' || fail "$exe is not stripped"
  sections=$(readelf -SW "$bin")
  grep -qE '\.comment\b' <<<"$sections" && fail "$exe has a .comment section"
  grep -qE '\.debug_' <<<"$sections" && fail "$exe has debug sections"
  readelf -dW "$bin" | grep -qE 'FLAGS_1.*\bNOW\b.*\bPIE\b' ||
    fail "$exe is not a position-independent executable bound at load time"
  readelf -lW "$bin" | grep -q GNU_RELRO || fail "$exe has no read-only relocations"
  symbols=$(readelf --dyn-syms -W "$bin")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$exe has no stack protector"
  grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$exe calls no fortified functions"
done

if command -v lintian >/dev/null; then
  report=$(lintian --pedantic -I --fail-on none "$deb" 2>&1 | grep -v 'running with root privileges')
  [ -z "$report" ] || echo "$report"
  grep -qE '^[EW]: ' <<<"$report" && fail "lintian reports errors or warnings"
else
  echo "check_package: lintian is not installed (scripts/bootstrap installs it); skipped" >&2
fi

[ $failures -eq 0 ] && echo "package checks passed: $(basename "$deb")" && exit 0
echo "$failures package check(s) failed" >&2
exit 1
