#!/bin/sh
# trace_check.sh PLUGIN DIR GWSIM...: plays the built-in scenario with a trace
# and checks the trace and the story: one JSON object per line, the report
# and the state words in it, and the PPPoE password nowhere in clear.
plugin=$1
dir=$2
shift 2
trace="$dir/gwsim-trace-check.jsonl"
story=$("$@" --plugin "$plugin" --log-level debug --verbose --trace "$trace" 2>&1) || {
    printf '%s\n' "$story"
    echo "trace_check: the built-in scenario failed" >&2
    exit 1
}
fail() {
    echo "trace_check: $*" >&2
    rm -f "$trace"
    exit 1
}
[ -s "$trace" ] || fail "no trace written"
if grep -v '^{"t":[0-9][0-9]*\.[0-9][0-9][0-9],"kind":"[a-z_]*".*}$' "$trace" | grep -q .; then
    fail "a trace line is not a JSON object with t and kind"
fi
grep -q '"kind":"report".*"mode":"ETH".*"vlanid":"100".*"password":"\*\*\*\*\*\*\*\*"' "$trace" ||
    fail "no report with the masked password in the trace"
grep -q '"kind":"reply".*"state":18882592' "$trace" || fail "no reply with the final state word"
grep -q '"kind":"timer".*"action":"arm".*"timeout":120' "$trace" || fail "no armed timer in the trace"
grep -q 's3cret-pass' "$trace" && fail "the password is in clear in the trace"
printf '%s\n' "$story" | grep -q 's3cret-pass' && fail "the password is in clear in the story"
rm -f "$trace"
exit 0
