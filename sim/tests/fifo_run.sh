#!/bin/sh
# fifo_run.sh COMMAND...: runs COMMAND with one more argument, the path of a
# FIFO that nobody writes to, in a temporary directory removed afterwards.
dir=$(mktemp -d "${TMPDIR:-/tmp}/gwsim-fifo.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/scenario.yaml" || exit 1
"$@" "$dir/scenario.yaml"
