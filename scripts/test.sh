#!/usr/bin/env bash
# Every test: the normal build, the sanitizer build, valgrind on the unit
# tests and the simulator, and cross builds of the plug-in for 32-bit ARM and
# MIPS gateways.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh

jobs=$(nproc)
bash scripts/check-floors.sh
echo "== build"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUTOWAN_SIM=ON -DAUTOWAN_BENCH=ON -DAUTOWAN_TESTS=ON -DAUTOWAN_SANITIZE=OFF
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DAUTOWAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# Exit codes of their own, so that a sanitizer report is never taken for a
# simulator run that was expected to fail.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== unit tests under valgrind"
bash scripts/valgrind.sh build
for scenario in "" sim/scenarios/adsl_vcmux.yaml sim/scenarios/two_uplinks.yaml; do
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    build/sim/gwsim --quiet --plugin build/src/libautowan.so $scenario
  echo "valgrind: gwsim ${scenario:-built-in scenario} clean"
done

# The gateways: 32-bit ARM (little-endian) and 32-bit MIPS (big-endian). The
# records' layout is asserted at compile time on both.
for target in arm-linux-gnueabihf mips-linux-gnu; do
  echo "== cross build for $target"
  dir=build-${target%%-*}
  bash scripts/build.sh "$dir" -DAUTOWAN_PLUGIN_ONLY=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$target.cmake"
  bash scripts/check-symbols.sh "$dir/src/libautowan.so" "$target-readelf"
  "$target-strip" -o "$dir/libautowan.stripped.so" "$dir/src/libautowan.so"
  echo "$target plug-in: $(stat -c %s "$dir/libautowan.stripped.so") bytes stripped," \
       "$("$target-size" "$dir/libautowan.stripped.so" | awk 'NR == 2 { print $4 }') bytes of code and data"
done

echo "== the lab (root only)"; bash scripts/lab.sh build
echo "== all tests passed"
