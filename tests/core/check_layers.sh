#!/usr/bin/env bash
# Fails when a file includes a header its layer may not include. The tables are the ones
# in src/core/README.md (inside the core) and in the architecture (between the layers);
# a folder or top-level core file missing from them fails too, so a new one has to be
# given its place.
#
#   check_layers.sh <source dir>              checks <source dir>/src (and the angle-bracket
#                                             includes of tests/, bench/ and fuzz/)
#   check_layers.sh --self-test <source dir>  checks that planted wrong includes fail
set -euo pipefail

# The layers of src and what each may include besides itself ("job" is shell/job, the
# window's job that is tested without a display).
declare -A LAYER_MAY_INCLUDE=(
  [core]=""
  [batch]="core"
  [lang]=""
  [cli]="batch core"
  [job]="batch core lang"
  [shell]="job batch core lang"
)
# Layers whose files include no Qt header.
QT_FREE="core batch cli job"

# Core folder -> core folders its files may include. Every folder may include itself
# and the shared top-level headers below.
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
# Top-level core headers that any folder may include; they include only each other.
SHARED="error.h observer.h packet.h libav_owners.h media_time.h"
# The other top-level core files, by rank: one may include the folders and the top-level
# headers of a lower rank only, so the top level never climbs back up.
declare -A TOP_RANK=(
  [clip_time]=1
  [probe]=1
  [run_steps]=1
  [convert]=2
  [extract]=3
)

is_shared() {
  local name
  for name in $SHARED; do [[ "$1" == "$name" ]] && return 0; done
  return 1
}

# Sets LAYER to the layer a path under src belongs to (no subshell: it runs per include).
layer_of() {
  case "$1" in
    shell/job/*) LAYER=job ;;
    */*) LAYER=${1%%/*} ;;
    *) LAYER=. ;;
  esac
}

# Checks one include of the core file `rel` (its path under src/core) naming core/`target`.
check_core_include() {
  local rel="$1" line="$2" target="$3" room troom allowed stem tstem
  if [[ "$rel" == */* ]]; then room=${rel%%/*}; else room=.; fi
  if [[ "$target" == */* ]]; then troom=${target%%/*}; else troom=.; fi
  if [[ "$troom" == . ]] && is_shared "$target"; then return 0; fi
  if [[ "$room" == . ]]; then
    # Shared headers (and their sources) stay below every folder.
    if is_shared "${rel%.*}.h"; then
      echo "src/core/$rel: $line: a shared header includes only shared headers"
      return 1
    fi
    [[ "$troom" != . ]] && return 0
    stem=${rel%.*}
    tstem=${target%.h}
    [[ "$tstem" == "$stem" ]] && return 0
    if [[ ! -v "TOP_RANK[$tstem]" ]] || ((TOP_RANK[$tstem] >= TOP_RANK[$stem])); then
      echo "src/core/$rel: $line: $stem may not include $target (the top level includes downwards)"
      return 1
    fi
    return 0
  fi
  [[ "$troom" == "$room" ]] && return 0
  allowed=" ${MAY_INCLUDE[$room]} "
  if [[ "$allowed" != *" $troom "* ]]; then
    [[ "$troom" == . ]] && troom="the top level" || troom="$troom/"
    echo "src/core/$rel: $line: $room/ may not include $troom"
    return 1
  fi
  return 0
}

# Whether a core file `rel` (under src/core) has its place in the core's tables.
core_file_placed() {
  local rel="$1" stem
  if [[ "$rel" == */* ]]; then
    if [[ "$rel" == */*/* || ! -v "MAY_INCLUDE[${rel%%/*}]" ]]; then
      echo "src/core/$rel: folder not in the table"
      return 1
    fi
    return 0
  fi
  [[ "$rel" == *.h || "$rel" == *.cpp ]] || return 0
  is_shared "${rel%.*}.h" && return 0
  stem=${rel%.*}
  if [[ ! -v "TOP_RANK[$stem]" ]]; then
    echo "src/core/$rel: top-level file not in the table"
    return 1
  fi
  return 0
}

# A project header named in angle brackets is looked up among the system's first.
check_angle_include() {
  local root="$1" shown="$2" line="$3" target="$4" dir
  for dir in src tests bench fuzz; do
    if [[ -e "$root/$dir/$target" ]]; then
      echo "$shown: $line: a project header in angle brackets"
      return 1
    fi
  done
  return 0
}

# Prints one line per wrong include in the tree at $1; returns 1 if any. One grep reads
# every file: the check runs on a busy machine, where each process started costs.
check() {
  local root="$1" src="$1/src" bad=0 file rel layer line target tlayer allowed LAYER entry
  local include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]*)[">]'
  [[ -d "$src/core" ]] || { echo "no $src/core" >&2; return 2; }
  local -a files=()
  mapfile -d '' files < <(cd "$root" && find src tests bench fuzz -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null | sort -z)
  local -A unplaced=()
  for file in "${files[@]}"; do
    [[ "$file" == src/* ]] || continue
    rel=${file#src/}
    layer_of "$rel"
    if [[ ! -v "LAYER_MAY_INCLUDE[$LAYER]" ]]; then
      echo "$file: layer not in the table"
      unplaced[$file]=1
    elif [[ "$LAYER" == core ]] && ! core_file_placed "${rel#core/}"; then
      unplaced[$file]=1
    fi
  done
  ((${#unplaced[@]} == 0)) || bad=1
  ((${#files[@]} > 0)) || return $bad

  while IFS= read -r entry; do
    file=${entry%%:*}
    line=${entry#*:}
    [[ -v "unplaced[$file]" ]] && continue
    [[ "$line" =~ $include_re ]] || continue
    target=${BASH_REMATCH[2]}
    if [[ "$file" != src/* ]]; then
      # Outside src only the angle brackets are checked: tests may include any layer.
      if [[ "${BASH_REMATCH[1]}" == "<" ]]; then
        check_angle_include "$root" "$file" "$line" "$target" || bad=1
      fi
      continue
    fi
    rel=${file#src/}
    layer_of "$rel"
    layer=$LAYER
    if [[ "${BASH_REMATCH[1]}" == "<" ]]; then
      check_angle_include "$root" "$file" "$line" "$target" || bad=1
      if [[ " $QT_FREE " == *" $layer "* && "$target" =~ ^Q[A-Za-z] ]]; then
        echo "$file: $line: $layer/ is free of Qt"
        bad=1
      fi
      continue
    fi
    # Every quoted include names its header from src, so no path slips past.
    layer_of "$target"
    tlayer=$LAYER
    if [[ "$tlayer" == . || ! -v "LAYER_MAY_INCLUDE[$tlayer]" ]]; then
      echo "$file: $line: not a path from src"
      bad=1
      continue
    fi
    if [[ "$tlayer" != "$layer" ]]; then
      allowed=" ${LAYER_MAY_INCLUDE[$layer]} "
      if [[ "$allowed" != *" $tlayer "* ]]; then
        echo "$file: $line: $layer may not include $tlayer"
        bad=1
        continue
      fi
    fi
    if [[ "$layer" == core ]]; then
      check_core_include "${rel#core/}" "$line" "${target#core/}" || bad=1
    fi
  done < <(cd "$root" && grep -HE '^[[:space:]]*#[[:space:]]*include' "${files[@]}" || true)
  return $bad
}

# Copies the sources, plants one wrong include, and expects the check to name it.
self_test() {
  local source="$1" scratch
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  local cases=(
    "src/core/recording/recording_scanner.h|#include \"core/video/access_units.h\"|recording/ may not include video/"
    "src/core/video/access_units.h|#include \"core/mp4/mp4_writer.h\"|video/ may not include mp4/"
    "src/core/video/nal_units.cpp|#include \"core/audio/alaw.h\"|video/ may not include audio/"
    "src/core/audio/alaw.h|#include \"core/convert.h\"|audio/ may not include the top level"
    "src/core/files/file_util.h|#include \"core/recording/recording_scanner.h\"|files/ may not include recording/"
    "src/core/packet.h|#include \"core/video/access_units.h\"|a shared header includes only shared headers"
    "src/core/run_steps.h|#include \"core/convert.h\"|run_steps may not include convert.h"
    "src/core/probe.cpp|#include \"core/run_steps.h\"|probe may not include run_steps.h"
    "src/core/convert.cpp|#include \"core/extract.h\"|convert may not include extract.h"
    "src/core/mp4/edit_list.cpp|#include \"edit_list.h\"|not a path from src"
    "src/core/newroom/thing.h|#include \"core/error.h\"|folder not in the table"
    "src/core/newthing.h|#include \"core/error.h\"|top-level file not in the table"
    "src/core/error.cpp|#include <core/error.h>|a project header in angle brackets"
    "src/core/error.cpp|#include \"batch/run.h\"|core may not include batch"
    "src/core/probe.cpp|#include \"lang/profile.h\"|core may not include lang"
    "src/batch/run.cpp|#include \"shell/mirovex_dlg.h\"|batch may not include shell"
    "src/batch/run.cpp|#include \"cli/console.h\"|batch may not include cli"
    "src/batch/plan.h|#include \"lang/profile.h\"|batch may not include lang"
    "src/cli/console.cpp|#include \"shell/job/batch_job.h\"|cli may not include job"
    "src/cli/console.cpp|#include \"shell/mirovex_dlg.h\"|cli may not include shell"
    "src/lang/profile.cpp|#include \"core/error.h\"|lang may not include core"
    "src/shell/job/batch_job.cpp|#include \"shell/mirovex_dlg.h\"|job may not include shell"
    "src/shell/job/batch_job.h|#include <QString>|job/ is free of Qt"
    "src/batch/run.h|#include <QObject>|batch/ is free of Qt"
    "src/shell/mirovex_dlg.cpp|#include \"cli/console.h\"|shell may not include cli"
    "src/shell/mirovex_dlg.cpp|#include <shell/mirovex_dlg.h>|a project header in angle brackets"
    "src/newlayer/thing.h|#include \"core/error.h\"|layer not in the table"
    "tests/core/test_convert.cpp|#include <support/test_files.h>|a project header in angle brackets"
  )
  local failed=0 row file line want out dir
  check "$source" >/dev/null || { echo "self-test: the tree itself fails the check"; return 1; }
  [[ -e "$source/tests/support/test_files.h" ]] ||
    { echo "self-test: tests/support/test_files.h is gone; choose another header"; return 1; }
  cp -r "$source/src" "$scratch/src"
  mkdir -p "$scratch/tests"
  for dir in support core; do cp -r "$source/tests/$dir" "$scratch/tests/$dir"; done
  for row in "${cases[@]}"; do
    IFS='|' read -r file line want <<<"$row"
    # The planted line goes at the end of a copy of the file and is taken out again.
    local had=0 kept=""
    if [[ -e "$scratch/$file" ]]; then had=1; kept=$(<"$scratch/$file"); fi
    mkdir -p "$(dirname "$scratch/$file")"
    printf '%s\n' "$line" >>"$scratch/$file"
    if out=$(check "$scratch"); then
      echo "self-test: not caught: $line in $file"
      failed=1
    elif [[ "$out" != *"$file"*"$want"* ]]; then
      echo "self-test: $line in $file gave: $out"
      failed=1
    fi
    if ((had)); then printf '%s\n' "$kept" >"$scratch/$file"; else rm -f "$scratch/$file"; fi
  done
  check "$scratch" >/dev/null || { echo "self-test: a planted line was not taken out"; failed=1; }
  return $failed
}

if [[ "${1:-}" == --self-test ]]; then
  self_test "${2:?source dir}"
else
  check "${1:?source dir}"
fi
