#!/usr/bin/env bash
# scripts/lab.sh takes its machine-wide lock safely, shown without a lab:
# each case runs lab.sh in a mount namespace of its own with a fresh /run
# (so the machine's own lock and runs are not touched) and a build tree
# without gwsim, so that a lab that got its lock stops right after it,
# saying "no gwsim".
#
#   - At the old place, /run/lock/awlab-lab.lock in the world-writable
#     /run/lock: a user's link to a root 0600 file, a FIFO, a folder, a
#     user's file that the user holds a lock on: none is opened, none stops
#     the lab, the file the link names keeps its text.
#   - At the lock's place, /run/awlab/lab.lock: a link, a FIFO, a folder
#     fail the lab at once, saying what is there; so does a lock folder that
#     others may write. No user can open the lock to hold it. A lock held by
#     another lab is waited for AUTOWAN_LAB_LOCK_LIMIT seconds, then the lab
#     fails, saying so.
# Exit status 77 (skipped) when not root, or where lab.sh skips itself.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: scripts/lab.sh runs only as root"; exit 77; }
unshare -m --propagation private true 2>/dev/null || { echo "skipped: no mount namespaces (unshare -m)"; exit 77; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
chmod 0755 "$t"
victim=$t/victim
as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
status=0

# run NAME WANTED-STATUS PATTERN SETUP: lab.sh after SETUP (bash, run in the
# namespace once /run is fresh; what it leaves running writes nowhere and
# is ended after lab.sh), at most 60 s; passes when lab.sh ends with
# WANTED-STATUS, its output matches PATTERN and the victim keeps its text.
run() {
  local name=$1 want=$2 pattern=$3 setup=$4 out rc=0
  printf 'root only\n' >"$victim"
  chmod 0600 "$victim"
  # shellcheck disable=SC2016  # expanded by the inner bash, from its environment
  out=$(AW_SETUP="$setup" AW_VICTIM="$victim" AW_TOP="$top" AW_BUILD="$t/no-build" \
        timeout 60 unshare -m --propagation private bash -c '
          set -e
          mount -t tmpfs -o mode=0755 awlab-lock-test /run
          mkdir -m 1777 /run/lock
          eval "$AW_SETUP"
          set +e
          bash "$AW_TOP/scripts/lab.sh" "$AW_BUILD"
          rc=$?
          jobs -p | xargs -r kill 2>/dev/null
          exit $rc' 2>&1) || rc=$?
  if grep -q '^skipped:' <<<"$out"; then
    echo "$out"
    exit 77
  fi
  local fault=""
  [ "$rc" -ne 124 ] || fault+=" lab.sh stalled (still there after 60 s);"
  [ "$rc" -eq "$want" ] || fault+=" exit status $rc, wanted $want;"
  grep -Eq -- "$pattern" <<<"$out" || fault+=" the output does not say: $pattern;"
  [ "$(cat "$victim")" = "root only" ] || fault+=" the file the link names was changed;"
  if [ -n "$fault" ]; then
    echo "FAILED: $name:$fault"
    echo "  | ${out//$'\n'/$'\n'  | }"
    status=1
  else
    echo "ok: $name: $(grep -Eo -- "$pattern" <<<"$out" | head -n 1)"
  fi
}

got_lock="no gwsim at $t/no-build/sim/gwsim"
old=/run/lock/awlab-lab.lock new=/run/awlab/lab.lock
run "a link at the old place" 1 "$got_lock" "ln -s '$victim' $old"
run "a FIFO at the old place" 1 "$got_lock" "mkfifo $old"
run "a folder at the old place" 1 "$got_lock" "mkdir $old"
run "a user's lock at the old place" 1 "$got_lock" \
  "${as_user[*]} bash -c 'umask 0; : >$old; exec flock -s $old sleep 20' >/dev/null 2>&1 & sleep 0.5; [ -f $old ]"
run "a link at the lock's place" 1 "lab's lock: $new is not a regular file of root's own \\(symbolic link" \
  "mkdir -m 0700 /run/awlab; ln -s '$victim' $new"
run "a FIFO at the lock's place" 1 "lab's lock: $new is not a regular file of root's own \\(fifo" \
  "mkdir -m 0700 /run/awlab; mkfifo $new"
run "a folder at the lock's place" 1 "lab's lock: $new is not a regular file of root's own \\(directory" \
  "mkdir -m 0700 /run/awlab; mkdir $new"
run "a lock folder others may write" 1 "lab's lock: /run/awlab is writable by others than root \\(mode 1777\\)" \
  "mkdir -m 1777 /run/awlab"
run "a lock no user can hold" 1 "$got_lock" \
  "mkdir -m 0755 /run/awlab; (umask 077; : >$new); ! ${as_user[*]} flock -s -n $new true 2>/dev/null"
run "a lock another lab holds" 1 "the other lab still runs after 1 s" \
  "export AUTOWAN_LAB_LOCK_LIMIT=1; mkdir -m 0700 /run/awlab; (umask 077; : >$new); flock $new sleep 20 >/dev/null 2>&1 &
   sleep 0.5"
run "no lock yet" 1 "$got_lock" "true"
exit $status
