#!/usr/bin/env bash
# Builds the Debian package of a build tree with CPack and checks it: the
# plug-in, the headers, the pkg-config file, the licence and the example
# hosts, and gwsim with its stand-ins, tools and scenarios are in it; every
# entry has the mode a root daemon can trust, whatever the umask of the one
# who built it (the package is built under umask 000 to show it); and the
# gwsim unpacked from it plays a scenario against the plug-in unpacked
# beside it.
# Usage: check-package.sh BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# umask 000: a mode that came from the umask would be world-writable here.
(cd "$build" && umask 000 && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(find "$work/out" -maxdepth 1 -name '*.deb')
if [ -z "$deb" ] || [ "$(echo "$deb" | wc -l)" -ne 1 ]; then
  echo "check-package: no single .deb built" >&2; exit 1
fi
cp "$deb" "$build/"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
fail=0
lib='/usr/lib(/[^/]+)?'
for want in "$lib/autowan/libautowan\.so" /usr/include/autowan/autowan\.h /usr/include/autowan/platform\.h \
            "$lib/pkgconfig/libautowan\.pc" /usr/bin/gwsim "$lib/gwsim/libawhost\.so" \
            "$lib/gwsim/libucihelper\.so" "$lib/gwsim/libscapi\.so" "$lib/gwsim/libawsysroot\.so" \
            /usr/share/gwsim/bin/ubus /usr/share/gwsim/bin/br2684ctl /usr/share/gwsim/scenarios/default\.yaml \
            /usr/share/doc/libautowan/LICENSE /usr/share/doc/libautowan/integration\.md \
            /usr/share/doc/libautowan/examples/example_host\.c /usr/share/doc/libautowan/examples/dsl_host\.c \
            /usr/share/doc/libautowan/examples/example_platform\.c \
            /usr/share/doc/libautowan/examples/example_platform\.h; do
  grep -Eqx -- "$want" "$work/contents" || { echo "check-package: $want is not in the package" >&2; fail=1; }
done
[ $fail -eq 0 ] || { cat "$work/contents"; exit 1; }
dpkg-deb -f "$deb" Package Version Depends
dpkg-deb -f "$deb" Description | grep -q "ISC licence" ||
  { echo "check-package: the package description does not name the licence" >&2; exit 1; }

# Modes: directories 0755, files 0644 or 0755, links as links are; nothing
# world-writable or set-id, in the files and in the control part. A
# world-writable lib/autowan would let any user swap the plug-in that the
# root daemon loads.
modes_ok() {
  awk -v what="$1" '
    $1 ~ /^l/ || $1 == "drwxr-xr-x" || $1 == "-rw-r--r--" || $1 == "-rwxr-xr-x" { next }
    { printf "check-package: %s entry %s has mode %s: only drwxr-xr-x, -rw-r--r--, -rwxr-xr-x are allowed (nothing world-writable or set-id)\n", what, $6, $1; bad = 1 }
    END { exit bad }' >&2
}
dpkg-deb -c "$deb" | modes_ok data || fail=1
dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | modes_ok control || fail=1
# Shared libraries without the execute bit, as Debian installs them (the
# loader maps them without it; dh_fixperms and lintian want 0644).
dpkg-deb -c "$deb" | awk '$6 ~ /\.so$/ && $1 != "-rw-r--r--" {
    printf "check-package: shared library %s has mode %s, not -rw-r--r--\n", $6, $1; bad = 1 }
  END { exit bad }' >&2 || fail=1
[ $fail -eq 0 ] || exit 1
echo "check-package: built under umask 000, every entry is 0755 (directories), 0644 or 0755 (files); shared libraries 0644"

dpkg-deb -x "$deb" "$work/root"
(cd "$work" && "$work/root/usr/bin/gwsim" "$work/root/usr/share/gwsim/scenarios/two_uplinks.yaml") >"$work/story" 2>&1 ||
  { cat "$work/story"; exit 1; }
grep -Eq "loaded $work/root/usr/bin/\.\./lib(/[^/]+)?/autowan/libautowan\.so:" "$work/story" ||
  { cat "$work/story"; echo "check-package: gwsim did not load the packaged plug-in" >&2; exit 1; }
echo "check-package: the packaged gwsim played two_uplinks against the packaged plug-in"
