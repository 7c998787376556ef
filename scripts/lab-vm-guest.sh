#!/bin/bash
# The guest half of scripts/lab-vm.sh: runs as the VM's first process on
# the overlay root, gives it what a system has (devpts, /tmp, /run, the
# kernel's modules), plays the VM lab with scripts/lab.sh and leaves its
# output and exit status in the shared results folder; then the VM powers
# off, whatever happened.
#
#   lab-vm-guest.sh BUILD_DIR RESULTS MODULES KERNEL_VERSION
build=$1 results=$2 modules=$3 kver=$4
finish() {
  trap - EXIT
  echo "${1:-1}" >"$results/status"
  sync
  echo o >/proc/sysrq-trigger
  sleep 10
}
trap 'finish 1' EXIT
set -u
mkdir -p /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
ln -sf pts/ptmx /dev/ptmx
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
# /var/run and /var/lock lead to /run on Debian; pppd and br2684ctl write there.
mkdir -p /run/lock /lib/modules
if [ "$modules" != "/lib/modules/$kver" ]; then
  ln -sfn "$modules" "/lib/modules/$kver"
fi
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
hostname awlab-vm
ip link set lo up
{
  echo "vm: Debian kernel $(uname -r), $(nproc) cores; root: this machine's, read-only under a tmpfs overlay"
  for m in 8021q pppoe ppp_async veth macvlan atmtcp br2684; do
    modprobe "$m" || echo "vm: modprobe $m failed"
  done
  echo "vm: modules loaded: $(lsmod | awk 'NR > 1 { print $1 }' | sort | tr '\n' ' ')"
  echo "vm: up $(cut -d' ' -f1 /proc/uptime) s when the lab starts"
  cd "$(dirname "$0")/.." && bash scripts/lab.sh "$build" vm
  echo "$?" >"$results/lab-status"
  echo "vm: up $(cut -d' ' -f1 /proc/uptime) s when the lab ends"
} >"$results/story.log" 2>&1
finish "$(cat "$results/lab-status" 2>/dev/null || echo 1)"
