#!/bin/sh
# terminal_check.sh SCENARIO GWSIM...: plays a scenario whose texts hold
# terminal controls and passes when the story (standard output and error)
# holds no control byte but the line feeds, no C1 control, and shows the
# controls escaped (\x1b[2J, the OSC 52 write, the CR).
scenario=$1
shift
story=$("$@" "$scenario" 2>&1)
rc=$?
fail() {
    printf '%s\n' "$story" | od -c | head -n 40
    echo "terminal_check: $*" >&2
    exit 1
}
[ "$rc" -eq 0 ] || fail "exit status $rc, wanted 0"
if printf '%s\n' "$story" | LC_ALL=C grep -qP '[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]'; then
    fail "a control byte reaches the terminal"
fi
for shown in "scenario 'hostile\\\\x1b\\[2J\\\\x1b\\]0;owned\\\\x07' passed" \
             'clipboard \\x1b\]52;c;cm0gLXJmIH4K\\x07 then\\x0d' \
             'device=\\x1b\]52;c;aGk=\\x07\\x0d' '\\xc2\\x9b31m'; do
    printf '%s\n' "$story" | grep -q -- "$shown" || fail "the story does not show: $shown"
done
exit 0
