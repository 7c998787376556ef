#!/bin/sh
# Runs a host program (example_host) against a gateway that exists only for
# it: in a private mount namespace, where the plug-in's fixed paths show
#   /sys/class/net/eth1/operstate   "up" (a tmpfs over /sys/class/net)
#   /tmp/dsl_status, /tmp/dsl_tc    absent: DSL down (/tmp seen through an
#                                   overlay that hides them)
#   /etc/config/network             what the program commits (/etc seen
#                                   through an overlay: the machine's /etc
#                                   is never written)
# and `ubus` is a stand-in that prints what it was asked. Everything goes
# with the namespace; nothing of the machine changes.
# Needs root, or a kernel that lets a user make user and mount namespaces
# (overlayfs in a user namespace: Linux 5.11 or later).
# Usage: dry_run.sh PROGRAM [ARGS...]
set -eu

if [ "${1:-}" = --inside ]; then
    scratch=$2
    shift 2
    # The overlays' upper layers live on a tmpfs of this namespace only.
    mount -t tmpfs -o mode=0700 dry-run "$scratch"
    mkdir "$scratch/etc" "$scratch/etc.work" "$scratch/tmp" "$scratch/tmp.work"
    mount -t overlay dry-run-etc -o "lowerdir=/etc,upperdir=$scratch/etc,workdir=$scratch/etc.work" /etc
    mount -t overlay dry-run-tmp -o "lowerdir=/tmp,upperdir=$scratch/tmp,workdir=$scratch/tmp.work" /tmp
    rm -f /tmp/dsl_status /tmp/dsl_tc
    mount -t tmpfs -o mode=0755 dry-run-net /sys/class/net
    mkdir /sys/class/net/eth1
    echo up >/sys/class/net/eth1/operstate
    mkdir -p /etc/config
    # The network daemon's client, for the reloads.
    mkdir -p /tmp/.dry-run/bin
    printf '#!/bin/sh\necho "dry run: ubus $*"\n' >/tmp/.dry-run/bin/ubus
    chmod 0755 /tmp/.dry-run/bin/ubus
    PATH=/tmp/.dry-run/bin:$PATH
    export PATH
    echo "dry run: eth1 up, DSL down, /etc/config and /tmp private"
    exec "$@"
fi

[ $# -ge 1 ] || { echo "usage: dry_run.sh PROGRAM [ARGS...]" >&2; exit 2; }
if [ "$(id -u)" -eq 0 ]; then
    unshare_as="unshare --mount --propagation private"
else
    unshare_as="unshare --user --map-root-user --mount --propagation private"
fi
scratch=$(mktemp -d)
rc=0
# shellcheck disable=SC2086
$unshare_as sh "$0" --inside "$scratch" "$@" || rc=$?
rmdir "$scratch"
exit $rc
