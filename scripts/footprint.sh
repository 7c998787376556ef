#!/usr/bin/env bash
# The plug-in as an integrator ships it: for each target, builds it alone
# (MinSizeRel, the target's toolchain file, build-TARGET/) and prints the
# stripped size (against the gateway's budget), the NEEDED entries and the
# exported symbols.
# Usage: footprint.sh [TARGET[=BUILD_DIR]...]   targets: arm mips musl
#                                              (default: all, each alone)
# TARGET=BUILD_DIR measures the plug-in of a tree that is built already with
# the target's toolchain as MinSizeRel (the test command's target trees,
# whose plug-in is the shipped one): it is not built a second time alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ $# -gt 0 ] || set -- arm mips musl
over=0

for arg in "$@"; do
  target=${arg%%=*}
  dir=
  [ "$target" = "$arg" ] || dir=${arg#*=}
  case "$target" in
    arm) toolchain=arm-linux-gnueabihf; tools=arm-linux-gnueabihf-; budget=28 ;;
    mips) toolchain=mips-linux-gnu; tools=mips-linux-gnu-; budget=40 ;;
    musl) toolchain=musl; tools=; budget= ;;
    *) echo "footprint: unknown target $target (arm, mips or musl)" >&2; exit 2 ;;
  esac
  if [ -z "$dir" ]; then
    dir=build-$target
    bash scripts/build.sh "$dir" -DAUTOWAN_PLUGIN_ONLY=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$toolchain.cmake" >/dev/null
  else
    cache=$dir/CMakeCache.txt
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache" 2>/dev/null || true)
    file=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$cache" 2>/dev/null || true)
    if [ "$type" != MinSizeRel ] || [ "$file" != "$top/cmake/$toolchain.cmake" ]; then
      echo "footprint: $dir is no MinSizeRel tree of cmake/$toolchain.cmake (${type:-no build type}, ${file:-no toolchain})" >&2
      exit 2
    fi
    cmake --build "$dir" --target autowan -j"${AUTOWAN_JOBS:-$(nproc)}" >/dev/null
  fi
  so=$dir/src/libautowan.so
  "${tools}strip" -o "$dir/libautowan.stripped.so" "$so"
  bytes=$(stat -c %s "$dir/libautowan.stripped.so")
  codedata=$("${tools}size" "$dir/libautowan.stripped.so" | awk 'NR == 2 { print $4 }')
  align=$("${tools}readelf" -lW "$so" | awk '$1 == "LOAD" { print $NF; exit }')
  # The file grows by whole pages: the writable segment starts where the
  # end of its RELRO part (-z relro) falls on a page boundary, past the end
  # of the read-only segments. The margin is what those segments and RELRO
  # may still grow before the file takes one more page.
  read -r rooff rosize relro < <("${tools}readelf" -lW "$so" |
    awk '$1 == "LOAD" && !/ RW / { ro = $2 " " $5 } $1 == "GNU_RELRO" { r = $6 } END { print ro, r }')
  margin=
  if [ -n "$relro" ]; then
    used=$((rooff + rosize + relro))
    margin=$(((used + align - 1) / align * align - used))
  fi
  needed=$("${tools}readelf" -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  exports=$("${tools}readelf" --dyn-syms -W "$so" |
            awk 'NR > 3 && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") { sub(/@.*/, "", $8); print $8 }' | sort)
  printf '%s (%s):\n' "$target" "$toolchain"
  printf '  stripped   %d bytes (%s KB), %d bytes of code and data, segments aligned to %s\n' \
         "$bytes" "$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1024 }')" "$codedata" "$align"
  [ -z "$margin" ] || printf '  page step  %d bytes of code and data left before the file grows by a page\n' "$margin"
  if [ -n "$budget" ]; then
    if [ "$bytes" -le $((budget * 1024)) ]; then verdict="within"; else verdict="OVER"; over=1; fi
    printf '  budget     %d KB stripped: %s\n' "$budget" "$verdict"
  fi
  printf '  NEEDED     %s\n' "$needed"
  printf '  exports    %d\n' "$(echo "$exports" | wc -l)"
  # Unquoted on purpose: the names, one a line, joined by spaces.
  # shellcheck disable=SC2086
  echo $exports | fold -s -w 88 | sed 's/^/    /'
done
# A plug-in over its gateway's budget fails the test command.
[ "$over" -eq 0 ] || { echo "footprint: a plug-in is over its budget" >&2; exit 1; }
