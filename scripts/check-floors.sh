#!/usr/bin/env bash
# Checks that the plug-in's folders stand as floors: a file includes headers
# of its own folder and of the folders below it, never of one above, and the
# host's platform header is included by the frame (src/sl) alone.
# Usage: check-floors.sh [SRC_DIR]
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}

# Lowest first.
floors="sl model probe detect result service"

floor_of() {
  local i=0 f
  for f in $floors; do
    [ "$f" = "$1" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}

fail=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  dir=${rel%%/*}
  [ "$dir" != "$rel" ] || continue
  own=$(floor_of "$dir")
  if [ "$own" -lt 0 ]; then
    echo "$rel: folder '$dir' has no floor in scripts/check-floors.sh"
    fail=1
    continue
  fi
  while IFS= read -r inc; do
    target=${inc%%/*}
    if [ "$inc" = "autowan/platform.h" ]; then
      if [ "$dir" != sl ]; then
        echo "$rel: includes autowan/platform.h outside src/sl"
        fail=1
      fi
      continue
    fi
    [ "$target" != "$inc" ] || continue
    floor=$(floor_of "$target")
    [ "$floor" -ge 0 ] || continue
    if [ "$floor" -gt "$own" ]; then
      echo "$rel: includes $inc from '$target', a floor above '$dir'"
      fail=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "$fail" -ne 0 ]; then
  exit 1
fi
echo "check-floors: every include of $src stands on its own floor or below ($floors)"
