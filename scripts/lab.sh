#!/usr/bin/env bash
# The lab: gwsim --lab plays every scenario of sim/scenarios/lab against a
# real network in namespaces of its own (root only), then a run that fails on
# purpose and a run stopped by SIGTERM. After every run no namespace, veth,
# macvlan device or server process of the lab may be left.
#
#   scripts/lab.sh [BUILD_DIR]     (default build)
#
# One scenario also runs under valgrind, and one under AddressSanitizer and
# UndefinedBehaviorSanitizer when BUILD_DIR-asan holds a sanitizer build.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build}
gwsim=$build/sim/gwsim
plugin=$build/src/libautowan.so
prefix=()  # what the runs start gwsim under (valgrind)

skip() {
  echo "lab: SKIPPED, the lab cannot run here: $*"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it needs root"
for tool in ip dnsmasq udhcpc pppoe-server pppoe-discovery; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
check_ns=awlab-check-$$
ip netns add "$check_ns" 2>/dev/null || skip "no network namespaces (ip netns add fails)"
ip netns del "$check_ns"
if ! ip link add awlab-chk$$ type veth peer name awlab-chp$$ 2>/dev/null; then
  skip "no veth devices in this kernel"
fi
ip link del awlab-chk$$

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count_links() { ip -o link show type "$1" 2>/dev/null | wc -l; }
veth_before=$(count_links veth)
macvlan_before=$(count_links macvlan)
status=0

# leftovers TRACE PID: what the run PID left of its lab; takes it away.
leftovers() {
  local trace=$1 pid=$2 left=""
  ip netns list | grep -q "^awlab-$pid-" && left+=" namespaces:$(ip netns list | grep "^awlab-$pid-" | tr '\n' ' ')"
  [ "$(count_links veth)" -eq "$veth_before" ] || left+=" veth devices"
  [ "$(count_links macvlan)" -eq "$macvlan_before" ] || left+=" macvlan devices"
  # Every process that the lab starts is in its trace (flushed line by
  # line, so also after a crash) as "pid":N.
  for p in $(grep -oE '"pid":[0-9]+' "$trace" | grep -oE '[0-9]+' | sort -u); do
    if [ -e "/proc/$p" ]; then
      case $(cat "/proc/$p/comm" 2>/dev/null) in
        dnsmasq|pppoe-server|udhcpc|pppoe-discovery)
          left+=" process $p ($(cat "/proc/$p/comm"))"
          kill "$p" ;;
      esac
    fi
  done
  if [ -n "$left" ]; then
    echo "lab: the run left$left"
    ip netns list | grep "^awlab-$pid-" | while read -r ns _; do ip netns del "$ns"; done
    return 1
  fi
  return 0
}

# run NAME RC PATTERN SIGNAL -- gwsim arguments: SIGNAL (or "") is sent
# once a probe is up. A run stopped by SIGKILL cannot take its lab down: it
# must leave something, which shows that the check of leftovers sees it.
run() {
  local name=$1 want=$2 pattern=$3 signal=$4
  shift 5
  local log=$work/$name.log trace=$work/$name.jsonl start end rc
  start=$(date +%s.%N)
  TMPDIR=$work "${prefix[@]}" "$gwsim" --plugin "$plugin" --lab --trace "$trace" "$@" >"$log" 2>&1 &
  local pid=$!
  if [ -n "$signal" ]; then
    for _ in $(seq 100); do
      grep -q '"kind":"probe_up"' "$trace" 2>/dev/null && break
      sleep 0.1
    done
    kill -"$signal" "$pid"
  fi
  wait "$pid" 2>/dev/null
  rc=$?
  end=$(date +%s.%N)
  local took
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  local clean=yes
  leftovers "$trace" "$pid" >"$work/$name.left" || clean=no
  if [ "$rc" -ne "$want" ] || ! grep -Eq -- "$pattern" "$log" "$trace"; then
    echo "lab: FAILED: $name (exit status $rc, wanted $want; output must match: $pattern)"
    tail -n 40 "$log"
    cat "$work/$name.left"
    status=1
  elif ! grep -q "awlab-$pid-isp" "$trace"; then
    echo "lab: FAILED: $name: the lab's namespaces are not named after the run $pid"
    status=1
  elif [ "$signal" = KILL ]; then
    if [ $clean = yes ]; then
      echo "lab: FAILED: $name: a run killed with SIGKILL left nothing, so the check of leftovers sees nothing"
      status=1
    else
      echo "lab: $name passed in $took s: the check sees what a killed run leaves, and takes it away"
    fi
  elif [ $clean = no ]; then
    echo "lab: FAILED: $name: $(cat "$work/$name.left")"
    status=1
  else
    echo "lab: $name passed in $took s: $(grep -Eo -- "$pattern" "$log" | tail -n 1); nothing left"
  fi
}

# scenario | what its story must show
scenarios=(
  "dhcp_untagged|WAN connection awn1 is up on eth1: lease of 10\.77\.0\.[0-9]+"
  "pppoe_untagged|probe awp_32_1 is up on awp_x_32_1: offer \(PADO\) from the access concentrator awlab-[0-9]+-ac"
  "nothing_answers|kernel: macvlan awp_x_32_1 deleted"
  "eth_carrier|WAN connection awn2 is up on eth1: lease of 10\.77\.0\.[0-9]+"
)
for row in "${scenarios[@]}"; do
  name=${row%%|*}
  run "$name" 0 "${row#*|}" "" -- "sim/scenarios/lab/$name.yaml"
  grep -q "scenario '.*' passed" "$work/$name.log" || status=1
  if ! grep -q "plug-in read /sys/class/net/eth1/operstate from the kernel: 'up'" "$work/$name.log"; then
    echo "lab: FAILED: $name: the plug-in did not read eth1's state from the lab's kernel"
    status=1
  fi
done
run wrong_connection 1 "expectation failed: .*expected proto 'PPPoE', but it is 'DHCP'" "" -- \
  sim/tests/lab/wrong_connection.yaml
run interrupted 4 "interrupted by signal 15; the lab is taken down" TERM -- sim/scenarios/lab/eth_carrier.yaml
run killed 137 "lab: network namespaces awlab-" KILL -- sim/scenarios/lab/eth_carrier.yaml


prefix=(valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect
        --child-silent-after-fork=yes)
run valgrind_eth_carrier 0 "scenario '.*' passed" "" -- sim/scenarios/lab/eth_carrier.yaml
prefix=()
if [ -x "$build-asan/sim/gwsim" ]; then
  gwsim=$build-asan/sim/gwsim
  plugin=$build-asan/src/libautowan.so
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87
  run sanitizers_eth_carrier 0 "scenario '.*' passed" "" -- sim/scenarios/lab/eth_carrier.yaml
  run sanitizers_interrupted 4 "interrupted by signal 15; the lab is taken down" TERM -- \
    sim/scenarios/lab/pppoe_untagged.yaml
fi

if [ "$status" -eq 0 ]; then
  echo "lab: all lab runs passed, nothing left behind"
fi
exit $status
