#!/usr/bin/env bash
# Every test: the normal build, the installed tree and the Debian package,
# the sanitizer build, valgrind on the unit tests and the simulator, the
# unit and end-to-end tests on 32-bit ARM and big-endian MIPS under
# qemu-user, the plug-in against musl, the shipped plug-in's footprint, and
# the lab (as root).
# AUTOWAN_JOBS caps the parallel jobs (default: every processor).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh

jobs=${AUTOWAN_JOBS:-$(nproc)}
export AUTOWAN_JOBS=$jobs
# A section's header, with the time since the start.
section() { echo "== $* [${SECONDS} s]"; }

bash scripts/check-floors.sh
section "build"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUTOWAN_SIM=ON -DAUTOWAN_BENCH=ON -DAUTOWAN_TESTS=ON -DAUTOWAN_SANITIZE=OFF
section "tests"
ctest --test-dir build --output-on-failure -j"$jobs"

section "install into a staging directory, a host built with pkg-config, the installed gwsim"
bash scripts/check-install.sh build

section "Debian package"
bash scripts/check-package.sh build

section "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DAUTOWAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# Exit codes of their own, so that a sanitizer report is never taken for a
# simulator run that was expected to fail.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

section "unit tests under valgrind"
bash scripts/valgrind.sh build
for scenario in "" sim/scenarios/adsl_vcmux.yaml sim/scenarios/two_uplinks.yaml; do
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    build/sim/gwsim --quiet --plugin build/src/libautowan.so $scenario
  echo "valgrind: gwsim ${scenario:-built-in scenario} clean"
done

# The gateways: 32-bit ARM (little-endian) and 32-bit MIPS (big-endian). The
# plug-in, the platform stand-ins and the tests are built with the target's
# toolchain and run under qemu-user. On ARM the simulator and its scenario
# tests come along (Debian's armhf YAML library); Debian builds no YAML
# library for big-endian MIPS, so there the simulator stays on the build
# machine.
for target in arm-linux-gnueabihf mips-linux-gnu; do
  section "tests on $target under qemu-user"
  dir=build-${target%%-*}-test
  sim=ON; [ "$target" = mips-linux-gnu ] && sim=OFF
  bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$target.cmake" \
    -DAUTOWAN_SIM=$sim -DAUTOWAN_BENCH=OFF -DAUTOWAN_TESTS=ON
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
done

# The plug-in as it is shipped (MinSizeRel, alone) for each gateway and
# against musl: its symbol table, then its size.
section "the shipped plug-in: footprint and symbol checks (ARM, MIPS, musl)"
bash scripts/footprint.sh arm mips musl
bash scripts/check-symbols.sh build-arm/src/libautowan.so arm-linux-gnueabihf-readelf
bash scripts/check-symbols.sh build-mips/src/libautowan.so mips-linux-gnu-readelf
bash scripts/check-symbols.sh --libc "$(sed -n 's/^AUTOWAN_MUSL_LIBC:[A-Z]*=//p' build-musl/CMakeCache.txt)" \
  build-musl/src/libautowan.so

section "the lab (root only)"; bash scripts/lab.sh build
section "all tests passed"
