#!/usr/bin/env bash
# Fuzzes every target (or the ones named) for SECONDS each, one after the
# other on one core, from its kept corpus, and keeps what it finds:
#
#   bash fuzz/run.sh SECONDS [TARGET...]
#
# Builds the targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (AUTOWAN_FUZZ_BUILD names
# another tree; AUTOWAN_FUZZ_SANITIZE=OFF builds without the sanitizers,
# which runs the provisioning target about twice as fast and catches only
# the faults that trap or crash; the kept inputs still run under the
# sanitizers in the test build). Each target runs in a scratch directory seeded from
# fuzz/corpus/TARGET (and, for scenario_fuzz, the simulator's scenarios),
# with the dictionary fuzz/TARGET.dict where there is one.
# Afterwards the inputs that reach code the kept corpus does not reach are
# merged into fuzz/corpus/TARGET as found-HASH (the smallest
# AUTOWAN_FUZZ_KEEP of them, 20 unless set, so that the corpus stays a few
# files a run; 0 keeps them all), and an input that crashed,
# leaked or hung the target as crash-HASH (the replay test fuzz.TARGET then
# fails until the fault is fixed). Prints the inputs run per second of each
# target; the exit status is 1 when any target found a fault.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
all=(probe_list_fuzz provision_fuzz uci_store_fuzz scenario_fuzz soak_fuzz notify_fuzz)
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: bash fuzz/run.sh SECONDS [TARGET...] (targets: ${all[*]})" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
build=${AUTOWAN_FUZZ_BUILD:-$top/build-fuzz}

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: needs clang and libFuzzer (apt-get install clang-14 libclang-rt-14-dev)" >&2
  exit 2
fi
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAUTOWAN_FUZZ=ON -DAUTOWAN_SANITIZE="${AUTOWAN_FUZZ_SANITIZE:-ON}" -DAUTOWAN_BENCH=OFF >/dev/null
cmake --build "$build" -j"${AUTOWAN_JOBS:-$(nproc)}" --target "${targets[@]}"

# The allocation and free stacks that AddressSanitizer keeps with every block
# are 5 frames deep instead of 30: only the report of a fault shows less of
# where the block came from (its own stack is whole). Every check stays, and
# a crash-HASH replays in the test build with the whole stacks. Unwinding
# and storing 30 frames on every allocation cost the provisioning target a
# tenth of its time. ASAN_OPTIONS set by the caller come after, and win.
export ASAN_OPTIONS="malloc_context_size=5${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

scratch=$(mktemp -d -t autowan-fuzz.XXXXXX)  # in TMPDIR, else /tmp
trap 'rm -rf "$scratch"' EXIT
status=0
summary=()
for target in "${targets[@]}"; do
  kept=$top/fuzz/corpus/$target
  seeds=("$kept")
  [ "$target" = scenario_fuzz ] && seeds+=("$top/sim/scenarios" "$top/sim/tests/bad")
  dict=()
  [ -f "$top/fuzz/$target.dict" ] && dict=(-dict="$top/fuzz/$target.dict")
  # notify_fuzz: no leak search after each input (libFuzzer's, whenever an
  # input's mallocs and frees differ, as the simulated gateway's do): it
  # took four fifths of the time. The invariants count the plug-in's lists
  # after every request, and LeakSanitizer still searches at exit.
  leaks=()
  [ "$target" = notify_fuzz ] && leaks=(-detect_leaks=0)
  work=$scratch/$target
  mkdir -p "$work/corpus" "$work/artifacts" "$work/merged"
  echo "== $target: ${seconds} s"
  # The first directory takes the new inputs; the kept ones are read only.
  rc=0
  (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    "${dict[@]}" "${leaks[@]}" -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1) || rc=$?
  grep -E '^(INFO: (seed corpus|-max_len)|#[0-9]+ +(INITED|DONE)|stat::|==[0-9]+==ERROR|SUMMARY)' "$work/log" || true
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")

  # What crashed, leaked or hung it, under the corpus's names.
  faults=0
  for artifact in "$work"/artifacts/*; do
    [ -f "$artifact" ] || continue
    hash=$(sha1sum "$artifact" | cut -c1-12)
    cp "$artifact" "$kept/crash-$hash"
    echo "$target: $(basename "$artifact") kept as fuzz/corpus/$target/crash-$hash"
    faults=$((faults + 1))
  done
  if [ "$rc" -ne 0 ] && [ "$faults" -eq 0 ]; then
    echo "$target: the fuzzer stopped with status $rc and left no input (see its log above)" >&2
    status=1
  fi
  [ "$faults" -eq 0 ] || status=1

  # What reaches code that the kept inputs do not.
  cp -r "${seeds[@]/%//.}" "$work/merged/" 2>/dev/null || true
  find "${seeds[@]}" -type f -printf '%f\n' | sort >"$work/before"
  (cd "$work" && "$build/fuzz/$target" -merge=1 -timeout=10 "$work/merged" "$work/corpus" >"$work/merge.log" 2>&1) ||
    echo "$target: the merge failed (see below)" >&2
  added=0
  keep=${AUTOWAN_FUZZ_KEEP:-20}
  while read -r _ file; do
    grep -qxF "$(basename "$file")" "$work/before" && continue
    [ "$keep" -eq 0 ] || [ "$added" -lt "$keep" ] || break
    hash=$(sha1sum "$file" | cut -c1-12)
    cp "$file" "$kept/found-$hash"
    added=$((added + 1))
  done < <(find "$work/merged" -maxdepth 1 -type f -printf '%s %p\n' | sort -n)
  summary+=("$(printf '%-16s %8s inputs/s  %3d kept  %d fault(s)' "$target" "${execs:-?}" "$added" "$faults")")
done
echo "== summary (${seconds} s each)"
printf '%s\n' "${summary[@]}"
exit $status
