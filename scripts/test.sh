#!/usr/bin/env bash
# The test command.
#
#   test.sh              every section: what CI runs (.ci/run)
#   test.sh quick        the native section alone: the build and every native
#                        test (the floor check among them), then the sections
#                        it left out, each with the command that runs it
#   test.sh --list       the sections and what each checks
#   test.sh SECTION...   those sections, with the builds they need
#
# Sections that do not need each other run side by side within AUTOWAN_JOBS
# cores (default: every processor): a build or a test run takes half of
# them (all that are free when no other one can run), the VM lab one, the
# lab none (it mostly waits). The VM lab starts with the builds where a core
# is free for it, and plays once the native build has passed. Each step writes its output to
# build-logs/STEP.log. When a step ends, a line says how it went and how
# long it took, followed by its log: whole when it failed (a ctest run
# without its passing tests); when it passed, nothing of a build, the
# summary line of a ctest run, the VM lab's verdicts without the guest's
# stories, and every other step's whole log. A summary in section order
# ends the run. A section that cannot run on this machine says so and fails;
# only the two labs may be skipped, and only without root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# section|steps|what it checks
sections=(
  "native|native-build native-tests|the build (RelWithDebInfo, simulator, benchmarks, tests) in build/ and every test of it with ctest: unit, end-to-end, simulator, fuzz corpus replays, symbol and floor checks"
  "install|install|cmake --install into a staging directory, the two example hosts compiled with pkg-config against it and run, the installed gwsim (scripts/check-install.sh)"
  "package|package|the Debian package, its contents, and the gwsim unpacked from it (scripts/check-package.sh)"
  "asan|asan-build asan-tests|every test again in build-asan/ (Debug) under AddressSanitizer and UndefinedBehaviorSanitizer"
  "valgrind|valgrind|the unit-test executables and gwsim on three scenarios under valgrind's memcheck (scripts/valgrind.sh)"
  "picture|picture|gwsim's pages (--picture) opened in headless chromium: the DSL day's lanes, arrows, state words and winning probe, a failure marked, hostile texts shown as text (scripts/check-picture.sh)"
  "arm|arm-build arm-tests|every test built for 32-bit ARM (MinSizeRel, the shipped plug-in) in build-arm-test/, run under qemu-arm, with the simulator"
  "mips|mips-build mips-tests|every test built for big-endian 32-bit MIPS (MinSizeRel) in build-mips-test/, run under qemu-mips"
  "footprint|footprint|the shipped plug-in of ARM and MIPS (the target trees) and against musl (build-musl/): size against the budget, symbol checks"
  "toolchains|toolchains|the plug-in alone with cmake/vendor-cross.cmake on Debian's MIPS and ARM cross compilers, installed --strip, the example hosts under qemu-user against it; and with the oldest GCC and Clang (scripts/check-toolchains.sh, build-toolchains/)"
  "lab|lab|gwsim --lab on a real network in namespaces, also under valgrind and the sanitizers (scripts/lab.sh; root only)"
  "vm-lab|vm-lab|the lab scenarios that need a whole kernel, in a VM (scripts/lab-vm.sh; root only)"
)
# The steps in the order they are started when they can be: the labs wait
# for the native and the sanitizer build, so those go first; a test run that
# can start goes before a new build, since it is short and ends a section.
steps=(native-build asan-build native-tests asan-tests lab install package vm-lab valgrind picture
       arm-tests mips-tests arm-build mips-build footprint toolchains)
declare -A needs=(
  [native-tests]=native-build [install]=native-build [package]=native-build [valgrind]=native-build
  [picture]=native-build
  [asan-tests]=asan-build [lab]="native-build asan-build"
  [arm-tests]=arm-build [mips-tests]=mips-build [footprint]="arm-build mips-build")
# Needed, but the step starts before it ends, and waits for its state file
# build-logs/NEED.state itself: the VM boots while the native build runs.
declare -A early=([vm-lab]=native-build)
# Run after, when both run: they install from the same tree.
declare -A after=([package]=install)

section_field() { # NAME FIELD(2: steps, 3: what)
  local row
  for row in "${sections[@]}"; do
    [ "${row%%|*}" = "$1" ] || continue
    echo "$row" | cut -d'|' -f"$2"
    return 0
  done
  return 1
}

list() {
  local row
  for row in "${sections[@]}"; do
    printf '  %-10s %s\n' "${row%%|*}" "$(echo "$row" | cut -d'|' -f3)"
  done
}

usage() {
  echo "usage: scripts/test.sh [quick | --list | SECTION...]"
  echo "sections (every one without arguments):"
  list
}

chosen=()
case "${1:-}" in
  --list) list; exit 0 ;;
  -h|--help) usage; exit 0 ;;
  quick) [ $# -eq 1 ] || { usage >&2; exit 2; }; chosen=(native) ;;
  "") for row in "${sections[@]}"; do chosen+=("${row%%|*}"); done ;;
  *)
    for name in "$@"; do
      section_field "$name" 2 >/dev/null || { echo "test.sh: no section '$name'" >&2; usage >&2; exit 2; }
      chosen+=("$name")
    done ;;
esac

# What the chosen sections need, and only that: quick runs for a developer
# without root once the native packages are there.
bash scripts/setup.sh "${chosen[@]}"

jobs=${AUTOWAN_JOBS:-$(nproc)}
half=$((jobs / 2)); [ "$half" -ge 1 ] || half=1
# The builds, the test runs and valgrind are wide: each takes half the cores,
# or every free core when no other wide step runs or could start.
# The lab takes no core: its runs mostly wait, and it starts as many at a
# time as there are cores. The VM lab counts as one core, so that it starts
# beside the first two builds: it boots one VM for every two or three cores
# (three at most, scripts/lab-vm.sh), which are busy while they boot and
# mostly wait on the scenarios' timers after that.
declare -A wide=() weight=([install]=1 [package]=1 [footprint]=1 [toolchains]=2 [picture]=1 [lab]=0 [vm-lab]=1)
for s in native-build asan-build arm-build mips-build native-tests asan-tests arm-tests mips-tests valgrind; do
  wide[$s]=1
  weight[$s]=$half
done
logs=$top/build-logs
mkdir -p "$logs"
rm -f "$logs"/*.state

# cannot_run WHAT: the step cannot run on this machine.
cannot_run() {
  echo "cannot run here: $*"
  exit 1
}
need_tools() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || cannot_run "$t is not installed (scripts/setup.sh installs it, as root)"
  done
}
sanitizer_env() {
  # Exit codes of their own, so that a sanitizer report is never taken for a
  # simulator run that was expected to fail.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87
}
# Most tests wait (pauses, processes they start): ctest runs more of them
# at a time than the step has cores.
run_ctest() {
  ctest --test-dir "$1" --output-on-failure -j$((AUTOWAN_JOBS * 4))
}
# The gateways: 32-bit ARM (little-endian) and 32-bit MIPS (big-endian),
# built MinSizeRel as they are shipped, so that the plug-in under test is the
# one whose footprint is measured. On ARM the simulator and its scenario
# tests come along (Debian's armhf YAML library); Debian builds no YAML
# library for big-endian MIPS, so there the simulator stays on this machine.
target_build() { # DIR TRIPLET SIM
  need_tools "$2-g++" cmake ninja
  [ -f /usr/src/googletest/CMakeLists.txt ] || cannot_run "no GoogleTest sources in /usr/src/googletest (package googletest)"
  bash scripts/build.sh "$1" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$2.cmake" \
    -DAUTOWAN_SIM="$3" -DAUTOWAN_BENCH=OFF -DAUTOWAN_TESTS=ON
}
# The lab is skipped without root, and only then.
# Both lab scripts say "skipped: REASON" and pass when they cannot run.
lab_step() { # SCRIPT
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: $1 needs root (the one reason the lab may be skipped)"
    return 0
  fi
  # The step runs in a subshell of its own: its trap removes the copy of
  # the output also when the step is interrupted (out is not local, so that
  # the trap still sees it then).
  out=$(mktemp)
  trap 'rm -f "$out"' EXIT
  local rc=0
  bash "$1" build 2>&1 | tee "$out" || rc=$?
  if [ "$rc" -eq 0 ] && grep -q '^skipped:' "$out"; then
    cannot_run "$1 skipped itself, as root (see above)"
  fi
  return "$rc"
}

step_native-build() {
  need_tools cmake ninja g++
  bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUTOWAN_SIM=ON -DAUTOWAN_BENCH=ON \
    -DAUTOWAN_TESTS=ON -DAUTOWAN_SANITIZE=OFF
}
step_native-tests() { run_ctest build; }
step_install() { bash scripts/check-install.sh build; }
step_package() { need_tools cpack dpkg-deb; bash scripts/check-package.sh build; }
step_asan-build() {
  need_tools cmake ninja g++
  bash scripts/build.sh build-asan -DAUTOWAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
}
step_asan-tests() { sanitizer_env; run_ctest build-asan; }
step_valgrind() { need_tools valgrind; bash scripts/valgrind.sh build; }
step_picture() { need_tools chromium; bash scripts/check-picture.sh build; }
step_arm-build() { target_build build-arm-test arm-linux-gnueabihf ON; }
step_arm-tests() { need_tools qemu-arm; run_ctest build-arm-test; }
step_mips-build() { target_build build-mips-test mips-linux-gnu OFF; }
step_mips-tests() { need_tools qemu-mips; run_ctest build-mips-test; }
step_footprint() {
  need_tools musl-gcc arm-linux-gnueabihf-strip mips-linux-gnu-strip
  bash scripts/footprint.sh arm=build-arm-test mips=build-mips-test musl
  bash scripts/check-symbols.sh build-arm-test/src/libautowan.so arm-linux-gnueabihf-readelf
  bash scripts/check-symbols.sh build-mips-test/src/libautowan.so mips-linux-gnu-readelf
  bash scripts/check-symbols.sh --libc "$(sed -n 's/^AUTOWAN_MUSL_LIBC:[A-Z]*=//p' build-musl/CMakeCache.txt)" \
    build-musl/src/libautowan.so
}
step_toolchains() {
  need_tools mips-linux-gnu-g++ arm-linux-gnueabihf-g++ qemu-mips qemu-arm g++-11 clang++-14 clang++-13 cmake ninja
  bash scripts/check-toolchains.sh
}
step_lab() { AUTOWAN_JOBS=$jobs lab_step scripts/lab.sh; }
step_vm-lab() {
  AUTOWAN_JOBS=$jobs AUTOWAN_VM_AFTER=$logs/native-build.state lab_step scripts/lab-vm.sh
}
# What a step prints besides its status line. Passed: a build nothing, a
# ctest run its summary line, the VM lab its verdicts, every other step its
# whole log. Failed: the whole log, a ctest run without the lines of the
# tests that passed.
passed_output() { # STEP LOG
  case "$1" in
    *-build) ;;
    *-tests) grep -E '^[0-9]+% tests passed' "$2" || true ;;
    vm-lab) grep -v '^ ' "$2" || true ;;  # without the guest's stories
    *) cat "$2" ;;
  esac
}
failed_output() { # STEP LOG
  case "$1" in
    *-tests) grep -Ev '^ +Start +[0-9]+: |  Passed +[0-9.]+ sec$' "$2" || true ;;
    *) cat "$2" ;;
  esac
}

# The steps of the chosen sections, and the builds they need.
declare -A selected=() state=() began=() took=() from=() ended=()
add_step() {
  local n
  [ -z "${selected[$1]:-}" ] || return 0
  selected[$1]=1
  for n in ${needs[$1]:-} ${early[$1]:-}; do add_step "$n"; done
}
for name in "${chosen[@]}"; do
  for s in $(section_field "$name" 2); do add_step "$s"; done
done
for s in "${steps[@]}"; do
  [ -n "${selected[$s]:-}" ] && state[$s]=waiting
done

now() { echo "${EPOCHREALTIME}"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
t0=$(now)
echo "== test.sh: ${chosen[*]} on $jobs cores; logs in build-logs/"

declare -A step_of=()
free=$jobs
running=0
failed=0

# ready STEP: every step it needs has passed.
ready() {
  local n
  for n in ${needs[$1]:-}; do [ "${state[$n]}" = passed ] || return 1; done
}
# other_wide STEP: another wide step runs or could start now.
other_wide() {
  local o
  for o in "${!wide[@]}"; do
    [ "$o" != "$1" ] || continue
    case "${state[$o]:-}" in
      running) return 0 ;;
      waiting) ready "$o" && return 0 ;;
    esac
  done
  return 1
}
# Starts every waiting step whose needs have passed, in the order of steps,
# while its weight fits; a step whose need failed is not run.
start_ready() {
  local s n ok
  for s in "${steps[@]}"; do
    [ "${state[$s]:-}" = waiting ] || continue
    ok=yes
    for n in ${needs[$s]:-}; do
      case "${state[$n]}" in
        passed) ;;
        failed|not-run) ok=blocked; break ;;
        *) ok=no ;;
      esac
    done
    for n in ${early[$s]:-}; do
      case "${state[$n]}" in failed|not-run) ok=blocked ;; esac
    done
    for n in ${after[$s]:-}; do
      case "${state[$n]:-}" in waiting|running) [ "$ok" = blocked ] || ok=no ;; esac
    done
    if [ "$ok" = blocked ]; then
      state[$s]=not-run
      echo "== $s: not run, a step it needs failed"
      continue
    fi
    [ "$ok" = yes ] || continue
    if [ -n "${wide[$s]:-}" ]; then
      # A wide step takes half the cores; a test run or valgrind (short)
      # starts on what is free if that is less; alone, a step takes every
      # free core.
      [ "$free" -ge 1 ] || continue
      weight[$s]=$((half < free ? half : free))
      other_wide "$s" || weight[$s]=$free
      case $s in *-build) [ "${weight[$s]}" -ge "$half" ] || continue ;; esac
    elif [ "${weight[$s]}" -gt "$free" ]; then
      continue
    fi
    free=$((free - weight[$s]))
    state[$s]=running
    began[$s]=$(now)
    from[$s]=$(since "$t0")
    # A build that shares the cores runs one job more than its share, so
    # that it keeps them busy once the others have ended.
    n=${weight[$s]}
    case $s in *-build) [ "$n" -ge "$jobs" ] || n=$((n + 1)) ;; esac
    [ "$n" -ge 1 ] || n=1
    ( set -euo pipefail; export AUTOWAN_JOBS=$n; "step_$s" ) </dev/null >"$logs/$s.log" 2>&1 &
    step_of[$!]=$s
    running=$((running + 1))
  done
}

start_ready
while [ "$running" -gt 0 ]; do
  rc=0
  wait -n -p done_pid || rc=$?
  s=${step_of[$done_pid]}
  running=$((running - 1))
  free=$((free + weight[$s]))
  took[$s]=$(since "${began[$s]}")
  at=$(since "$t0")
  ended[$s]=$at
  if [ "$rc" -eq 0 ]; then
    state[$s]=passed
    # A lab that may be skipped and was, or is not in this tree, says so.
    if grep -q '^skipped: ' "$logs/$s.log"; then state[$s]=skipped; fi
    echo "== $s: ${state[$s]} in ${took[$s]} s [at $at s]"
    passed_output "$s" "$logs/$s.log"
  else
    state[$s]=failed
    failed=1
    echo "== $s: FAILED in ${took[$s]} s [at $at s], exit status $rc; its output (build-logs/$s.log):"
    failed_output "$s" "$logs/$s.log"
  fi
  echo "${state[$s]}" >"$logs/$s.state"
  start_ready
done

echo "== summary: $(since "$t0") s on $jobs cores"
needed=
for row in "${sections[@]}"; do
  name=${row%%|*}
  label=$name
  [[ " ${chosen[*]} " == *" $name "* ]] || { label="$name*"; }
  for s in $(section_field "$name" 2); do
    [ -n "${selected[$s]:-}" ] || continue
    [ "$label" = "$name" ] || needed=yes
    if [ -n "${took[$s]:-}" ]; then
      printf '  %-10s %-13s %-8s %6s s, from %s s to %s s\n' "$label" "$s" "${state[$s]}" "${took[$s]}" \
             "${from[$s]}" "${ended[$s]}"
      # What the VM lab ran on: the kernel, KVM or TCG, the VMs; where the
      # labs keep each run's story, picture and link log.
      case $s in
        lab) sed -n 's/^lab: each run.s story, picture and kernel link log are kept in /               kept in /p' "$logs/$s.log" ;;
        vm-lab)
          sed -n 's/^lab-vm: summary: /               /p' "$logs/$s.log"
          sed -n 's/^lab-vm: each run.s story, picture and kernel link log are kept in /               kept in /p' "$logs/$s.log" ;;
      esac
    else
      printf '  %-10s %-13s %s\n' "$label" "$s" "${state[$s]}"
    fi
  done
done
[ -z "$needed" ] || echo "  (*: built for a chosen section that needs it)"
# What this run left out, and how to run it: nothing is left out silently.
left=()
for row in "${sections[@]}"; do
  name=${row%%|*}
  [[ " ${chosen[*]} " == *" $name "* ]] || left+=("$name")
done
if [ ${#left[@]} -gt 0 ]; then
  echo "== not run here:"
  for name in "${left[@]}"; do
    printf '  %-10s bash scripts/test.sh %s\n' "$name" "$name"
  done
  echo "  (all of them: bash scripts/test.sh)"
fi
if [ "$failed" -ne 0 ]; then
  echo "== FAILED"
  exit 1
fi
echo "== all chosen sections passed"
