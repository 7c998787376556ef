#!/usr/bin/env bash
# Runs every unit-test executable of a build tree under valgrind's memcheck:
# any error or leak fails the run.
set -euo pipefail
build=${1:-build}
status=0
mapfile -t tests < <(find "$build/tests" -type f -executable -name '*_test' | sort)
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
for t in "${tests[@]}"; do
  log=$(mktemp)
  if valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --track-fds=no "$t" "${args[@]}" >"$log" 2>&1; then
    echo "valgrind: $(basename "$t") clean"
  else
    echo "valgrind: $(basename "$t") FAILED"; tail -n 60 "$log"; status=1
  fi
  rm -f "$log"
done
exit $status
