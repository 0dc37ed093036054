#!/usr/bin/env bash
# Installs the build into a staging root and checks what a desktop user gets: every
# file in place, the launcher entry and the metadata valid, both programs answering
# --version without a display, and the installed window translated when started from
# an empty home folder.
# Usage: check_install.sh BUILD_DIR
set -uo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/mirovex-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >/dev/null || { echo "FAIL: cmake --install" >&2; exit 1; }
usr="$stage/root/usr"
app=io.mirovex.Mirovex

# Every file the package must carry.
expected=(
  bin/mirovex bin/mirovex-convert
  share/mirovex/option.ini
  share/mirovex/Language/English.lang share/mirovex/Language/Russian.lang
  share/mirovex/Language/SimpChinese.lang
  share/applications/$app.desktop
  share/metainfo/$app.metainfo.xml
  share/mime/packages/$app.xml
  share/icons/hicolor/scalable/apps/$app.svg
  share/man/man1/mirovex.1.gz share/man/man1/mirovex-convert.1.gz
  share/doc/mirovex/copyright share/doc/mirovex/changelog.gz
)
for size in 16 24 32 48 64 72 96 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$app.png")
done
for f in "${expected[@]}"; do
  [ -f "$usr/$f" ] || fail "missing $f"
done
for exe in mirovex mirovex-convert; do
  [ -x "$usr/bin/$exe" ] || fail "$exe is not executable"
done
for size in 16 24 32 48 64 72 96 128 256; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/$app.png"
  [ -f "$png" ] && ! file -b "$png" | grep -q "PNG image data, $size x $size" && fail "icon $png is not ${size}x${size}"
done
unexpected=$(cd "$usr" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"

# The launcher entry, the metadata, the MIME type and the man pages.
desktop-file-validate "$usr/share/applications/$app.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=mirovex %F' "$usr/share/applications/$app.desktop" || fail "launcher does not pass the files"
for lang in ru zh_CN; do
  grep -q "^Name\[$lang\]=" "$usr/share/applications/$app.desktop" || fail "no Name[$lang]"
done
appstreamcli validate --no-net "$usr/share/metainfo/$app.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate --no-net"
xmllint_ok=$(python3 -c 'import sys,xml.dom.minidom as m; m.parse(sys.argv[1]); print("ok")' "$usr/share/mime/packages/$app.xml" 2>/dev/null)
[ "$xmllint_ok" = ok ] || fail "MIME type file is not well-formed XML"
for page in mirovex mirovex-convert; do
  out=$(zcat "$usr/share/man/man1/$page.1.gz" | MANWIDTH=80 man -l - 2>&1) || fail "man $page"
  grep -q "^NAME" <<<"$out" || fail "man $page has no NAME section"
done

# Nothing that a software centre or a packager reads points at a placeholder.
placeholders=$(grep -rlE '\.(example|invalid|test)\b|example\.(com|org|net)' \
  "$usr/share/metainfo" "$usr/share/applications" "$usr/share/mime" "$usr/share/doc/mirovex/copyright")
[ -z "$placeholders" ] || fail "placeholder addresses in: $placeholders"

# The copyright file is machine-readable and carries the same licence text as LICENSE.
copyright="$usr/share/doc/mirovex/copyright"
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright file is not in the machine-readable format"
licence_text=$(awk '/^License: Expat$/ { if (seen++) { body = 1; next } } body && /^[^ ]/ { exit }
  body { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' "$copyright")
[ "$licence_text" = "$(sed '1,/^Copyright/d' "$source_dir/LICENSE" | sed '/./,$!d')" ] ||
  fail "the copyright file's licence text differs from LICENSE"
grep -q '<project_license>MIT</project_license>' "$usr/share/metainfo/$app.metainfo.xml" ||
  fail "metainfo names no project licence"

# The changelog's newest entry is the version the programs report.
zcat "$usr/share/doc/mirovex/changelog.gz" >"$stage/changelog" || fail "changelog.gz is not gzip"
changelog_version=$(dpkg-parsechangelog -l "$stage/changelog" -S Version 2>&1)
program_version=$("$usr/bin/mirovex-convert" --version 2>&1 | sed -n 's/^mirovex-convert //p')
[ "$changelog_version" = "$program_version" ] ||
  fail "changelog's newest version $changelog_version, programs report $program_version"

# A recording is offered to Mirovex by its name, and without a name's help by the video
# head it opens with; a bare video stream is not.
mime="$stage/xdg/mime"
mkdir -p "$mime/packages" "$stage/files"
cp /usr/share/mime/packages/freedesktop.org.xml "$usr/share/mime/packages/$app.xml" "$mime/packages/"
XDG_DATA_DIRS="$stage/xdg" update-mime-database "$mime" || fail "update-mime-database"
while IFS='|' read -r what fixture name type; do
  cp "$source_dir/tests/fixtures/$fixture" "$stage/files/$name"
  got=$(env -i PATH="$PATH" HOME="$stage/files" XDG_DATA_HOME="$stage/none" XDG_DATA_DIRS="$stage/xdg" \
    gio info -a standard::content-type "$stage/files/$name" 2>&1 | sed -n 's/^ *standard::content-type: //p')
  [ "$got" = "$type" ] || fail "MIME $what: $name is \"$got\", expected $type"
done <<EOF_TABLE
recording by name|cam25/recording.h264|cam25.h264|application/x-mirovex-recording
H.265 recording by name|cam15/recording.h265|cam15.h265|application/x-mirovex-recording
recording without extension|cam15/recording.h265|CH01_0001|application/x-mirovex-recording
recording with an unknown extension|cam25/recording.h264|cam25.rec|application/x-mirovex-recording
video stream without its head|cam15/video.h265|stream|application/octet-stream
EOF_TABLE

# Both programs answer without a display.
for exe in mirovex mirovex-convert; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$exe" --version 2>&1)
  status=$?
  [ $status -eq 0 ] || fail "$exe --version exited $status: $out"
  grep -Eqx "$exe [0-9]+\.[0-9]+\.[0-9]+" <<<"$out" || fail "$exe --version printed: $out"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$exe" --help 2>&1)
  status=$?
  [ $status -eq 0 ] || fail "$exe --help exited $status"
  grep -q "^Usage: $exe " <<<"$out" || fail "$exe --help printed: $out"
done

# The installed window, started as a launcher starts it: in an empty home folder.
# Prints: "title: ...", "qt: <Qt's Cancel>", "recording: ...".
window() {  # window HOME_DIR [VAR=VALUE...] -- [ARGS...]
  local home=$1
  shift
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  (cd "$home" && env -i PATH="$PATH" HOME="$home" QT_QPA_PLATFORM=offscreen \
    XDG_RUNTIME_DIR="$stage/runtime" MIROVEX_PRINT_TEXTS=1 ASAN_OPTIONS=detect_leaks=0 \
    "${vars[@]}" "$usr/bin/mirovex" "$@" 2>/dev/null)
}
expect() {  # expect WHAT OUTPUT LINE
  grep -qxF -- "$3" <<<"$2" || fail "$1: expected \"$3\" in: $2"
}
mkdir -p "$stage/runtime" && chmod 700 "$stage/runtime"
title_ru='title: Mirovex — преобразование записи в MP4'
title_zh='title: Mirovex — 录像转换为 MP4'
title_en='title: Mirovex — recording to MP4'

# The locale chooses while no option file but the installed default exists.
while IFS='|' read -r what vars title qt; do
  home=$(mktemp -d "$stage/home-XXXXXX")
  read -ra assignments <<<"$vars"
  out=$(window "$home" "${assignments[@]}" --)
  expect "$what" "$out" "$title"
  expect "$what" "$out" "qt: $qt"
  [ -z "$(ls -A "$home")" ] || fail "$what: the window left files in the home folder"
done <<EOF_TABLE
Russian locale|LANG=ru_RU.UTF-8|$title_ru|Отмена
Chinese locale|LANG=zh_CN.UTF-8|$title_zh|取消
LANGUAGE list|LANG=de_DE.UTF-8 LANGUAGE=de:zh_CN|$title_zh|取消
no locale|LANG=C|$title_en|Cancel
other language|LC_ALL=fr_FR.UTF-8 LANG=ru_RU.UTF-8|$title_en|Cancel
EOF_TABLE

# ~/.config/mirovex/option.ini chooses, over the locale; $XDG_CONFIG_HOME moves it; an
# option.ini in the working folder wins over both.
home=$(mktemp -d "$stage/home-XXXXXX")
mkdir -p "$home/.config/mirovex" "$home/xdg/mirovex"
printf '[Option]\nLanguage=1\n' >"$home/.config/mirovex/option.ini"
expect "user option file" "$(window "$home" LANG=ru_RU.UTF-8 --)" "$title_zh"
expect "user option file, Qt" "$(window "$home" LANG=ru_RU.UTF-8 --)" "qt: 取消"
printf '[Option]\nLanguage=0\n' >"$home/xdg/mirovex/option.ini"
expect "XDG_CONFIG_HOME" "$(window "$home" LANG=en_US.UTF-8 XDG_CONFIG_HOME="$home/xdg" --)" "$title_ru"
printf '[Option]\nLanguage=2\n' >"$home/option.ini"
expect "working folder option file" "$(window "$home" LANG=ru_RU.UTF-8 --)" "$title_en"

# One recording given as an argument (the launcher's %F) fills the recording field;
# several, or a folder, go into the list, each recording known by its content.
home=$(mktemp -d "$stage/home-XXXXXX")
out=$(window "$home" LANG=C -- "$home/cam 01.h264")
expect "recording argument" "$out" "recording: $home/cam 01.h264"
fixture="$(dirname "$0")/../fixtures/cam25/recording.h264"
mkdir -p "$home/usb/ch2"
cp "$fixture" "$home/cam 01.h264"
cp "$fixture" "$home/usb/ch2/cam02.dat"
echo "notes" >"$home/usb/notes.txt"
out=$(window "$home" LANG=C -- "$home/cam 01.h264" "$home/usb")
expect "several recordings" "$out" "list: 2"
expect "several recordings, field" "$out" "recording: "

[ $failures -eq 0 ] && echo "install checks passed" && exit 0
echo "$failures install check(s) failed" >&2
exit 1
