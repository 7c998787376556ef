#!/usr/bin/env bash
# Every shell script of the source tree passes shellcheck (Debian's): the
# files named *.sh and the executables whose first line starts sh or bash,
# outside the build trees (build*), .git and the fuzz corpus. Where a
# script means what shellcheck warns of, a "# shellcheck disable=SCnnnn"
# comment says why, at that line.
#
#   scripts/check-scripts.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
command -v shellcheck >/dev/null ||
  { echo "check-scripts: shellcheck is not installed (scripts/setup.sh installs it, as root)" >&2; exit 1; }
scripts=()
while IFS= read -r -d '' f; do
  case $f in
    *.sh) scripts+=("$f") ;;
    *) head -n 1 -- "$f" | grep -Eq '^#!(/usr)?/bin/(env )?(ba)?sh( |$)' && scripts+=("$f") ;;
  esac
done < <(find . \( -path './build*' -o -path ./.git -o -path ./fuzz/corpus \) -prune -o \
              -type f \( -name '*.sh' -o -perm -u+x \) -print0 | sort -z)
[ ${#scripts[@]} -gt 0 ] || { echo "check-scripts: no shell scripts found in $top" >&2; exit 1; }
shellcheck --version | sed -n 's/^version: /shellcheck /p'
if ! shellcheck -x -P SCRIPTDIR -- "${scripts[@]}"; then
  echo "check-scripts: FAILED: shellcheck finds the above in ${#scripts[@]} scripts" >&2
  exit 1
fi
echo "check-scripts: ${#scripts[@]} scripts pass shellcheck: ${scripts[*]#./}"
