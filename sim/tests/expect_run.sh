#!/bin/sh
# expect_run.sh RC PATTERN COMMAND...: runs COMMAND and passes when it exits
# with RC and its output (standard output and error) matches the extended
# regular expression PATTERN.
rc_wanted=$1
pattern=$2
shift 2
out=$("$@" 2>&1)
rc=$?
if [ "$rc" -ne "$rc_wanted" ]; then
    printf '%s\n' "$out"
    echo "expect_run: exit status $rc, wanted $rc_wanted" >&2
    exit 1
fi
if ! printf '%s\n' "$out" | grep -Eq -- "$pattern"; then
    printf '%s\n' "$out"
    echo "expect_run: output does not match: $pattern" >&2
    exit 1
fi
exit 0
