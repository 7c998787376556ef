#!/usr/bin/env bash
# Installs a build tree as a packager does and uses the installed tree only:
#   - cmake --install --strip into a staging directory (DESTDIR), prefix
#     /usr, under umask 000, as docs/integration.md installs: every directory
#     must still be 0755 and every file 0644 or 0755, and the plug-in has no
#     symbol table left;
#   - the installed example hosts (share/doc/libautowan/examples) compiled
#     with `pkg-config --cflags libautowan` against the installed headers
#     (PKG_CONFIG_SYSROOT_DIR into the staging tree), loading the plug-in
#     from the pkg-config variable plugindir, and run through the installed
#     dry_run.sh: the Ethernet host (init on eth1 up, notification 71 for the
#     DHCP probe: the report, notification 87, must arrive) and the DSL host
#     (ADSL with two bridges, 73, the retrain to VDSL with 88 and 12, 71,
#     the timer's teardown: every check it makes must hold);
#   - the installed gwsim playing the default scenario against the
#     installed plug-in, with nothing from the build or source tree.
# Usage: check-install.sh BUILD-DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd)  # absolute, also when TMPDIR is not
stage=$work/stage

# umask 000: a mode that came from the umask would be world-writable here.
(umask 000 && DESTDIR=$stage cmake --install "$build" --strip --prefix /usr >/dev/null)
pc=$(find "$stage" -name libautowan.pc -path '*/pkgconfig/*')
[ -n "$pc" ] || { echo "check-install: no libautowan.pc installed" >&2; exit 1; }
echo "installed: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"
bad=$(cd "$stage" && find . -mindepth 1 \( \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \) -o \
                                        \( ! -type d ! -type f ! -type l \) \) -printf '%m %p\n')
if [ -n "$bad" ]; then
  echo "check-install: installed under umask 000, these entries are not 0755 (directories) or 0644/0755 (files):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "check-install: installed under umask 000, directories are 0755 and files 0644 or 0755"

# The sysroot is named relative to $work, and pkg-config and the compiler
# run there: pkgconf (1.8) writes an absolute sysroot that has a space (a
# TMPDIR with one) twice into -I, once escaped and once not.
cd "$work"
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR=stage PKG_CONFIG_LIBDIR=
pkg-config --validate libautowan
grep -qx 'License: ISC' "$pc" || { echo "check-install: libautowan.pc does not name the licence" >&2; exit 1; }
cmp -s "$stage/usr/share/doc/libautowan/LICENSE" "$top/LICENSE" ||
  { echo "check-install: the licence is not installed in share/doc/libautowan" >&2; exit 1; }
read -ra cflags <<<"$(pkg-config --cflags libautowan)"
plugindir=$work/$(pkg-config --variable=plugindir libautowan)
if pkg-config --libs libautowan | grep -q -- -l; then
  echo "check-install: libautowan.pc asks hosts to link the plug-in" >&2; exit 1
fi
[ -f "$plugindir/libautowan.so" ] || { echo "check-install: no plug-in in plugindir $plugindir" >&2; exit 1; }
if readelf -S "$plugindir/libautowan.so" | grep -q '\.symtab'; then
  echo "check-install: cmake --install --strip left the plug-in's symbol table" >&2; exit 1
fi

# The example hosts as the guide builds them, from the installed copies.
examples=$stage/usr/share/doc/libautowan/examples
for file in example_host.c dsl_host.c example_platform.c example_platform.h dry_run.sh; do
  [ -f "$examples/$file" ] || { echo "check-install: $file is not installed in $examples" >&2; exit 1; }
done
[ -x "$examples/dry_run.sh" ] || { echo "check-install: $examples/dry_run.sh is not executable" >&2; exit 1; }
for host in example_host dsl_host; do
  cc -std=c99 -Wall -Wextra -Werror "${cflags[@]}" -DAUTOWAN_PLUGIN_DIR="\"$plugindir\"" -rdynamic \
     -o "$work/$host" "$examples/$host.c" "$examples/example_platform.c" -ldl
  "$examples/dry_run.sh" "$work/$host" >"$work/$host.out" 2>&1 || {
    cat "$work/$host.out"
    echo "check-install: $host failed (exit status above: a report missing, a check that did not hold, or it could not run)" >&2
    exit 1
  }
  cat "$work/$host.out"
  grep -q "loaded $plugindir/libautowan.so" "$work/$host.out" ||
    { echo "check-install: $host did not load the installed plug-in" >&2; exit 1; }
done
if ! grep -q '^host: notification 87 from the plug-in, 10 parameters$' "$work/example_host.out"; then
  echo "check-install: the example host got no report from the installed plug-in" >&2; exit 1
fi
echo "check-install: the example host drove the installed plug-in from init to the report"
if grep -q 'MISMATCH' "$work/dsl_host.out" || ! grep -q '^host: 2 report(s), 0 mismatch(es)$' "$work/dsl_host.out"; then
  echo "check-install: the DSL host's checks did not all hold" >&2; exit 1
fi
echo "check-install: the DSL host drove the installed plug-in through ADSL, the retrain to VDSL and the timer"

# Without -rdynamic the plug-in cannot find the platform functions, and
# dlopen says so: what the guide tells an integrator to look for.
cc -std=c99 "${cflags[@]}" -DAUTOWAN_PLUGIN_DIR="\"$plugindir\"" -o "$work/unexported" "$examples/example_host.c" \
   "$examples/example_platform.c" -ldl
if "$work/unexported" >"$work/unexported.out" 2>&1 || ! grep -q "undefined symbol: " "$work/unexported.out"; then
  cat "$work/unexported.out"
  echo "check-install: a host without -rdynamic did not fail on an undefined platform symbol" >&2
  exit 1
fi
echo "check-install: without -rdynamic, dlopen fails: $(grep -o 'undefined symbol: [a-zA-Z_]*' "$work/unexported.out")"

if [ -x "$stage/usr/bin/gwsim" ]; then
  # From a directory of its own, so that nothing is found by a relative path.
  (cd "$work" && "$stage/usr/bin/gwsim") >"$work/story" 2>&1 || { cat "$work/story"; exit 1; }
  grep -q "loaded $stage/usr/bin/../${plugindir#"$stage/usr/"}/libautowan.so" "$work/story" ||
    { cat "$work/story"; echo "check-install: gwsim did not load the installed plug-in" >&2; exit 1; }
  grep -q "scenario 'default' passed" "$work/story"
  "$stage/usr/bin/gwsim" --quiet "$stage/usr/share/gwsim/scenarios/adsl_vcmux.yaml"
  echo "check-install: the installed gwsim played the default scenario and adsl_vcmux against the installed plug-in"
fi
