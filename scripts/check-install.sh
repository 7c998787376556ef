#!/usr/bin/env bash
# Installs a build tree as a packager does and uses the installed tree only:
#   - cmake --install into a staging directory (DESTDIR), prefix /usr;
#   - a small host compiled with `pkg-config --cflags libautowan` against
#     the installed headers (PKG_CONFIG_SYSROOT_DIR into the staging tree);
#   - the installed gwsim playing the default scenario against the
#     installed plug-in, with nothing from the build or source tree.
# Usage: check-install.sh BUILD-DIR
set -euo pipefail
build=$1
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
pc=$(find "$stage" -name libautowan.pc -path '*/pkgconfig/*')
[ -n "$pc" ] || { echo "check-install: no libautowan.pc installed" >&2; exit 1; }
echo "installed: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"

export PKG_CONFIG_PATH=$(dirname "$pc") PKG_CONFIG_SYSROOT_DIR=$stage PKG_CONFIG_LIBDIR=
cflags=$(pkg-config --cflags libautowan)
plugindir=$(pkg-config --variable=plugindir libautowan)
if pkg-config --libs libautowan | grep -q -- -l; then
  echo "check-install: libautowan.pc asks hosts to link the plug-in" >&2; exit 1
fi
[ -f "$plugindir/libautowan.so" ] || { echo "check-install: no plug-in in plugindir $plugindir" >&2; exit 1; }
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror $cflags -DAUTOWAN_PLUGIN_DIR="\"${plugindir#"$stage"}\"" \
   -o "$work/consumer" "$top/tests/install/consumer.c"
"$work/consumer"

if [ -x "$stage/usr/bin/gwsim" ]; then
  # From a directory of its own, so that nothing is found by a relative path.
  (cd "$work" && "$stage/usr/bin/gwsim") >"$work/story" 2>&1 || { cat "$work/story"; exit 1; }
  grep -q "loaded $stage/usr/bin/../${plugindir#"$stage/usr/"}/libautowan.so" "$work/story" ||
    { cat "$work/story"; echo "check-install: gwsim did not load the installed plug-in" >&2; exit 1; }
  grep -q "scenario 'default' passed" "$work/story"
  "$stage/usr/bin/gwsim" --quiet "$stage/usr/share/gwsim/scenarios/adsl_vcmux.yaml"
  echo "check-install: the installed gwsim played the default scenario and adsl_vcmux against the installed plug-in"
fi
