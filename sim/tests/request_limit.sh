#!/bin/sh
# request_limit.sh DIR GWSIM...: a scenario far within the reader's limits
# (some 50 kilobytes) that asks for 700 requests (a boot, then forged
# connection-ups, which cost the plug-in little) is stopped at the run's
# limit of 500 plug-in requests, with an error that names it, after no more
# requests than the limit.
dir=$1
shift
scenario="$dir/gwsim-request-limit.yaml"
{
    printf 'name: request-limit\ngateway:\n  eth1: up\n'
    printf 'diagnostics:\n  - {Enable: "true", Name: eth1, Mode: ETH, Priority: "1", ProbeList: dhcp}\n'
    printf 'line:\n  - {uplink: ethernet, proto: dhcp}\nevents:\n  - boot\n'
    i=0
    while [ $i -lt 699 ]; do
        printf '  - notify: {id: 71, params: {connname: awd_9_%d, device: awd_x_9_%d}}\n' $i $i
        i=$((i + 1))
    done
} >"$scenario"
story=$("$@" "$scenario" 2>&1)
rc=$?
rm -f "$scenario"
fail() {
    printf '%s\n' "$story" | tail -n 20
    echo "request_limit: $*" >&2
    exit 1
}
[ "$rc" -eq 2 ] || fail "exit status $rc, wanted 2"
printf '%s\n' "$story" | grep -q "gwsim: .*gwsim-request-limit\.yaml: the run would deliver more than 500 requests to the plug-in, the limit of a scenario's run" ||
    fail "no error that names the limit"
requests=$(printf '%s\n' "$story" | grep -c '^\[ *[0-9.]*\] -> ')
[ "$requests" -eq 500 ] || fail "$requests requests were delivered"
exit 0
