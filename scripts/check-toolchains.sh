#!/usr/bin/env bash
# The plug-in from the compilers an integrator brings, each tree the plug-in
# alone, under build-toolchains/:
#   - cmake/vendor-cross.cmake pointed at Debian's cross compilers for
#     big-endian MIPS and 32-bit ARM (its prefix, and / as its sysroot):
#     built, installed with --strip into a staging directory, its symbols
#     checked, and on each target both example hosts cross-compiled against
#     the staged headers and run under qemu-user through dry_run.sh against
#     the staged plug-in, as docs/building.md tells an integrator to;
#   - the oldest GCC and Clang of Debian that build it with warnings as
#     errors (docs/building.md names them), and the oldest Clang, whose
#     warnings stop a build with -Werror, with AUTOWAN_WERROR=OFF.
# Usage: check-toolchains.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
out=$top/build-toolchains
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() { # DIR CMAKE-OPTIONS...
  local dir=$1
  shift
  bash scripts/build.sh "$dir" -DAUTOWAN_PLUGIN_ONLY=ON "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; echo "check-toolchains: the build in $dir failed" >&2; exit 1; }
}

for target in mips:mips-linux-gnu arm:arm-linux-gnueabihf; do
  arch=${target%%:*}
  triplet=${target#*:}
  dir=$out/vendor-$arch
  build "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/vendor-cross.cmake" -DAUTOWAN_CROSS_PREFIX="$triplet-" \
    -DAUTOWAN_CROSS_SYSROOT=/
  stage=$work/stage-$arch
  DESTDIR=$stage cmake --install "$dir" --strip --prefix /usr >/dev/null
  so=$stage/usr/lib/autowan/libautowan.so
  if "$triplet-readelf" -S "$so" | grep -q '\.symtab'; then
    echo "check-toolchains: the --strip install of $arch kept the symbol table" >&2; exit 1
  fi
  echo "vendor-cross.cmake, $triplet-: built and installed stripped, $(stat -c %s "$so") bytes" \
       "(unstripped $(stat -c %s "$dir/src/libautowan.so"))"
  bash scripts/check-symbols.sh "$so" "$triplet-readelf"

  # The two commands of docs/building.md: the host cross-compiled against
  # the staged headers, run under qemu-user in dry_run.sh's private root.
  examples=$stage/usr/share/doc/libautowan/examples
  for host in example_host dsl_host; do
    "$triplet-gcc" -std=c99 -Wall -Wextra -Werror -I"$stage/usr/include" \
      -DAUTOWAN_PLUGIN_DIR="\"$stage/usr/lib/autowan\"" -rdynamic -o "$work/$host-$arch" \
      "$examples/$host.c" "$examples/example_platform.c" -ldl
    if ! "$examples/dry_run.sh" "qemu-$arch" -L "/usr/$triplet" "$work/$host-$arch" >"$work/$host-$arch.out" 2>&1; then
      cat "$work/$host-$arch.out"
      echo "check-toolchains: $host failed under qemu-$arch" >&2; exit 1
    fi
  done
  grep -q '^host: notification 87 from the plug-in, 10 parameters$' "$work/example_host-$arch.out" ||
    { cat "$work/example_host-$arch.out"; echo "check-toolchains: no report under qemu-$arch" >&2; exit 1; }
  grep -q '^host: 2 report(s), 0 mismatch(es)$' "$work/dsl_host-$arch.out" ||
    { cat "$work/dsl_host-$arch.out"; echo "check-toolchains: the DSL host's checks under qemu-$arch" >&2; exit 1; }
  echo "qemu-$arch -L /usr/$triplet: the example host reported and every check of the DSL host held"
done

# The oldest compilers: warnings are errors for those the tree is kept
# clean for; Clang 13 warns about every log line (an empty __VA_OPT__,
# which C++20 allows) and builds as a packager's build does.
for compilers in gcc-11:g++-11:ON clang-14:clang++-14:ON clang-13:clang++-13:OFF; do
  IFS=: read -r cc cxx werror <<<"$compilers"
  dir=$out/$cc
  build "$dir" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DAUTOWAN_WERROR="$werror"
  bash scripts/check-symbols.sh "$dir/src/libautowan.so" >/dev/null
  echo "$cxx ($("$cxx" -dumpfullversion 2>/dev/null || "$cxx" -dumpversion)): the plug-in built, warnings as errors $werror," \
       "$(grep -c 'warning:' "$dir.log" || true) warning line(s), its symbols checked"
done
