#!/usr/bin/env bash
# Checks a built plug-in against its binary interface:
#   - it exports exactly the symbols of the version script src/libautowan.map;
#   - every undefined symbol is a platform function of the host (the
#     functions declared in include/autowan/platform.h) or comes from the C
#     library, and every platform function is undefined (one that the
#     header lists as never called is not named at all);
#   - it needs no library but the C library: glibc (libc.so.6), musl
#     (libc.so) or uClibc (libc.so.0, libc.so.1).
# A glibc plug-in's C library symbols carry glibc's versions; musl and uClibc
# have none, so their symbols are looked up in the C library itself, named
# with --libc.
# Usage: check-symbols.sh [--libc LIBC.so] LIBAUTOWAN.so [READELF]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
libc=
if [ "${1:-}" = --libc ]; then
  libc=$2
  shift 2
fi
so=$1
readelf=${2:-readelf}

# The names, each kept in one place: the version script's global section,
# and every function declared in the platform header.
exports=$(sed -n '/global:/,/local:/{s/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p}' "$top/src/libautowan.map" | sort -u)
declared() { sed -n 's/^[A-Za-z_][A-Za-z0-9_ ]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' | sort -u; }
platform=$(declared < "$top/include/autowan/platform.h")
uncalled=$(sed -n '/never called by the plug-in/,$p' "$top/include/autowan/platform.h" | declared)
if [ -z "$exports" ] || [ -z "$platform" ]; then
  echo "check-symbols: no export list or no platform functions found" >&2
  exit 2
fi

fail=0
syms=$("$readelf" --dyn-syms -W "$so" | awk 'NR > 3 && $8 != "" { print $5, $6, $7, $8 }')

defined=$(echo "$syms" | awk '$3 != "UND" && ($1 == "GLOBAL" || $1 == "WEAK") { sub(/@.*/, "", $4); print $4 }' | sort -u)
if [ "$defined" != "$exports" ]; then
  echo "exported symbols differ (< built, > version script):"
  diff <(echo "$defined") <(echo "$exports") || true
  fail=1
fi

needed=$("$readelf" -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u | tr '\n' ' ')
case "$needed" in
  "libc.so.6 ") clib=glibc ;;
  "libc.so ") clib=musl ;;
  "libc.so.0 " | "libc.so.1 ") clib=uClibc ;;
  *) echo "NEEDED entries: ${needed:-none }(only the C library is allowed)"; clib=; fail=1 ;;
esac
libc_syms=
if [ -n "$libc" ]; then
  libc_syms=$("$readelf" --dyn-syms -W "$libc" | awk 'NR > 3 && $7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") { sub(/@.*/, "", $8); print $8 }' | sort -u)
elif [ -n "$clib" ] && [ "$clib" != glibc ]; then
  echo "check-symbols: a $clib plug-in is checked against its C library: name it with --libc" >&2
  exit 2
fi

while read -r bind _ ndx name; do
  [ "$ndx" = "UND" ] || continue
  base=${name%%@*}
  grep -qx -- "$base" <<<"$platform" && continue
  case "$name" in *@GLIBC_*) continue ;; esac
  if [ -n "$libc_syms" ] && grep -qx -- "$base" <<<"$libc_syms"; then continue; fi
  case "$base" in __gmon_start__|_ITM_*|__cxa_finalize) [ "$bind" = WEAK ] && continue ;; esac
  echo "unexpected undefined symbol: $name ($bind)"
  fail=1
done <<< "$syms"

# Every platform function is the host's: undefined here, never a copy of
# the plug-in's own.
undefined=$(echo "$syms" | awk '$3 == "UND" { sub(/@.*/, "", $4); print $4 }' | sort -u)
named=$(echo "$syms" | awk '{ sub(/@.*/, "", $4); print $4 }' | sort -u)
for f in $platform; do
  if grep -qx -- "$f" <<<"$uncalled"; then
    if grep -qx -- "$f" <<<"$named"; then
      echo "platform function $f is listed as never called, yet the plug-in names it"
      fail=1
    fi
  elif ! grep -qx -- "$f" <<<"$undefined"; then
    echo "platform function $f is not left undefined for the host"
    fail=1
  fi
done

if [ $fail -ne 0 ]; then
  echo "check-symbols: $so FAILED"
  exit 1
fi
echo "check-symbols: $so exports the $(echo "$exports" | wc -l) symbols of its interface," \
     "leaves the $(($(echo "$platform" | wc -l) - $(echo "$uncalled" | grep -c .))) platform functions it calls to the host" \
     "and needs only $clib's C library"
