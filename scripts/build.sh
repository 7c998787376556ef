#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [cmake options...]
# AUTOWAN_JOBS caps the parallel jobs (default: every processor).
set -euo pipefail
dir=$1; shift
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j"${AUTOWAN_JOBS:-$(nproc)}"
