#!/usr/bin/env bash
# The main job: builds the plug-in and the gateway simulator and runs the
# simulator on its built-in scenario. Extra arguments go to the simulator.
# The run's picture (gwsim --picture) is build/run.html; the last line says
# so.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh native  # the build's packages, not those of every test section
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUTOWAN_SIM=ON >/dev/null
rc=0
build/sim/gwsim --plugin build/src/libautowan.so --picture build/run.html "$@" || rc=$?
echo "the run's picture: $top/build/run.html (open it in a browser)"
exit "$rc"
