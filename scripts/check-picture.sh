#!/usr/bin/env bash
# The pictures of gwsim (--picture) in a real browser: Debian's chromium,
# headless, with a fresh profile, nothing fetched from the network.
#
#   scripts/check-picture.sh [BUILD_DIR] [--docs]    (default build)
#
# --docs also makes the pictures of the docs again from the pages:
# docs/pictures/builtin.png (the built-in scenario, README.md) and
# docs/pictures/dsl_day.png (docs/integration.md), the top of each page,
# in 256 colours when pngquant is installed.
#
# For each page it checks that chromium renders it (a screenshot) and logs
# nothing from it on its console (a script error, a blocked script or
# fetch would show there), and reads the DOM chromium built:
#   - the DSL day (sim/scenarios/dsl_day.yaml): the four lanes, every
#     request's arrow with its number, the state word strips with the words
#     the day goes through, the probe that won, the result "passed";
#   - a failing scenario (sim/tests/bad/wrong_state.yaml): the failure
#     marked on its row and listed, the result "FAILED";
#   - a hostile one (sim/tests/picture/hostile.yaml): markup and control
#     characters in its texts stay text: no script, img or iframe element,
#     no event attribute, the text there with \xNN for the controls, the
#     password nowhere.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=build docs=""
for a in "$@"; do
  case $a in --docs) docs=yes ;; *) build=$a ;; esac
done
case $build in /*) ;; *) build=$top/$build ;; esac
gwsim=$build/sim/gwsim
plugin=$build/src/libautowan.so
[ -x "$gwsim" ] || { echo "check-picture: no $gwsim (build with -DAUTOWAN_SIM=ON)" >&2; exit 1; }
command -v chromium >/dev/null || { echo "check-picture: chromium is not installed (scripts/setup.sh picture)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

size=1400,1000
# browse PAGE MODE OUT: chromium on the page; MODE --dump-dom (OUT the DOM)
# or --screenshot (OUT the PNG).
browse() {
  local args=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
              --disable-component-update --disable-sync --user-data-dir="$work/profile-$RANDOM$RANDOM"
              --host-resolver-rules="MAP * ~NOTFOUND" --enable-logging=stderr --v=0 --window-size="$size")
  # The sandbox needs an unprivileged user; as root chromium refuses to
  # start without this.
  [ "$(id -u)" -ne 0 ] || args+=(--no-sandbox)
  if [ "$2" = --screenshot ]; then
    args+=(--screenshot="$3")
  fi
  local rc=0 log
  log=$work/$(basename "$3").log
  if [ "$2" = --screenshot ]; then
    (cd "$work" && timeout 60 chromium "${args[@]}" "file://$1" >"$log.out" 2>"$log") || rc=$?
  else
    (cd "$work" && timeout 60 chromium "${args[@]}" --dump-dom "file://$1" >"$3" 2>"$log") || rc=$?
  fi
  [ "$rc" -eq 0 ] || { fail "chromium exited with $rc on $1"; sed 's/^/    /' "$log"; return 1; }
  # Whatever the page logs on the console: an error, a blocked script or
  # resource (the page's Content-Security-Policy blocks them all).
  if grep -q ':CONSOLE' "$log"; then
    fail "the page logged on the browser's console: $1"
    grep ':CONSOLE' "$log" | sed 's/^/    /'
  fi
}

# page NAME SCENARIO RC: the page of a run that must end with RC.
page() {
  local rc=0
  (cd "$top" && "$gwsim" --plugin "$plugin" --quiet --picture "$work/$1.html" "$2") >"$work/$1.story" 2>&1 || rc=$?
  [ "$rc" -eq "$3" ] || { fail "$2 ended with $rc, not $3"; cat "$work/$1.story"; return 1; }
  browse "$work/$1.html" --screenshot "$work/$1.png" || return 1
  [ -s "$work/$1.png" ] || { fail "no screenshot of $1"; return 1; }
  browse "$work/$1.html" --dump-dom "$work/$1.dom"
}
# has NAME WHAT PATTERN...: the DOM of NAME matches every extended pattern.
has() {
  local name=$1 what=$2 p
  shift 2
  for p in "$@"; do
    grep -Eq -- "$p" "$work/$name.dom" || fail "$name: $what: no match for $p"
  done
}
hasnt() {
  local name=$1 what=$2 p
  shift 2
  for p in "$@"; do
    if grep -Eq -- "$p" "$work/$name.dom"; then fail "$name: $what: $p is there"; fi
  done
}

if page day sim/scenarios/dsl_day.yaml 0; then
  has day "the lanes" 'id="lane-host"' 'id="lane-plugin"' 'id="lane-network"' 'id="lane-line"' \
    'id="lane-name-host"[^>]*>host daemon<'
  # init, 73, 73 (the connection), 88, 12, 71, 71, the timer
  for n in 1 2 3 4 5 6 7 8; do has day "request $n" "<g class=\"row request\" id=\"req-$n\">"; done
  has day "the arrows' numbers" '>#2 73<' '>#4 88<' '>#5 12<' '>#6 71<' '>#8 timer<'
  has day "the state word strips" \
    'id="word-1" data-word="0x00000101"' 'id="word-2" data-word="0x01010101"' \
    'id="word-4" data-word="0x00000101"' 'id="word-5" data-word="0x00000808"' \
    'id="word-6" data-word="0x01080808"' '<text [^>]*class="cv">PTM</text>'
  has day "the probes" 'class="bar won"' 'data-iface="awp_1_1"' 'data-iface="awd_8_0"' 'class="bar down"'
  has day "the findings" 'probe <b>awp_1_1</b> came up and won' 'probe <b>awd_8_0</b> came up and won: PTM DHCP VLAN 7, defaultroute=1' \
    'request #4 88, notification 88 [^<]*: the route priority goes from 1 to 0'
  has day "the result" 'id="result" class="passed">result: passed<'
  hasnt day "a failure" 'class="failband"' 's3cret'
fi

if page failing sim/tests/bad/wrong_state.yaml 1; then
  has failing "the failure" 'id="result" class="failed"' 'id="failures"' '<g class="row fail" id="fail-1">' \
    'class="failband"' 'expected state word 8224' '<a href="#fail-1">'
fi

if page hostile sim/tests/picture/hostile.yaml 0; then
  hasnt hostile "an element made from a text" '<script' '<img' '<iframe' '<[a-z][^>]* on[a-z]+=' \
    'alert\(5\)'
  # shellcheck disable=SC2016 # the patterns are the page's text, not the shell's
  has hostile "the texts as text" \
    '&lt;img src=x onerror=alert\(1\)&gt;&lt;script&gt;alert\(2\)&lt;/script&gt;\\x01\\x1b\[31m' \
    '&lt;/text&gt;&lt;/svg&gt;&lt;script&gt;alert\(3\)&lt;/script&gt; &amp; "quoted" .single. \\xc2\\x85 end' \
    'username=&lt;b onmouseover=alert\(4\)&gt;u&lt;/b&gt;' \
    'connname=&lt;script&gt;alert\(6\)&lt;/script&gt; device=\\x1b\]0;title\\x07&lt;iframe src=x&gt;'
fi

if [ -n "$docs" ] && [ "$failed" -eq 0 ]; then
  mkdir -p "$top/docs/pictures"
  "$gwsim" --plugin "$plugin" --quiet --picture "$work/builtin.html"
  size=1280,900
  browse "$work/builtin.html" --screenshot "$top/docs/pictures/builtin.png"
  size=1280,1820
  browse "$work/day.html" --screenshot "$top/docs/pictures/dsl_day.png"
  for png in "$top/docs/pictures/builtin.png" "$top/docs/pictures/dsl_day.png"; do
    if command -v pngquant >/dev/null; then pngquant --force --skip-if-larger --output "$png" 256 "$png" || true; fi
    echo "check-picture: $png, $(wc -c <"$png") bytes"
  done
fi
if [ "$failed" -ne 0 ]; then
  echo "check-picture: FAILED"
  exit 1
fi
echo "check-picture: the pages render in $(chromium --version 2>/dev/null | head -1), show the DSL day," \
  "a failure and hostile texts as they should"
