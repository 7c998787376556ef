#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [cmake options...]
# Warnings are errors here (AUTOWAN_WERROR=ON; a later option may turn it
# off): every tree of the test command is built so.
# A new tree is generated for Ninja; a tree that exists keeps the generator
# it was made with. AUTOWAN_JOBS caps the parallel jobs (default: every
# processor).
set -euo pipefail
dir=$1; shift
top=$(cd "$(dirname "$0")/.." && pwd)
generator=()
[ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake "${generator[@]}" -S "$top" -B "$dir" -DAUTOWAN_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"${AUTOWAN_JOBS:-$(nproc)}"
