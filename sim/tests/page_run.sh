#!/bin/sh
# page_run.sh PAGE RC PATTERN COMMAND...: runs COMMAND as expect_run.sh does
# (exit status RC, output matching PATTERN), where COMMAND is a gwsim run
# that draws PAGE (--picture PAGE), and then checks the page: a whole HTML
# document of less than 200 KB with its lanes and no script. Prints the
# page's size. Every scenario test draws its page so, in the one run.
page=$1
shift
rm -f -- "$page"
mkdir -p -- "$(dirname -- "$page")" || exit 1
"$(dirname -- "$0")/expect_run.sh" "$@" || exit 1
if [ ! -f "$page" ]; then
    echo "page_run: the run drew no page $page" >&2
    exit 1
fi
failed=0
size=$(wc -c <"$page")
if [ "$size" -ge 204800 ]; then
    echo "page_run: $page is $size bytes, not under 200 KB" >&2
    failed=1
fi
tail -c 8 "$page" | grep -q '</html>' || { echo "page_run: $page does not end the document" >&2; failed=1; }
grep -q 'id="lane-line"' "$page" || { echo "page_run: $page has no lanes" >&2; failed=1; }
if grep -q '<script' "$page"; then echo "page_run: $page holds a script" >&2; failed=1; fi
echo "page_run: $page, $size bytes"
exit "$failed"
