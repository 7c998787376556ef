#!/bin/sh
# picture_all.sh PLUGIN DIR SCENARIO_DIR GWSIM...: every scenario under
# SCENARIO_DIR (the lab's among them, against the model) plays with
# --picture and gives a page: a whole HTML document of less than 200 KB
# with its lanes and no script. Prints each page's size, largest last.
plugin=$1
dir=$2
scenarios=$3
shift 3
out="$dir/picture-all"
rm -rf "$out"
mkdir -p "$out"
failed=0
# One name a line: a checkout's path may hold blanks.
find "$scenarios" -name '*.yaml' | sort >"$out/list"
while IFS= read -r f; do
    name=$(echo "${f#"$scenarios"/}" | tr / _)
    page="$out/${name%.yaml}.html"
    if ! "$@" --plugin "$plugin" --quiet --picture "$page" "$f" >"$out/story" 2>&1; then
        cat "$out/story"
        echo "picture_all: $f failed" >&2
        failed=1
        continue
    fi
    size=$(wc -c <"$page")
    if [ "$size" -ge 204800 ]; then
        echo "picture_all: $page is $size bytes, not under 200 KB" >&2
        failed=1
    fi
    tail -c 8 "$page" | grep -q '</html>' || { echo "picture_all: $page does not end the document" >&2; failed=1; }
    grep -q 'id="lane-line"' "$page" || { echo "picture_all: $page has no lanes" >&2; failed=1; }
    if grep -q '<script' "$page"; then echo "picture_all: $page holds a script" >&2; failed=1; fi
    echo "$size $f" >>"$out/sizes"
done <"$out/list"
sort -n "$out/sizes"
rm -rf "$out"
exit "$failed"
