#!/usr/bin/env bash
# The lab: gwsim --lab plays every scenario of a set against a real network in
# namespaces of its own (root only). After every run no namespace, device or
# process of the run may be left. Runs go side by side, at most AUTOWAN_JOBS
# at a time (default: every processor); each has namespaces of its own.
#
#   scripts/lab.sh [BUILD_DIR] [SET] [NAME...]   (default build, SET ns)
#   scripts/lab.sh --list SET                    the set's scenarios
#
# NAME...: only those scenarios of the set, in that order (the VM lab gives
# each of its VMs its share). --list prints a line a scenario: its name,
# "atm" for one that needs the ADSL line (one kernel plays one at a time)
# or "eth", and about how many seconds it takes.
#
# SET ns (this machine's kernel): the scenarios of sim/scenarios/lab, a run
# that fails on purpose, one stopped by SIGTERM, one killed by SIGKILL whose
# servers must die with it and whose namespaces the next run must remove,
# a run in a PID namespace of its own beside one outside, and one scenario
# under valgrind and (with BUILD_DIR-asan) under the sanitizers. SET vm: the scenarios of sim/scenarios/lab/vm, which need
# 802.1Q, PPP and ATM; scripts/lab-vm.sh runs them inside its VM.
#
# A run judges only what it made itself: its namespaces (awlab-PID-*), the
# processes its trace names, the devices its trace names. Each run has an
# outer time limit, AUTOWAN_LAB_RUN_LIMIT seconds (default 300): a gwsim
# that still runs then gets SIGTERM, 10 s later SIGKILL, and fails.
#
# Runs side by side by default; AUTOWAN_LAB_SERIAL=1 plays the scenarios one
# after the other in the order given, so that each follows another in the
# same kernel. A run that fails names the runs before and beside it.
# AUTOWAN_LAB_KEEP=DIR (default BUILD_DIR/lab-runs/SET) keeps each run's
# story (NAME.log), its picture (NAME.html, gwsim --picture) and the
# kernel's link log (NAME.links: the link events of its namespaces and the
# lab's looks at eth1).
#
# One lab at a time on a machine: every gwsim --lab removes the namespaces
# of dead runs, whoever's, so the runs that show that clean-up (killed,
# after_killed, own_pid, decoy) would see another checkout's lab take their
# stale namespaces first. A second lab waits for the first (the lock
# /run/awlab/lab.lock, a file of root's that only root can open, in the
# runs' own folder that only root can write), AUTOWAN_LAB_LOCK_LIMIT
# seconds at most (default 1800), and says so; a lock that is not such a
# file fails the lab at once, saying why.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 1
listing=""
if [ "${1:-}" = --list ]; then
  listing=yes
  set -- build "${2:-ns}"
fi
build=${1:-build}
set_name=${2:-ns}
case $set_name in ns|vm) ;; *) echo "lab: no set '$set_name' (ns or vm)" >&2; exit 2 ;; esac
shift $(($# < 2 ? $# : 2))
only=("$@")
jobs=${AUTOWAN_JOBS:-$(nproc)}
run_limit=${AUTOWAN_LAB_RUN_LIMIT:-300}
gwsim=$build/sim/gwsim
plugin=$build/src/libautowan.so
prefix=()  # what the runs start gwsim under (valgrind)

# scenario | about how long it takes (s) | what its story must show (the
# longest first, as they go side by side)
if [ "$set_name" = vm ]; then
  dir=sim/scenarios/lab/vm
  scenarios=(
    "pppoe_vlan_wrong_password|33|pppd on awp_100_32_0: authentication refused by the access concentrator"
    "pppoe_vlan_chap|30|WAN connection awn1 is up on pppoe-awn1: PPPoE session .* on pppoe-awn1, configured on pppoe-awn1"
    "dhcp_vlan|30|WAN connection awn1 is up on eth1\.100: lease of 10\.77\.100\.[0-9]+.*configured on eth1\.100"
    "ptm_vlan|30|WAN connection awn1 is up on ptm0\.7: lease of 10\.77\.7\.[0-9]+.*configured on ptm0\.7"
    # The ADSL line (sim/tests/lab/atm): scripts/lab-vm-guest.sh builds one
    # and sets AUTOWAN_LAB_ATM=1; over atmtcp no frame crosses on Debian's
    # kernels since 6.1.149 (docs/lab.md).
    "atm_vcmux_pppoe|28|WAN connection awn1 is up on pppoe-awn1: PPPoE session .* on pppoe-awn1, configured on pppoe-awn1"
    "atm_llc_dhcp|28|WAN connection awn1 is up on nas0: lease of 10\.77\.200\.[0-9]+.*configured on nas0"
    "atm_bridges|11|run: br2684ctl -k 100 \.\.\. -k 119 \(20 bridge removals\), removed nas100 nas101"
  )
else
  dir=sim/scenarios/lab
  scenarios=(
    "dhcp_untagged|10|WAN connection awn1 is up on eth1: lease of 10\.77\.0\.[0-9]+"
    "pppoe_untagged|10|probe awp_32_1 is up on awp_x_32_1: offer \(PADO\) from the access concentrator awlab-[0-9]+-ac"
    "nothing_answers|10|kernel: macvlan awp_x_32_1 deleted"
    "eth_carrier|15|WAN connection awn2 is up on eth1: lease of 10\.77\.0\.[0-9]+"
  )
fi
if [ -n "$listing" ]; then
  for row in "${scenarios[@]}"; do
    name=${row%%|*} rest=${row#*|}
    case $name in atm_*) kind=atm ;; *) kind=eth ;; esac
    echo "$name $kind ${rest%%|*}"
  done
  exit 0
fi
# NAME...: those rows, in that order; the ATM ones only with an ADSL line.
picked=()
if [ ${#only[@]} -gt 0 ]; then
  for name in "${only[@]}"; do
    found=""
    for row in "${scenarios[@]}"; do
      [ "${row%%|*}" = "$name" ] && { picked+=("$row"); found=yes; }
    done
    [ -n "$found" ] || { echo "lab: no scenario '$name' in the set $set_name" >&2; exit 2; }
  done
  scenarios=("${picked[@]}")
fi
if [ "$set_name" = vm ] && [ -z "${AUTOWAN_LAB_ATM:-}" ]; then
  picked=()
  for row in "${scenarios[@]}"; do
    case $row in atm_*) echo "lab: not played: ${row%%|*} (no ADSL line here)" ;; *) picked+=("$row") ;; esac
  done
  scenarios=("${picked[@]}")
fi
# Each row as NAME|PATTERN from here on.
for i in "${!scenarios[@]}"; do
  row=${scenarios[$i]}
  rest=${row#*|}
  scenarios[i]="${row%%|*}|${rest#*|}"
done

skip() {
  echo "skipped: the lab cannot run here: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it needs root"
tools=(ip dnsmasq udhcpc pppoe-server pppoe-discovery)
[ "$set_name" = vm ] && tools+=(pppd atmtcp br2684ctl)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
check_ns=awlab-check-$$
ip netns add "$check_ns" 2>/dev/null || skip "no network namespaces (ip netns add fails)"
ip netns del "$check_ns"
if ! ip link add awlab-chk$$ type veth peer name awlab-chp$$ 2>/dev/null; then
  skip "no veth devices in this kernel"
fi
ip link del awlab-chk$$

# The lab's lock: a file that only root can open, in a folder that only
# root can write, so no one else can put a link, a FIFO or a folder in its
# place or hold the lock; it is opened for reading (nothing is created
# through a link, nothing truncated), and it must be the file that was
# looked at. Every failure says what is wrong, and the wait is bounded.
lock_folder=/run/awlab lock_file=/run/awlab/lab.lock lock_limit=${AUTOWAN_LAB_LOCK_LIMIT:-1800}
lock_fail() {
  echo "lab: FAILED: the lab's lock: $*"
  exit 1
}
# looks PATH: "TYPE|OWNER|MODE" of PATH itself (a link is not followed).
looks() { stat -c '%F|%u|%a' -- "$1" 2>/dev/null; }
mkdir -m 0700 "$lock_folder" 2>/dev/null
info=$(looks "$lock_folder")
case $info in
  "directory|0|"*) (((8#${info##*|} & 8#022) == 0)) ||
    lock_fail "$lock_folder is writable by others than root (mode ${info##*|})" ;;
  *) lock_fail "$lock_folder is not a folder of root's own (${info:-it cannot be made})" ;;
esac
[ -e "$lock_file" ] || [ -L "$lock_file" ] || (umask 077 && : >>"$lock_file") || lock_fail "cannot make $lock_file"
info=$(looks "$lock_file")
case $info in
  "regular file|0|"* | "regular empty file|0|"*) (((8#${info##*|} & 8#077) == 0)) ||
    lock_fail "others than root may open $lock_file (mode ${info##*|})" ;;
  *) lock_fail "$lock_file is not a regular file of root's own (${info:-it cannot be read})" ;;
esac
exec {lab_lock}<"$lock_file" || lock_fail "cannot open $lock_file"
[ "$(stat -L -c '%d:%i' "/proc/$$/fd/$lab_lock")" = "$(stat -c '%d:%i' -- "$lock_file")" ] ||
  lock_fail "$lock_file changed while it was opened"
if ! flock -n "$lab_lock"; then
  echo "lab: another lab runs on this machine; this one waits for it"
  flock -w "$lock_limit" "$lab_lock" || lock_fail "the other lab still runs after $lock_limit s"
fi
[ -x "$gwsim" ] || { echo "lab: FAILED: no gwsim at $gwsim: build it first"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=${AUTOWAN_LAB_KEEP:-$build/lab-runs/$set_name}
mkdir -p -- "$keep" && keep=$(cd -- "$keep" && pwd) && rm -f -- "$keep"/*.log "$keep"/*.links "$keep"/*.html
# links: the devices of this machine's own network namespace, one a line.
links() { ip -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }'; }
links >"$work/links.before"
lab_tools='awlab-guard|dnsmasq|pppoe-server|pppoe|pppd|udhcpc|pppoe-discovery|atmtcp|br2684ctl'

# started PID: the process's start time (field 22 of /proc/PID/stat, counted
# after its name, which may hold blanks); nothing when it is gone.
started() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -ra fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# traced TRACE: "PID START" of each process named in the run's trace
# (flushed line by line, so also after a crash, as "pid":N,"started":T).
traced() {
  grep -oE '"pid":[0-9]+,"started":[0-9]+' "$1" | sed -E 's/"pid":([0-9]+),"started":([0-9]+)/\1 \2/' | sort -u
}

# alive TRACE: the processes named in the run's trace that still run a lab
# tool and are still the process that the run started (the same start
# time, so not another that got its pid later).
alive() {
  local p t
  while read -r p t; do
    if [ "$(started "$p")" = "$t" ] && grep -Eqx "$lab_tools" "/proc/$p/comm" 2>/dev/null; then
      echo "$p($(cat "/proc/$p/comm"))"
    fi
  done < <(traced "$1")
}

# leftovers TRACE PID: what the run PID left of its lab; takes it away.
leftovers() {
  local trace=$1 pid=$2 left="" procs p t
  ip netns list | grep -q "^awlab-$pid-" && left+=" namespaces:$(ip netns list | grep "^awlab-$pid-" | tr '\n' ' ')"
  procs=$(alive "$trace")
  if [ -n "$procs" ]; then
    left+=" processes: $procs"
    # each checked again just before its signal
    while read -r p t; do
      if [ "$(started "$p")" = "$t" ] && grep -Eqx "$lab_tools" "/proc/$p/comm" 2>/dev/null; then
        kill "$p"
      fi
    done < <(traced "$trace")
  fi
  if [ -n "$left" ]; then
    echo "lab: the run left$left"
    ip netns list | grep "^awlab-$pid-" | while read -r ns _; do ip netns del "$ns"; done
    return 1
  fi
  return 0
}

# run NAME RC PATTERN SIGNAL -- gwsim arguments: SIGNAL (or "") is sent
# once a probe is up. Its verdict goes to NAME.result (first word pass or
# fail), so that runs can go side by side. Its picture goes straight into
# the keep folder; a run killed outright leaves none.
run() {
  local name=$1 want=$2 pattern=$3 signal=$4
  shift 5
  local log=$work/$name.log trace=$work/$name.jsonl start end rc verdict
  rm -f -- "$keep/$name.html"
  start=$(date +%s.%N)
  echo "$start" >"$work/$name.began"
  TMPDIR=$work "${prefix[@]}" "$gwsim" --plugin "$plugin" --lab --trace "$trace" --lab-links "$work/$name.links" \
    --picture "$keep/$name.html" "$@" >"$log" 2>&1 {lab_lock}>&- &
  local pid=$!
  echo "$pid" >"$work/$name.pid"
  if [ -n "$signal" ]; then
    for _ in $(seq 100); do
      grep -q '"kind":"probe_up"' "$trace" 2>/dev/null && break
      sleep 0.1
    done
    kill -"$signal" "$pid"
  fi
  # The outer time limit (gwsim bounds its own waits).
  local overran=""
  if ! timeout "$run_limit" tail --pid="$pid" -s 0.1 -f /dev/null; then
    overran="gwsim still ran after $run_limit s: ended with SIGTERM"
    kill -TERM "$pid" 2>/dev/null
    timeout 10 tail --pid="$pid" -s 0.1 -f /dev/null || { kill -KILL "$pid" 2>/dev/null; overran+=", then SIGKILL"; }
  fi
  wait "$pid" 2>/dev/null
  rc=$?
  end=$(date +%s.%N)
  echo "$end" >"$work/$name.ended"
  [ -s "$keep/$name.html" ] || rm -f -- "$keep/$name.html"  # killed before it drew
  local took
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  if [ "$signal" = KILL ]; then
    # The servers and clients get SIGTERM when gwsim dies; the namespaces
    # stay until the next run removes them.
    local procs ns
    for _ in $(seq 30); do
      procs=$(alive "$trace")
      for ns in $(ip netns list | grep -o "^awlab-$pid-[a-z]*"); do
        procs+=$(ip netns pids "$ns" | sed 's/^/ in-namespace:/')
      done
      [ -z "$procs" ] && break
      sleep 0.1
    done
    if [ -n "$procs" ]; then
      verdict="fail: $name: processes outlived the killed gwsim: $procs"
      for p in $procs; do p=${p#in-namespace:}; kill "${p%%(*}"; done
    elif ! ip netns list | grep -q "^awlab-$pid-"; then
      verdict="fail: $name: the killed run left no namespaces, so the next run's clean-up is not shown"
    else
      verdict="pass: $name in $took s: no process outlived the killed gwsim; its namespaces wait for the next run"
    fi
    echo "$verdict" >"$work/$name.result"
    return
  fi
  local clean=yes
  leftovers "$trace" "$pid" >"$work/$name.left" || clean=no
  if [ -n "$overran" ]; then
    verdict="fail: $name: $overran
$(tail -n 40 "$log")
$(cat "$work/$name.left")"
  elif [ "$rc" -ne "$want" ] || ! grep -Eq -- "$pattern" "$log" "$trace"; then
    verdict="fail: $name (exit status $rc, wanted $want; output must match: $pattern)
$(tail -n 40 "$log")
$(cat "$work/$name.left")"
  elif ! grep -q "awlab-$pid-isp" "$trace"; then
    verdict="fail: $name: the lab's namespaces are not named after the run $pid"
  elif [ $clean = no ]; then
    verdict="fail: $name: $(cat "$work/$name.left")"
  else
    verdict="pass: $name in $took s: $(grep -Eo -- "$pattern" "$log" | tail -n 1); nothing left"
  fi
  echo "$verdict" >"$work/$name.result"
}

# spawn NAME ...: run in the background, at most $jobs at a time.
spawn() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n 2>/dev/null || true
  done
  run "$@" &
}

# The ATM scenarios share the one ATM line of the machine (the plug-in's
# bridges use interface 0, atmtcp its port): one after the other, as one job,
# the first to start (it is the longest). Serial: every run in the order
# given, one at a time.
names=() atm_rows=()
for row in "${scenarios[@]}"; do
  names+=("${row%%|*}")
  case $row in atm_*) atm_rows+=("$row") ;; esac
done
# file NAME: where the scenario NAME is.
file() { if [ -e "$dir/$1.yaml" ]; then echo "$dir/$1.yaml"; else echo "sim/tests/lab/atm/$1.yaml"; fi; }
# in_turn ROW...: those runs one after the other.
in_turn() {
  local row
  for row in "$@"; do
    run "${row%%|*}" 0 "${row#*|}" "" -- "$(file "${row%%|*}")"
  done
}
if [ -n "${AUTOWAN_LAB_SERIAL:-}" ]; then
  in_turn "${scenarios[@]}"
else
  if [ ${#atm_rows[@]} -gt 0 ]; then
    in_turn "${atm_rows[@]}" &
  fi
  for row in "${scenarios[@]}"; do
    name=${row%%|*}
    case $name in atm_*) ;; *) spawn "$name" 0 "${row#*|}" "" -- "$dir/$name.yaml" ;; esac
  done
fi
if [ "$set_name" = ns ]; then
  spawn wrong_connection 1 "expectation failed: .*expected proto 'PPPoE', but it is 'DHCP'" "" -- \
    sim/tests/lab/wrong_connection.yaml
  spawn interrupted 4 "interrupted by signal 15; the lab is taken down" TERM -- sim/scenarios/lab/eth_carrier.yaml
  names+=(wrong_connection interrupted)
  # shellcheck disable=SC2054  # the comma is part of valgrind's option
  prefix=(valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect
          --child-silent-after-fork=yes)
  spawn valgrind_eth_carrier 0 "scenario '.*' passed" "" -- sim/scenarios/lab/eth_carrier.yaml
  names+=(valgrind_eth_carrier)
  prefix=()
  if [ -x "$build-asan/sim/gwsim" ]; then
    gwsim=$build-asan/sim/gwsim plugin=$build-asan/src/libautowan.so
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87
    spawn sanitizers_eth_carrier 0 "scenario '.*' passed" "" -- sim/scenarios/lab/eth_carrier.yaml
    spawn sanitizers_interrupted 4 "interrupted by signal 15; the lab is taken down" TERM -- \
      sim/scenarios/lab/pppoe_untagged.yaml
    names+=(sanitizers_eth_carrier sanitizers_interrupted)
    gwsim=$build/sim/gwsim plugin=$build/src/libautowan.so
  fi
fi
wait
if [ "$set_name" = ns ]; then
  # Alone, so that no other run removes what the killed one left: the
  # next run must remove its namespaces and say so.
  run killed 137 "" KILL -- sim/scenarios/lab/eth_carrier.yaml
  names+=(killed)
  killed_pid=$(cat "$work/killed.pid")
  run after_killed 0 "earlier run \(gwsim pid $killed_pid\) no longer exists: its namespace awlab-$killed_pid-gw is removed" "" -- \
    sim/scenarios/lab/dhcp_untagged.yaml
  names+=(after_killed)
  if ip netns list | grep -q "^awlab-$killed_pid-"; then
    echo "fail: after_killed: the killed run's namespaces are still here: $(ip netns list | grep "^awlab-$killed_pid-")" \
      >"$work/after_killed.result"
    ip netns list | grep "^awlab-$killed_pid-" | while read -r ns _; do ip netns del "$ns"; done
  fi
  # A stale run is known by more than its pid. A namespace awlab-N-gw left
  # with the pid N of the new run itself is stale: the run removes it and
  # builds its own (bash makes it, then becomes that gwsim).
  prefix=(bash -c 'ip netns add "awlab-$$-gw" && exec "$@"' own-pid)
  run own_pid 0 "earlier run \(gwsim pid ([0-9]+)\) no longer exists: its namespace awlab-\1-gw is removed" "" -- \
    sim/scenarios/lab/dhcp_untagged.yaml
  prefix=()
  names+=(own_pid)
  # A process that merely calls itself "gwsim --lab" keeps no namespace of
  # its pid: what is in the namespace is killed, the process outside is not.
  bash -c 'exec -a "gwsim --lab" sleep 60' {lab_lock}>&- &
  decoy=$!
  ip netns add "awlab-$decoy-gw"
  ip netns exec "awlab-$decoy-gw" sleep 60 {lab_lock}>&- &
  inside=$!
  for _ in $(seq 50); do
    [ "$(ip netns identify "$inside" 2>/dev/null)" = "awlab-$decoy-gw" ] && grep -qx sleep "/proc/$inside/comm" && break
    sleep 0.1
  done
  run decoy 0 "earlier run \(gwsim pid $decoy\) no longer exists: its namespace awlab-$decoy-gw is removed, with its devices; killed in it: sleep \(pid $inside\)" "" -- \
    sim/scenarios/lab/dhcp_untagged.yaml
  names+=(decoy)
  if ! kill -0 "$decoy" 2>/dev/null; then
    echo "fail: decoy: the process outside the stale namespace was killed" >"$work/decoy.result"
  fi
  kill "$decoy" "$inside" 2>/dev/null
  wait "$decoy" "$inside" 2>/dev/null
  ip netns del "awlab-$decoy-gw" 2>/dev/null
  # A run in a PID namespace of its own (unshare -p: its gwsim is pid 2
  # there, its namespaces awlab-2-*) and one outside at once: neither takes
  # the other for dead, whatever pid 2 is out here. The one inside shares
  # the machine's /run/netns (--propagation unchanged) and is judged by its
  # exit status, its story and its namespaces (its pids are its
  # namespace's, not this machine's).
  inner_log=$work/pid_namespace.log inner_trace=$work/pid_namespace.jsonl
  unshare -pf --mount-proc --propagation unchanged sh -c '"$@"; exit $?' sh \
    "$gwsim" --plugin "$plugin" --lab --trace "$inner_trace" sim/scenarios/lab/eth_carrier.yaml \
    >"$inner_log" 2>&1 {lab_lock}>&- &
  inner=$!
  for _ in $(seq 100); do
    grep -q '"kind":"probe_up"' "$inner_trace" 2>/dev/null && break
    sleep 0.1
  done
  inner_run=$(grep -om1 '"isp":"awlab-[0-9]*-isp"' "$inner_trace" 2>/dev/null | grep -o '[0-9]*' || true)
  run outside_pid_namespace 0 "scenario '.*' passed" "" -- sim/scenarios/lab/dhcp_untagged.yaml
  names+=(outside_pid_namespace inside_pid_namespace)
  wait "$inner"
  rc=$?
  if [ -z "$inner_run" ]; then
    verdict="fail: inside_pid_namespace: its namespaces never came up (exit status $rc)
$(tail -n 40 "$inner_log")"
  elif grep -q "earlier run (gwsim pid $inner_run) no longer exists" "$work/outside_pid_namespace.log"; then
    verdict="fail: inside_pid_namespace: the run outside took it for dead: $(grep -m1 "earlier run (gwsim pid $inner_run)" "$work/outside_pid_namespace.log")"
  elif [ "$rc" -ne 0 ] || ! grep -q "scenario '.*' passed" "$inner_log"; then
    verdict="fail: inside_pid_namespace (exit status $rc, wanted 0)
$(tail -n 40 "$inner_log")"
  elif ip netns list | grep -q "^awlab-$inner_run-"; then
    verdict="fail: inside_pid_namespace: it left $(ip netns list | grep "^awlab-$inner_run-" | tr '\n' ' ')"
    ip netns list | grep "^awlab-$inner_run-" | while read -r ns _; do ip netns del "$ns"; done
  else
    verdict="pass: inside_pid_namespace: gwsim pid $inner_run of its PID namespace passed beside a run outside; nothing left"
  fi
  echo "$verdict" >"$work/inside_pid_namespace.result"
fi

# neighbours NAME: the runs that ended before NAME began in this kernel (the
# last of them first) and those that ran beside it.
neighbours() {
  local me=$1 b e other ob oe before="" beside="" last=""
  b=$(cat "$work/$me.began" 2>/dev/null) || return 0
  e=$(cat "$work/$me.ended" 2>/dev/null) || return 0
  for other in "${names[@]}"; do
    [ "$other" != "$me" ] || continue
    ob=$(cat "$work/$other.began" 2>/dev/null) || continue
    oe=$(cat "$work/$other.ended" 2>/dev/null) || continue
    if awk -v a="$oe" -v b="$b" 'BEGIN { exit !(a <= b) }'; then
      if [ -z "$last" ] || awk -v a="$oe" -v b="$last" 'BEGIN { exit !(a > b) }'; then
        before=$other last=$oe
      fi
    elif awk -v a="$ob" -v e="$e" 'BEGIN { exit !(a < e) }'; then
      beside+=" $other"
    fi
  done
  echo "  (in this kernel before it: ${before:-none, it ran first}; beside it:${beside:- none})"
}

status=0
for name in "${names[@]}"; do
  verdict=$(cat "$work/$name.result" 2>/dev/null || echo "fail: $name: no verdict")
  for f in "$work/$name.log" "$work/$name.links"; do
    [ ! -f "$f" ] || cp -- "$f" "$keep/"
  done
  case $verdict in
    pass:*) ;;
    *$'\n'*) verdict="${verdict%%$'\n'*}$(neighbours "$name")"$'\n'"${verdict#*$'\n'}" ;;
    *) verdict+=$(neighbours "$name") ;;
  esac
  # The VM lab shows each run's story: the kernel's devices, the servers'
  # answers.
  [ "$set_name" = vm ] && [ -r "$work/$name.log" ] && sed "s/^/  $name | /" "$work/$name.log"
  case $verdict in
    pass:*) echo "lab: ${verdict#pass: }" ;;
    *) echo "lab: FAILED: ${verdict#fail: }"; status=1 ;;
  esac
done
for name in "${scenarios[@]%%|*}"; do
  if ! grep -q "scenario '.*' passed" "$work/$name.log"; then
    echo "lab: FAILED: $name: the scenario did not pass"
    status=1
  fi
done
# The plug-in's br2684ctl -k must have removed its bridges from the kernel,
# not the lab's teardown.
if [ -r "$work/atm_bridges.log" ] && grep -Eq "taken down:.* nas10[01] \(br2684ctl" "$work/atm_bridges.log"; then
  echo "lab: FAILED: atm_bridges: the plug-in's bridges were still in the kernel after its br2684ctl -k"
  status=1
fi
if [ "$set_name" = ns ]; then
  for name in "${scenarios[@]%%|*}"; do
    if ! grep -q "plug-in read /sys/class/net/eth1/operstate from the kernel: 'up'" "$work/$name.log"; then
      echo "lab: FAILED: $name: the plug-in did not read eth1's state from the lab's kernel"
      status=1
    fi
  done
fi
# The devices the runs made live in their namespaces and go with them:
# none of them may be left in this machine's own namespace (where another
# lab's devices, or the machine's, are not this lab's to judge). Those
# that the traces name, and the lab's cables (isp0-eth1, isp1-ptm0).
# (Files, not process substitution: the VM's /dev has no /dev/fd.)
{ printf '%s\n' isp0 eth1 isp1 ptm0; cat "$work"/*.jsonl 2>/dev/null | grep -oE '"device":"[^"]+"' | cut -d'"' -f4; } \
  >"$work/links.made"
left=""
if ! links >"$work/links.after" || [ ! -s "$work/links.before" ]; then
  echo "lab: FAILED: ip cannot list this machine's devices"
  status=1
else
  left=$(grep -Fxf "$work/links.made" "$work/links.after" | grep -Fxvf "$work/links.before" | sort -u | tr '\n' ' ')
fi
if [ -n "$left" ]; then
  echo "lab: FAILED: devices of the runs are left outside their namespaces: $left"
  status=1
fi
echo "lab: each run's story, picture and kernel link log are kept in $keep (NAME.log, NAME.html, NAME.links)"
if [ "$status" -eq 0 ]; then
  echo "lab: all lab runs ($set_name) passed, nothing left behind"
fi
exit $status
