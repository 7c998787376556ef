#!/usr/bin/env bash
# Every test: the normal build, the sanitizer build, valgrind on the unit
# tests, and a cross build of the plug-in for a 32-bit ARM gateway.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh

jobs=$(nproc)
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

echo "== cross build for 32-bit ARM"
bash scripts/build.sh build-arm -DAUTOWAN_PLUGIN_ONLY=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/arm-linux-gnueabihf.cmake"
bash scripts/check-symbols.sh build-arm/src/libautowan.so arm-linux-gnueabihf-readelf
arm-linux-gnueabihf-strip -o build-arm/libautowan.stripped.so build-arm/src/libautowan.so
echo "ARM plug-in: $(stat -c %s build-arm/libautowan.stripped.so) bytes stripped"

echo "== all tests passed"
