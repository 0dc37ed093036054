#!/usr/bin/env bash
# Fails when a file in src/core includes a header its folder may not include. The
# table is the one in src/core/README.md; a folder missing from it fails too, so a new
# one has to be given its place.
#
#   check_layers.sh <source dir>              checks <source dir>/src/core
#   check_layers.sh --self-test <source dir>  checks that planted wrong includes fail
set -euo pipefail

# Folder -> folders its files may include ("." is every top-level file). Every folder
# may include itself and the shared top-level headers below.
declare -A MAY_INCLUDE=(
  [files]=""
  [recording]="files"
  [video]="recording files"
  [audio]="recording files"
  [mp4]="video audio recording files"
  [index]="video recording files"
  [plan]="index video audio recording files"
  [copy]="plan index mp4 video audio recording files"
  [preview]="index video recording files"
)
# Top-level headers that any folder may include; they include only each other.
SHARED="error.h observer.h packet.h libav_owners.h media_time.h"

is_shared() {
  local name
  for name in $SHARED; do [[ "$1" == "$name" ]] && return 0; done
  return 1
}

# Prints one line per wrong include in the tree at $1 (its src/core); returns 1 if any.
check() {
  local core="$1/src/core" bad=0 file rel room line target troom allowed
  [[ -d "$core" ]] || { echo "no $core" >&2; return 2; }
  while IFS= read -r -d '' file; do
    rel=${file#"$core"/}
    if [[ "$rel" == */* ]]; then
      room=${rel%%/*}
      if [[ "$rel" == */*/* || ! -v "MAY_INCLUDE[$room]" ]]; then
        echo "src/core/$rel: folder not in the table"
        bad=1
        continue
      fi
    else
      room=.
    fi
    while IFS= read -r line; do
      # Every quoted include names its header from src, so no path slips past.
      if [[ ! "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]core/([^\"\>]*)[\"\>] ]]; then
        if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\" ]]; then
          echo "src/core/$rel: $line: not a core/ path"
          bad=1
        fi
        continue
      fi
      target=${BASH_REMATCH[1]}
      if [[ "$target" == */* ]]; then troom=${target%%/*}; else troom=.; fi
      if [[ "$troom" == . ]] && is_shared "$target"; then
        continue
      fi
      if [[ "$room" == . ]]; then
        # Shared headers (and their sources) stay below every folder.
        if is_shared "${rel%.cpp}.h" || is_shared "$rel"; then
          echo "src/core/$rel: $line: a shared header includes only shared headers"
          bad=1
        fi
        continue
      fi
      [[ "$troom" == "$room" ]] && continue
      allowed=" ${MAY_INCLUDE[$room]} "
      if [[ "$allowed" != *" $troom "* ]]; then
        [[ "$troom" == . ]] && troom="the top level" || troom="$troom/"
        echo "src/core/$rel: $line: $room/ may not include $troom"
        bad=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$core" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
  return $bad
}

# Copies the tree, plants one wrong include, and expects the check to name it.
self_test() {
  local source="$1" scratch
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  local cases=(
    "recording/recording_scanner.h|#include \"core/video/access_units.h\"|recording/ may not include video/"
    "video/access_units.h|#include \"core/mp4/mp4_writer.h\"|video/ may not include mp4/"
    "video/nal_units.cpp|#include \"core/audio/alaw.h\"|video/ may not include audio/"
    "audio/alaw.h|#include \"core/convert.h\"|audio/ may not include the top level"
    "files/file_util.h|#include \"core/recording/recording_scanner.h\"|files/ may not include recording/"
    "packet.h|#include \"core/video/access_units.h\"|a shared header includes only shared headers"
    "mp4/edit_list.cpp|#include \"edit_list.h\"|not a core/ path"
    "newroom/thing.h|#include \"core/error.h\"|folder not in the table"
  )
  local failed=0 row file line want out
  check "$source" >/dev/null || { echo "self-test: the tree itself fails the check"; return 1; }
  for row in "${cases[@]}"; do
    IFS='|' read -r file line want <<<"$row"
    rm -rf "$scratch/src"
    mkdir -p "$scratch/src"
    cp -r "$source/src/core" "$scratch/src/core"
    mkdir -p "$(dirname "$scratch/src/core/$file")"
    printf '%s\n' "$line" >>"$scratch/src/core/$file"
    if out=$(check "$scratch"); then
      echo "self-test: not caught: $line in $file"
      failed=1
    elif [[ "$out" != *"src/core/$file"*"$want"* ]]; then
      echo "self-test: $line in $file gave: $out"
      failed=1
    fi
  done
  return $failed
}

if [[ "${1:-}" == --self-test ]]; then
  self_test "${2:?source dir}"
else
  check "${1:?source dir}"
fi
