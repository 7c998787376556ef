#!/usr/bin/env bash
# Runs under valgrind's memcheck every unit-test executable of a build tree
# (tests/ and sim/) and, when the tree has the simulator, gwsim on its
# built-in scenario and on two shipped ones, drawing their pictures: any
# error or leak fails the run.
# The runs go side by side, AUTOWAN_JOBS at a time (default: every
# processor); each prints one line, and its output when it fails.
# Usage: valgrind.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
jobs=${AUTOWAN_JOBS:-$(nproc)}
mapfile -t tests < <(find "$build/tests" "$build/sim" -type f -executable -name '*_test' 2>/dev/null | sort)
if [ ${#tests[@]} -eq 0 ]; then
  echo "valgrind: no test executables under $build/tests" >&2
  exit 1
fi
# Tests labelled real-pause only wait: left out, by their names without the
# ctest prefix.
args=(--gtest_brief=1)
skip=$(ctest --test-dir "$build" -N -L '^real-pause$' | sed -n 's/^ *Test *#[0-9]*: [^.]*\.//p' | paste -sd: -)
if [ -n "$skip" ]; then
  args+=("--gtest_filter=-$skip")
fi

# The runs: names[N] and its command, the NUL-separated words in $work/N.cmd
# (an array a run, so that a path with a space stays one word).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=()
# add NAME COMMAND...: one more run.
add() {
  local n=${#names[@]}
  names+=("$1")
  shift
  printf '%s\0' "$@" >"$work/$n.cmd"
}
for t in "${tests[@]}"; do
  add "$(basename "$t")" "$t" "${args[@]}"
done
if [ -x "$build/sim/gwsim" ]; then
  for scenario in "" sim/scenarios/adsl_vcmux.yaml sim/scenarios/two_uplinks.yaml; do
    page=$(basename "${scenario:-built-in.yaml}" .yaml).html
    add "gwsim ${scenario:-built-in scenario}" "$build/sim/gwsim" --quiet --plugin "$build/src/libautowan.so" \
      --picture "$work/$page" ${scenario:+"$top/$scenario"}
  done
fi

# run N NAME COMMAND...: one run, its verdict in $work/N.
run() {
  local n=$1 name=$2 start=$SECONDS
  shift 2
  if valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --track-fds=no "$@" >"$work/$n.log" 2>&1; then
    echo "valgrind: $name clean ($((SECONDS - start)) s)" >"$work/$n.verdict"
  else
    { echo "valgrind: $name FAILED"; tail -n 60 "$work/$n.log"; } >"$work/$n.verdict"
    return 1
  fi
}
status=0
running=0
for n in "${!names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  mapfile -d '' -t cmd <"$work/$n.cmd"
  run "$n" "${names[$n]}" "${cmd[@]}" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
# The verdicts in the order of the runs.
for n in "${!names[@]}"; do
  cat "$work/$n.verdict"
done
exit $status
